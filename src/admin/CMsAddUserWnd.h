#pragma once

#include "CMsPage.h"

#include <memory>

class CurrentUser;
class QStandardItemModel;
namespace Ui {
class CMsAddUserWnd;
}

// The users page: lists the organisation's users and adds one with a
// department and a position from the server's lists.
class CMsAddUserWnd final : public CMsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsAddUserWnd)

public:
    static constexpr int kNameWidth = 150;
    static constexpr int kPositionWidth = 80;
    static constexpr int kDepartmentWidth = 80;

    explicit CMsAddUserWnd(CurrentUser &user, QWidget *parent = nullptr);
    ~CMsAddUserWnd() override;

protected:
    void startReload() override;

private:
    void onAdd();
    void onReset();
    void clearPasswords();

    std::unique_ptr<Ui::CMsAddUserWnd> m_ui;
    QStandardItemModel *m_model;
    CurrentUser &m_user;
    bool m_adding = false; // one add at a time
};
