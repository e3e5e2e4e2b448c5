/*
 * Lets a dispatcher assign a car, driver and time to one application, or view and print a dispatch
 * already stored. The constructor sets up read-only date pickers and the buttons, then calls
 * requestCars. requestCars fetches the car list and, for an open application, the driver choices,
 * and only then schedules fill. fill shows the record and the cars, marking each car's clash with
 * other bookings, and hands a dispatched record to showDispatch. onSubmit checks the choice
 * against the same clash test before FormSubmit posts it; printing and PDF saving both go through
 * PrintSheet.
 */
#include "CDispatchTableWnd.h"

#include "DatePickers.h"
#include "DispatchSheet.h"
#include "DriverChoices.h"
#include "FormSubmit.h"
#include "app/ChoiceList.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "net/JsonRead.h"
#include "net/RequestWorker.h"
#include "ui_CDispatchTableWnd.h"

#include <QDateTime>
#include <QDir>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTextDocument>

using formrequests::CarListEntry;
using formrequests::CarUse;
using net::ActionReply;

namespace {

// The car list holds each car's number here; its text may say more.
constexpr int kPlateRole = Qt::UserRole;

QString shortTime(int32_t seconds)
{
    // Seconds since the epoch shown in local time as month-day hour:minute, with no year.
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("MM-dd HH:mm"));
}

QString useText(const CarUse &use)
{
    // Used both in a car's list text and in the messages that refuse it, so the wording stays the
    // same in both.
    return QStringLiteral("已派给申请%1（%2，%3至%4）")
        .arg(QString::number(use.appid), use.applicant, shortTime(use.start), shortTime(use.end));
}

// The car as the list shows it: the bare number where the server tells no
// more, else with its type and whether it is free for the application.
QString carText(const CarListEntry &car, const CarUse *clash)
{
    // Without usage data nothing is known about clashes, so the number alone is shown and no free
    // or taken text is claimed.
    if (!car.usesKnown)
        return car.busNumber;
    QString text = car.busNumber;
    if (!car.carType.isEmpty())
        text += QStringLiteral("（%1）").arg(car.carType);
    return text + QStringLiteral(" — ") + (clash ? useText(*clash) : QStringLiteral("空闲"));
}

} // namespace

bool CDispatchTableWnd::Run(ApplicationRecord &record, const CurrentUser &user, QWidget *parent)
{
    CDispatchTableWnd form(record, user, parent);
    // The form lives on the stack for the modal run only; record is changed in place through the
    // reference the form holds.
    return form.exec() == QDialog::Accepted;
}

CDispatchTableWnd::CDispatchTableWnd(ApplicationRecord &record, const CurrentUser &user, QWidget *parent) :
    QDialog(parent), m_ui(std::make_unique<Ui::CDispatchTableWnd>()), m_record(record), m_user(user),
    m_submit(this, kCloseDelayMs)
{
    // The ui must be set up before the buddy-based naming and the pickers below, since they read
    // its widgets.
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);
    m_drivers = new DriverChoices(m_ui->IDC_EDT_DT_DRIVER, m_ui->IDC_EDT_DT_DRIVERTEL);

    const QDateTime now = QDateTime::currentDateTime();
    for (QDateTimeEdit *picker : {m_ui->IDC_DATETIME_DT_DATA, m_ui->IDC_DATETIME_DT_BEGDATA,
             m_ui->IDC_DATETIME_DT_ENDDATA, m_ui->IDC_DATETIME_DT_DISPATCHDATA}) {
        datepickers::LimitToWire(picker);
        picker->setDateTime(now);
        // Shown, never read: they do not open.
        picker->setReadOnly(true);
    }

    connect(m_ui->IDC_BTN_DT_SUBMIT, &QPushButton::clicked, this, &CDispatchTableWnd::onSubmit);
    connect(m_ui->IDC_BTN_DT_CLOSE, &QPushButton::clicked, this, &CDispatchTableWnd::reject);
    connect(m_ui->IDC_BTN_DT_PRINT, &QPushButton::clicked, this, &CDispatchTableWnd::onPrint);
    connect(m_ui->IDC_BTN_DT_PDF, &QPushButton::clicked, this, &CDispatchTableWnd::onSavePdf);

    // The window exists from here on, so the fill can never be missed.
    requestCars();
}

CDispatchTableWnd::~CDispatchTableWnd() = default;

