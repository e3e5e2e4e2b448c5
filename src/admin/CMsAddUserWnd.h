#pragma once

#include "CMsPage.h"

#include <json/value.h>

#include <memory>

class CurrentUser;
class QStandardItemModel;
namespace Ui {
class CMsAddUserWnd;
}

// The users page: lists the organisation's users and adds one with a
// department and a position from the server's lists. Where the server
// offers it, the selected user also moves to another department and
// position, is disabled or enabled, and gets a new password.
class CMsAddUserWnd final : public CMsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsAddUserWnd)

public:
    static constexpr int kNameWidth = 150;
    static constexpr int kPositionWidth = 80;
    static constexpr int kDepartmentWidth = 80;
    static constexpr int kStateWidth = 60;

    explicit CMsAddUserWnd(CurrentUser &user, QWidget *parent = nullptr);
    ~CMsAddUserWnd() override;

protected:
    void startReload() override;
    QWidget *busyTarget() override;

private:
    void onAdd();
    void onReset();
    void clearPasswords();
    // The selected user's name, empty when none is.
    QString selectedName() const;
    bool selectedIsDisabled() const;
    void onSelectionChanged();
    void updateEditControls() override;
    void onChange();
    void onDisable();
    void onSetPassword();

    std::unique_ptr<Ui::CMsAddUserWnd> m_ui;
    QStandardItemModel *m_model;
    CurrentUser &m_user;
    bool m_adding = false; // one add at a time
    bool m_showsState; // the server tells who is disabled
};
