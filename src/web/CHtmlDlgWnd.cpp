#include "CHtmlDlgWnd.h"

CHtmlDlgWnd::CHtmlDlgWnd(HtmlKind kind, const CurrentUser &user, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_user(user)
{
    setObjectName(QStringLiteral("IDW_HTMLDLG"));
}
