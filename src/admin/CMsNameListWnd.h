#pragma once

#include "CMsPage.h"

#include <json/value.h>

#include <QString>

#include <memory>
#include <string>

class CurrentUser;
class QStandardItemModel;
namespace Ui {
class CMsNameListWnd;
}

// What tells the departments page from the positions page.
struct NameListKind {
    // objectNames, in the order of the page's controls
    const char *window;
    const char *listLabel;
    const char *list;
    const char *frame;
    const char *addLabel;
    const char *nameLabel;
    const char *nameEdit;
    const char *addButton;
    const char *resetButton;
    // The change of the selected name, where the server offers it.
    const char *editFrame;
    const char *editLabel;
    const char *newNameLabel;
    const char *newNameEdit;
    const char *renameButton;
    const char *removeButton;
    QString listCaption;
    QString addCaption;
    QString nameCaption; // also the list's column title
    QString editCaption;
    QString what; // "部门" or "职位", in questions
    std::string type; // the findPublic list
    std::string addAction;
    std::string nameMember;
    std::string markMember; // carries the administrator mark -1
    // Rename: nameMember the old name, "newName" the new; remove: nameMember.
    const char *renameAction;
    const char *removeAction;
};

// A settings page that lists one reference list of names and adds to it;
// where the server offers it, the selected name is renamed or removed.
class CMsNameListWnd : public CMsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsNameListWnd)

public:
    static constexpr int kColumnWidth = 380;

    CMsNameListWnd(const NameListKind &kind, CurrentUser &user, QWidget *parent);
    ~CMsNameListWnd() override;

protected:
    void startReload() override;
    QWidget *busyTarget() override;

private:
    void onAdd();
    QString selectedName() const;
    void updateEditControls() override;
    void onRename();
    void onRemove();

    NameListKind m_kind;
    std::unique_ptr<Ui::CMsNameListWnd> m_ui;
    QStandardItemModel *m_model;
    CurrentUser &m_user;
    bool m_adding = false; // one add at a time
};
