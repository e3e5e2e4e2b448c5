#include "CMsRuleListWnd.h"

CMsRuleListWnd::CMsRuleListWnd(CurrentUser &user, QWidget *parent) : QWidget(parent), m_user(user)
{
    setObjectName(QStringLiteral("IDW_MS_RULELIST"));
}

void CMsRuleListWnd::RefreshRules()
{
}
