/*
 * Sets up the shared name-list page for positions. Positions() supplies the widget object names,
 * captions and further names that CMsNameListWnd is built with, and this page adds no behaviour of
 * its own.
 */
#include "CMsAddZwWnd.h"

namespace {
NameListKind Positions()
{
    return {"IDW_MS_ADDZW", "IDC_STA_MS_AZW_LIST", "IDC_LSTCTRL_MS_AZW_LIST", "IDC_WL_PIC_MS_AZW_LIST",
        "IDC_STA_MS_AZW", "IDC_STA_MS_AZW_NAME", "IDC_EDT_MS_AZW_NAME", "IDC_BTN_MS_AZW_ADD",
        "IDC_BTN_MS_AZW_RESET", "IDC_PIC_MS_AZW_EDIT", "IDC_STA_MS_AZW_EDIT", "IDC_STA_MS_AZW_NEWNAME",
        "IDC_EDT_MS_AZW_NEWNAME", "IDC_BTN_MS_AZW_RENAME", "IDC_BTN_MS_AZW_DEL", QStringLiteral("职位列表"),
        QStringLiteral("添加职位"), QStringLiteral("职位名称"), QStringLiteral("修改所选职位"),
        QStringLiteral("职位"), "postName", "addpostname", "poName", "power", "renamepostname",
        "delpostname"};
}
} // namespace

CMsAddZwWnd::CMsAddZwWnd(CurrentUser &user, QWidget *parent) : CMsNameListWnd(Positions(), user, parent)
{
}
