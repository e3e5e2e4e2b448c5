#pragma once

#include <json/value.h>

#include <string>

namespace net {

// Writes a value in the styled layout every request body uses: members in
// byte order, three-space indent, " : ", short plain arrays on one line within
// a right margin of 74, and a closing line break. Text of 0x80 and above goes
// out as raw UTF-8 rather than as \u escapes.
std::string WriteStyled(const Json::Value &value);

} // namespace net
