#pragma once
// The platform's administration page: its frame, its sign-in form, and its
// own script and style. The script builds the lists and forms and talks to
// the page's requests; everything it shows from the server goes in as text.
#include <string>

namespace autopool {

inline constexpr const char *kAdminPagePath = "/dozuvozedu/trackweb/jsp/PlatformAdmin.jsp";
// Requests of the page below this: "api/<op>", "login", "export/<list>.csv".
inline constexpr const char *kAdminRequestPath = "/dozuvozedu/trackweb/admin/";

std::string renderAdminPage(const std::string &orgName, const std::string &userName,
    const std::string &formToken, const std::string &tileUrl);
// The sign-in form, below a message saying why it is shown (may be empty).
std::string renderAdminSignIn(const std::string &message);

const char *adminScript();
const char *adminStyle();

} // namespace autopool
