#pragma once

#include "HtmlKind.h"
#include "PageSetup.h"

class CurrentUser;
class QWidget;

namespace web {

// The name under which the web-page library makes its views. It changes with
// PageSetup, so that a library of another build is refused, not misread.
inline constexpr char kCreatePageSymbol[] = "autopool_web_create_view_4";
using CreatePageFn = QWidget *(*)(const PageSetup &setup, QWidget *parent);

// Makes the page of kind for user: the view comes from the web-page library
// (and with it Qt WebEngine), opened on the first call from beside the
// executable or from the install tree's library folder; where it goes is
// worked out here (PageSetupFor). Where the library cannot be opened, the page
// only says so.
QWidget *CreatePage(HtmlKind kind, const CurrentUser &user, QWidget *parent);

// Whether the web-page library has been opened in this run.
bool IsModuleLoaded();

} // namespace web
