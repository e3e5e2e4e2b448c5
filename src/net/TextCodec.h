#pragma once

#include <string>

// The program's own text is UTF-8, so the conversions to and from the wire
// are identity steps. GBK is kept for the few files that must be written in it.
namespace net {

std::string AnsiToUtf8(const std::string &text);
std::string Utf8ToAnsi(const std::string &text);

// Percent-encodes bytes of 0x80 and above and the space; all else passes.
std::string UrlEncode(const std::string &bytes);

// Percent-encodes every byte but ASCII letters, digits and "-._~", so that
// the text stays one value of a URL query whatever it holds.
std::string PercentEncode(const std::string &bytes);

// UTF-8 to GBK (code page 936); unmappable characters become '?'.
std::string Utf8ToGbk(const std::string &utf8);
// GBK to UTF-8; an undecodable byte becomes U+FFFD.
std::string GbkToUtf8(const std::string &gbk);
bool IsValidUtf8(const std::string &bytes);

} // namespace net
