#pragma once

#include "ApplicationRecord.h"

#include "FormSubmit.h"

#include <QDialog>

#include <memory>

class CurrentUser;
namespace Ui {
class CApproTableWnd;
}

// Approval form: shows one application read-only and posts the approver's
// decision and remark.
class CApproTableWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CApproTableWnd)

public:
    static constexpr int kFillDelayMs = 500; // the form is filled this long after opening
    static constexpr int kCloseDelayMs = 10; // close after a stored decision

    // Runs the form modally on record; true when it closed confirmed.
    static bool Run(ApplicationRecord &record, const CurrentUser &user, QWidget *parent);

    CApproTableWnd(ApplicationRecord &record, const CurrentUser &user, QWidget *parent = nullptr);
    ~CApproTableWnd() override;

private:
    void fill();
    void onSubmit();

    std::unique_ptr<Ui::CApproTableWnd> m_ui;
    ApplicationRecord &m_record;
    const CurrentUser &m_user;
    FormSubmit m_submit;
};
