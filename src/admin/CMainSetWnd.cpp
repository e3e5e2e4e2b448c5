#include "CMainSetWnd.h"

#include <QLabel>
#include <QVBoxLayout>

CMainSetWnd::CMainSetWnd(CurrentUser &user, QWidget *parent) : QWidget(parent), m_user(user)
{
    setObjectName(QStringLiteral("IDW_MAIN_SET"));
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("参数设置"), this);
    note->setObjectName(QStringLiteral("settingsTitle"));
    layout->addWidget(note);
    layout->addStretch();
}

void CMainSetWnd::RefreshCurrentPage()
{
    emit refreshed();
}
