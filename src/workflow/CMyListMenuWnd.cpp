#include "CMyListMenuWnd.h"

CMyListMenuWnd::CMyListMenuWnd(const CurrentUser &user, QWidget *parent)
    : QWidget(parent), m_user(user)
{
    setObjectName(QStringLiteral("IDW_MYLISTMENU"));
    SetListMode(ListMode::Applications);
}

void CMyListMenuWnd::SetListMode(ListMode mode)
{
    m_mode = mode;
    emit loadStarted(mode);
}
