#pragma once

#include "HtmlKind.h"

class CurrentUser;
class QWidget;

namespace web {

// The name under which the web-page library makes its pages.
inline constexpr char kCreatePageSymbol[] = "autopool_web_create_page";
using CreatePageFn = QWidget *(*)(HtmlKind kind, const CurrentUser &user, QWidget *parent);

// Makes the page of kind. The library that holds the web pages (and with it
// Qt WebEngine) is opened on the first call, from beside the executable or
// from the install tree's library folder. Where it cannot be opened, the page
// only says so.
QWidget *CreatePage(HtmlKind kind, const CurrentUser &user, QWidget *parent);

// Whether the web-page library has been opened in this run.
bool IsModuleLoaded();

} // namespace web
