/*
 * Sets up the shared name-list page for departments. Departments() supplies the widget object
 * names, captions and further names that CMsNameListWnd is built with, and this page adds no
 * behaviour of its own.
 */
#include "CMsAddBmWnd.h"

namespace {
NameListKind Departments()
{
    return {"IDW_MS_ADDBM", "IDC_STA_MS_ABM_BMLIST", "IDC_LSTCTRL_MS_ABM_BMLIST", "IDC_PIC_MS_ABM_BMLIST",
        "IDC_STA_MS_ABM", "IDC_STA_MS_ABM_NAME", "IDC_EDT_MS_ABM_NAME", "IDC_BTN_MS_ABM_ADD",
        "IDC_BTN_MS_ABM_RESET", "IDC_PIC_MS_ABM_EDIT", "IDC_STA_MS_ABM_EDIT", "IDC_STA_MS_ABM_NEWNAME",
        "IDC_EDT_MS_ABM_NEWNAME", "IDC_BTN_MS_ABM_RENAME", "IDC_BTN_MS_ABM_DEL", QStringLiteral("部门列表"),
        QStringLiteral("添加部门"), QStringLiteral("部门名称"), QStringLiteral("修改所选部门"),
        QStringLiteral("部门"), "mentType", "addMentType", "mentName", "powerId", "renameMentType",
        "delMentType"};
}
} // namespace

CMsAddBmWnd::CMsAddBmWnd(CurrentUser &user, QWidget *parent) : CMsNameListWnd(Departments(), user, parent)
{
}
