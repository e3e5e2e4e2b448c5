#include "CMainSetWnd.h"

#include <QLabel>
#include <QVBoxLayout>

CMainSetWnd::CMainSetWnd(CurrentUser &user, QWidget *parent) : QWidget(parent), m_user(user)
{
    setObjectName(QStringLiteral("IDW_MAIN_SET"));
    // The administration pages are not part of this version yet; say so
    // rather than showing a blank page.
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("参数设置"), this);
    title->setObjectName(QStringLiteral("settingsTitle"));
    auto *note =
        new QLabel(QStringLiteral("用户、部门、职位、审批流程与行车规则的维护将在后续版本中提供。"), this);
    note->setObjectName(QStringLiteral("settingsNote"));
    title->setAlignment(Qt::AlignCenter);
    note->setAlignment(Qt::AlignCenter);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(note);
    layout->addStretch(2);
}

void CMainSetWnd::RefreshCurrentPage()
{
    emit refreshed();
}
