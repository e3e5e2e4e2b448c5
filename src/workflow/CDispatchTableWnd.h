#pragma once

#include "ApplicationRecord.h"
#include "FormRequests.h"
#include "FormSubmit.h"

#include <QDialog>

#include <memory>

class CurrentUser;
class DriverChoices;
class QPagedPaintDevice;
namespace Ui {
class CDispatchTableWnd;
}

// Dispatch form: fetches the cars the dispatcher may assign, shows the
// application read-only and posts car, driver and remark.
class CDispatchTableWnd final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDispatchTableWnd)

public:
    static constexpr int kFillDelayMs = 100; // fill after the car list has arrived
    static constexpr int kCloseDelayMs = 10; // close after a stored dispatch

    // Runs the form modally on record; true when it closed confirmed.
    static bool Run(ApplicationRecord &record, const CurrentUser &user, QWidget *parent);

    CDispatchTableWnd(ApplicationRecord &record, const CurrentUser &user, QWidget *parent = nullptr);
    ~CDispatchTableWnd() override;

    // Lays the dispatch sheet out on an A4 device and prints it there.
    static void PrintSheet(
        const ApplicationRecord &record, const QString &dispatcher, QPagedPaintDevice &device);

private:
    void requestCars();
    void fill();
    void onSubmit();
    void showDispatch();
    void onPrint();
    void onSavePdf();

    std::unique_ptr<Ui::CDispatchTableWnd> m_ui;
    ApplicationRecord &m_record;
    const CurrentUser &m_user;
    QList<formrequests::CarListEntry> m_cars;
    DriverChoices *m_drivers;
    FormSubmit m_submit;
};
