/*
 * Records a dispatched car's return. The constructor fills the read-only fields from the record
 * and sets the time picker to now. onSubmit checks the time and mileage here, then hands a
 * "carReturn" post to FormSubmit. Run reports true only when exec ends Accepted, which the close
 * button never gives because it calls reject.
 */
#include "CReturnCarWnd.h"

#include "DatePickers.h"
#include "FleetRequests.h"
#include "Timestamps.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "ui_CReturnCarWnd.h"

#include <QDateTime>
#include <QRegularExpression>

bool CReturnCarWnd::Run(const ApplicationRecord &record, const CurrentUser &user, QWidget *parent)
{
    // The dialog lives on Run's stack, so the caller keeps nothing from it but the accepted flag.
    CReturnCarWnd form(record, user, parent);
    return form.exec() == QDialog::Accepted;
}

CReturnCarWnd::CReturnCarWnd(const ApplicationRecord &record, const CurrentUser &user, QWidget *parent) :
    QDialog(parent), m_ui(std::make_unique<Ui::CReturnCarWnd>()), m_record(record), m_user(user),
    m_submit(this, kCloseDelayMs)
{
    m_ui->setupUi(this);
    Skin::NameInputsFromBuddies(this);
    // The first arg fills %1 with the number, and the two-string arg fills %2 and %3. For example,
    // appid 42 gives "42 <user> <cause>".
    m_ui->IDC_EDT_RC_APP->setText(
        QStringLiteral("%1 %2 %3").arg(record.appid).arg(record.appUser, record.appCause));
    // Without dispatch details, the car number and driver fields keep whatever the form file gave
    // them.
    if (record.dispatch) {
        m_ui->IDC_EDT_RC_CARNUM->setText(record.dispatch->carNumber);
        m_ui->IDC_EDT_RC_DRIVER->setText(record.dispatch->driver);
    }
    m_ui->IDC_EDT_RC_ENDDATA->setText(timestamps::FormatLocalTime(record.appendDate));
    // The range goes on before the current time is set, and LimitToWire also installs the guard
    // that flags thrown-away text.
    datepickers::LimitToWire(m_ui->IDC_DATETIME_RC_DATA);
    // Most returns are recorded as the car comes in.
    m_ui->IDC_DATETIME_RC_DATA->setDateTime(QDateTime::currentDateTime());
    connect(m_ui->IDC_BTN_RC_SUBMIT, &QPushButton::clicked, this, &CReturnCarWnd::onSubmit);
    connect(m_ui->IDC_BTN_RC_CLOSE, &QPushButton::clicked, this, &QDialog::reject);
}

CReturnCarWnd::~CReturnCarWnd() = default;

void CReturnCarWnd::onSubmit()
{
    // A second click while a post is running does nothing.
    if (m_submit.busy())
        return;
    QDateTimeEdit *picker = m_ui->IDC_DATETIME_RC_DATA;
    // TakeWireTime both checks and clears the thrown-away flag, so it has to run once per submit
    // and before the picker's time is read.
    if (!datepickers::TakeWireTime(picker)) {
        MessageBox::show(datepickers::kRangeText, MessageBox::Buttons::Ok, this);
        return;
    }
    // The cast cannot wrap, because TakeWireTime has just confirmed the seconds lie between 0 and
    // INT32_MAX.
    const auto at = static_cast<int32_t>(picker->dateTime().toSecsSinceEpoch());
    const QString mileage = m_ui->IDC_EDT_RC_MILEAGE->text().trimmed();
    // The server checks the same; a word now spares a round trip.
    QString problem;
    // Only the first failing check is reported. The pattern accepts "12" and "12.5" but rejects
    // "12.", ".5", "-3" and "1,2".
    if (at < m_record.appstartDate)
        problem = QStringLiteral("还车时间不能早于出车时间");
    else if (mileage.isEmpty())
        problem = QStringLiteral("请填写还车里程");
    else if (!QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)?$")).match(mileage).hasMatch())
        problem = QStringLiteral("还车里程应为数字");
    if (!problem.isEmpty()) {
        MessageBox::show(problem, MessageBox::Buttons::Ok, this);
        return;
    }
    // The post captures only these copies, so the call never reaches back into the dialog or the
    // user object.
    const net::ActionClient client = m_user.actions();
    const Json::Value members = fleet::ReturnMembers(m_record, m_user, at, mileage);
    m_submit.run(m_ui->IDC_BTN_RC_SUBMIT,
        [client, members] { return client.call(fleet::kReturn, members, net::ActionTexts {}); });
}
