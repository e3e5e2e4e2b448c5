#pragma once

#include "AdminRequests.h"
#include "CMsPage.h"

#include <array>
#include <memory>

class CurrentUser;
class QComboBox;
class QLabel;
class QPushButton;
namespace Ui {
class CMsAddSplcWnd;
}

// The approval-flow page: the chain of positions as three to six step
// lists, sent to the server as position ids. Where the server offers it, a
// step of the stored chain is removed by the button beside it.
class CMsAddSplcWnd final : public CMsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CMsAddSplcWnd)

public:
    explicit CMsAddSplcWnd(CurrentUser &user, QWidget *parent = nullptr);
    ~CMsAddSplcWnd() override;

    int stepCount() const { return m_stepCount; }

protected:
    void startReload() override;

private:
    void showSteps(int count);
    // Each list shows its step's stored position.
    void selectStepNames();
    void updateRemoveButtons();
    void onRemoveStep(int step);
    void onSubmit();

    std::unique_ptr<Ui::CMsAddSplcWnd> m_ui;
    CurrentUser &m_user;
    std::array<QComboBox *, adminrequests::kMaxSteps> m_lists {};
    std::array<QLabel *, adminrequests::kMaxSteps> m_stepLabels {};
    std::array<QLabel *, adminrequests::kMaxSteps - 1> m_arrows {};
    std::array<QPushButton *, 4> m_addButtons {};
    std::array<QPushButton *, adminrequests::kMaxSteps> m_removeButtons {};
    QList<adminrequests::PositionEntry> m_positions;
    QString m_allPositionNames;
    QStringList m_stepNames;
    int m_stepCount = adminrequests::kMinSteps;
    bool m_sending = false; // one chain or removal at a time
};