void CDispatchTableWnd::requestCars()
{
    const net::ActionClient client = m_user.actions();
    Json::Value members(Json::objectValue);
    members["power"] = m_user.power();
    // The work lambda captures only copies of the client and members, never this; the reply lambda
    // is the only part that touches the form.
    net::RunRequest<ActionReply>(
        this,
        [client, members] { return client.call(formrequests::kBackNumber, members, net::ActionTexts {}); },
        [this](ActionReply reply) {
            // When the user asks to retry, the whole request is sent again. Each refusal can lead
            // to one more round.
            if (ShowReplyMessage(reply, this, RetryWhen::Load))
                return requestCars();
            if (!reply.ok())
                return; // the form stays empty
            m_cars = formrequests::ReadCarList(net::json::Member(reply.root, "emp"));
            // Both paths end in the same delayed fill, so fill runs after the car list and any
            // driver choices are in place.
            const auto fillLater = [this] { net::ApplyAfter(this, kFillDelayMs, [this] { fill(); }); };
            // The drivers are offered from the moment the form is filled; a
            // dispatched application is only shown.
            if (m_record.isDispatched())
                fillLater();
            else
                m_drivers->load(m_user.actions(), fillLater);
        });
}

void CDispatchTableWnd::fill()
{
    ShowOnlyChoice(m_ui->IDC_CMB_DT_DISMENT, m_record.appdisMentName);
    ShowOnlyChoice(m_ui->IDC_CMB_DT_ADDRESS, m_record.appdestinationName);
    ShowOnlyChoice(m_ui->IDC_CMB_DT_CARTYPE, m_record.appcarTypeName);

    // Every car as the server listed it, duplicates too; none chosen yet. A
    // car out in an overlapping window cannot be chosen.
    QComboBox *cars = m_ui->IDC_CMB_DT_CARNUM;
    // If the combo's model is not a QStandardItemModel, clashing cars are listed but not disabled;
    // onSubmit still refuses them.
    auto *model = qobject_cast<QStandardItemModel *>(cars->model());
    // One item per entry, in order, so combo index i is m_cars[i]; onSubmit relies on this to find
    // the entry again.
    for (const CarListEntry &car : std::as_const(m_cars)) {
        const CarUse *clash =
            formrequests::Clash(car, m_record.appstartDate, m_record.appendDate, m_record.appid);
        cars->addItem(carText(car, clash), car.busNumber);
        if (clash && model) {
            // count() - 1 is the item just added above.
            QStandardItem *item = model->item(cars->count() - 1);
            item->setEnabled(false);
            item->setToolTip(QStringLiteral("该车在所申请的时段%1").arg(useText(*clash)));
        }
    }
    // With no current item, onSubmit falls back to the combo's text, and an empty text stops the
    // submit.
    cars->setCurrentIndex(-1);

    m_ui->IDC_EDT_DT_USER->setText(m_record.appUser);
    datepickers::ShowLocalTimeText(m_ui->IDC_DATETIME_DT_DATA, m_record.appDate);
    // The car goes when it is wanted, unless the dispatcher says otherwise.
    if (m_record.appstartDate >= 0)
        m_ui->IDC_DATETIME_DT_DISPATCHDATA->setDateTime(QDateTime::fromSecsSinceEpoch(m_record.appstartDate));
    m_ui->IDC_EDT_DT_CAUSE->setText(m_record.appCause);
    m_ui->IDC_DATETIME_DT_BEGDATA->setDateTime(QDateTime::fromSecsSinceEpoch(m_record.appstartDate));
    m_ui->IDC_DATETIME_DT_ENDDATA->setDateTime(QDateTime::fromSecsSinceEpoch(m_record.appendDate));
    m_ui->IDC_EDT_DT_ACCOMMEMBER->setText(m_record.appAccomUser);
    m_ui->IDC_EDT_DT_REMATK->setPlainText(m_record.appotherDesc);
    m_ui->IDC_EDT_DT_STATE->setText(m_record.appstateName);

    m_ui->IDC_EDT_DT_DISPATCHUSER->setText(m_user.name());
    m_ui->IDC_STA_DT_FLOWCHART->setText(m_user.flows());
    if (m_record.isDispatched())
        showDispatch();
}

void CDispatchTableWnd::showDispatch()
{
    // Already dispatched: the server would refuse a second dispatch, so the
    // form shows the stored one and offers its sheet instead.
    const DispatchDetails &d = *m_record.dispatch;
    QComboBox *cars = m_ui->IDC_CMB_DT_CARNUM;
    // The stored number is looked up by the plate data, not by the text, since carText may have
    // added type and status.
    int at = cars->findData(d.carNumber, kPlateRole);
    // A stored car no longer in the list is appended so it can still be shown. Its index is then
    // past m_cars, and onSubmit skips the clash test for it.
    if (at < 0) {
        cars->addItem(d.carNumber, d.carNumber);
        at = cars->count() - 1;
    }
    cars->setCurrentIndex(at);
    m_ui->IDC_EDT_DT_DRIVER->setText(d.driver);
    m_ui->IDC_EDT_DT_DRIVERTEL->setText(d.telephone);
    m_ui->IDC_EDT_DT_REMATKS->setPlainText(d.remark);
    if (d.date >= 0)
        m_ui->IDC_DATETIME_DT_DISPATCHDATA->setDateTime(QDateTime::fromSecsSinceEpoch(d.date));
    // Submit is switched off for good, while print and PDF are switched on only here, for a stored
    // dispatch.
    m_ui->IDC_BTN_DT_SUBMIT->setEnabled(false);
    m_ui->IDC_BTN_DT_PRINT->setEnabled(true);
    m_ui->IDC_BTN_DT_PDF->setEnabled(true);
}

