#pragma once

#include "HtmlKind.h"

#include <string>

namespace web {

// The platform account is name and password joined by "_"; the login pages
// take them as "uName" and one "uPass" per further piece.
std::string AccountText(const std::string &superUser);

// The account text with the name and each password piece percent-encoded
// as UTF-8 on its own.
std::string EncodedAccountText(const std::string &superUser);

// The automatic-login URL of a page, with the encoded account text.
std::string PageUrl(HtmlKind kind, const std::string &serverIp, const std::string &superUser);

// The URL as the probe sends it: libcurl refuses a URL with a space, which
// the web view would send as "%20", so the probe does the same.
std::string ProbeTarget(const std::string &url);

} // namespace web
