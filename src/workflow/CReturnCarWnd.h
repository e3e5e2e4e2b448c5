#pragma once

#include "ApplicationRecord.h"
#include "FormSubmit.h"

#include <QDialog>

#include <memory>

class CurrentUser;
namespace Ui {
class CReturnCarWnd;
}

// The return of a dispatched car: when it came back and its odometer
// reading, posted with "carReturn".
class CReturnCarWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CReturnCarWnd)

public:
    static constexpr int kCloseDelayMs = 10;

    // Runs the dialog modally; true when the server stored the return.
    static bool Run(const ApplicationRecord &record, const CurrentUser &user, QWidget *parent);

    CReturnCarWnd(const ApplicationRecord &record, const CurrentUser &user, QWidget *parent = nullptr);
    ~CReturnCarWnd() override;

private:
    void onSubmit();

    std::unique_ptr<Ui::CReturnCarWnd> m_ui;
    const ApplicationRecord m_record;
    const CurrentUser &m_user;
    FormSubmit m_submit;
};