void CDispatchTableWnd::PrintSheet(
    const ApplicationRecord &record, const QString &dispatcher, QPagedPaintDevice &device)
{
    // A4 portrait with 15 mm margins on every side, set before printing so the document paginates
    // to that page.
    device.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    QTextDocument sheet;
    sheet.setHtml(dispatchsheet::Html(record, dispatcher));
    // QTextDocument::print splits the HTML over as many pages as it needs.
    sheet.print(&device);
}

void CDispatchTableWnd::onPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromUtf8(dispatchsheet::kTitle));
    // A cancelled printer choice prints nothing.
    if (!MessageBox::choosePrinter(printer, this))
        return;
    PrintSheet(m_record, m_user.name(), printer);
}

void CDispatchTableWnd::onSavePdf()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Suggests the sheet title and the application id in the documents folder, for example
    // title-42.pdf for application 42.
    const QString suggested = QDir(dir).filePath(
        QStringLiteral("%1-%2.pdf").arg(QString::fromUtf8(dispatchsheet::kTitle)).arg(m_record.appid));
    QString path = MessageBox::saveFileName(
        QStringLiteral("保存派车单"), suggested, QStringLiteral("PDF 文件 (*.pdf)"), this);
    if (path.isEmpty())
        return;
    // The test ignores case, so "sheet.PDF" is kept as it is and "sheet" becomes "sheet.pdf".
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QLatin1String(".pdf");
    // Written aside and put in place whole, so a failed save leaves any old file.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        // The writer paints into the QSaveFile. It must be gone before commit, and its scope ends
        // before the check below.
        QPdfWriter writer(&file);
        writer.setTitle(QString::fromUtf8(dispatchsheet::kTitle));
        writer.setCreator(MessageBox::caption());
        PrintSheet(m_record, m_user.name(), writer);
    }
    // When open fails, commit is never tried, so an existing file is untouched in both failure
    // cases.
    if (!written || !file.commit())
        MessageBox::show(QStringLiteral("保存失败：无法写入文件"), MessageBox::Buttons::Ok, this);
}

void CDispatchTableWnd::onSubmit()
{
    // Ignores clicks while a submit is still running.
    if (m_submit.busy())
        return;
    formrequests::Dispatch dispatch;
    QComboBox *cars = m_ui->IDC_CMB_DT_CARNUM;
    const int chosen = cars->currentIndex();
    // An item's plate data is sent rather than its display text; free text is used only when no
    // item is chosen.
    dispatch.carNumber = chosen >= 0 ? cars->itemData(chosen, kPlateRole).toString() : cars->currentText();
    if (dispatch.carNumber.isEmpty()) {
        MessageBox::show(QStringLiteral("请选择车辆"), MessageBox::Buttons::Ok, this);
        return;
    }
    // The server would refuse it; say so, and say why, before sending.
    if (chosen >= 0 && chosen < m_cars.size()) {
        if (const CarUse *clash = formrequests::Clash(
                m_cars[chosen], m_record.appstartDate, m_record.appendDate, m_record.appid)) {
            MessageBox::show(
                QStringLiteral("车辆“%1”在该时段%2，请选择其他车辆").arg(dispatch.carNumber, useText(*clash)),
                MessageBox::Buttons::Ok, this);
            return;
        }
    }
    // When the dispatch time cannot be taken for sending, the range text is shown and nothing is
    // posted.
    if (!datepickers::TakeWireTime(m_ui->IDC_DATETIME_DT_DISPATCHDATA)) {
        MessageBox::show(datepickers::kRangeText, MessageBox::Buttons::Ok, this);
        return;
    }
    dispatch.date = static_cast<int32_t>(m_ui->IDC_DATETIME_DT_DISPATCHDATA->dateTime().toSecsSinceEpoch());
    dispatch.driver = m_ui->IDC_EDT_DT_DRIVER->text();
    dispatch.telephone = m_ui->IDC_EDT_DT_DRIVERTEL->text();
    dispatch.remark = m_ui->IDC_EDT_DT_REMATKS->toPlainText();

    const net::ActionClient client = m_user.actions();
    const Json::Value members = formrequests::DispatchMembers(m_record, m_user, dispatch);
    // FormSubmit gets the button so it can handle it while the call runs; the call again captures
    // copies only.
    m_submit.run(m_ui->IDC_BTN_DT_SUBMIT,
        [client, members] { return client.call(formrequests::kSaveDispatch, members, net::ActionTexts {}); });
}
