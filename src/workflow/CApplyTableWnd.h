#pragma once

#include "ApplicationRecord.h"
#include "ApplyFormMode.h"
#include "app/ReferenceLists.h"

#include <json/value.h>

#include <QDialog>

#include <memory>

class CurrentUser;
namespace Ui {
class CApplyTableWnd;
}

// Application form: a new application, or a change to one that no approver
// has acted on. Reads the user's input into the record and posts it. An
// application opened again shows its dispatch once it has one, and can be
// withdrawn until then.
class CApplyTableWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CApplyTableWnd)

public:
    static constexpr int kFirstFillDelayMs = 10; // Modify: fill once right after opening
    static constexpr int kListsDelayMs = 100; // fill after the lists have arrived
    static constexpr int kCloseDelayMs = 100; // close after a stored application

    // Runs the form modally on record; true when it closed confirmed. Without
    // an approval flow on the server the form does not open.
    static bool Run(ApplicationRecord &record, ApplyFormMode mode, const CurrentUser &user, QWidget *parent);

    // Asks the server, on this thread, whether an approval flow is in place;
    // a refusal shows the server's text.
    static bool CheckApprovalFlow(const CurrentUser &user, QWidget *parent);

    CApplyTableWnd(
        ApplicationRecord &record, ApplyFormMode mode, const CurrentUser &user, QWidget *parent = nullptr);
    ~CApplyTableWnd() override;

private:
    void showRecord();
    void requestLists();
    void fillLists();
    // Reads the input into the record; the first failed check's message.
    QString readInput();
    void onSubmit();
    void showDispatch();
    void offerWithdrawal();
    void onWithdraw();
    // Posts action; a stored change closes the form confirmed.
    void send(const std::string &action, const Json::Value &members);

    std::unique_ptr<Ui::CApplyTableWnd> m_ui;
    ApplicationRecord &m_record;
    const ApplyFormMode m_mode;
    const CurrentUser &m_user;
    ReferenceLists m_lists;
    bool m_submitting = false; // one request at a time
};
