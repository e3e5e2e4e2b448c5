/*
 * Shows one week of the fleet. load posts the week's span for the schedule behind a busy
 * indicator, and onLoaded turns the reply into lanes for the ScheduleChart. Activating a bar opens
 * the dispatch form on the matching record. m_monday picks the week, and every show, week button
 * and confirmed form starts a new load, numbered by m_load so that only the newest reply is drawn.
 * m_schedule keeps the last reply so open can map a chart item index back to its record.
 */
#include "CScheduleWnd.h"

#include "CDispatchTableWnd.h"
#include "ScheduleChart.h"
#include "ScheduleLayout.h"
#include "app/BusyIndicator.h"
#include "app/CurrentUser.h"
#include "app/MessageBox.h"
#include "net/ActionClient.h"
#include "net/RequestWorker.h"
#include "ui_CScheduleWnd.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

namespace {
// The number of seconds in seven days, 604800.
constexpr int64_t kWeek = 7 * 24 * 3600;

// A negative time shows as an empty text.
QString Clock(int32_t t)
{
    return t < 0 ? QString() : QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("M月d日 HH:mm"));
}

// The tip is the user and cause, then plate and driver when a plate is given, then start and end.
// Waiting records pass no plate, so their tips have two lines.
QString TipOf(const ApplicationRecord &r, const QString &plate)
{
    QString tip = r.appUser + QStringLiteral("  ") + r.appCause;
    if (!plate.isEmpty())
        tip += QStringLiteral("\n%1  %2").arg(plate, r.dispatch ? r.dispatch->driver : QString());
    return tip + QStringLiteral("\n%1 — %2").arg(Clock(r.appstartDate), Clock(r.appendDate));
}
} // namespace

// Carries only copies out of the worker lambda. schedule stays default unless the reply was ok.
struct CScheduleWnd::Loaded {
    net::ActionReply::Status status = net::ActionReply::Status::Empty;
    std::optional<QString> message;
    bool retry = false;
    fleet::Schedule schedule;
};

CScheduleWnd::CScheduleWnd(const CurrentUser &user, QWidget *parent) :
    QWidget(parent), m_ui(std::make_unique<Ui::CScheduleWnd>()), m_user(user), m_chart(new ScheduleChart)
{
    m_ui->setupUi(this);
    m_ui->IDC_SCROLL_SCH->setWidget(m_chart);
    // This is the default form, and setDispatchForm replaces it.
    m_form = &CDispatchTableWnd::Run;
    const QDate today = QDate::currentDate();
    // dayOfWeek runs 1 (Monday) to 7 (Sunday). A Thursday (4) moves back 3 days, and a Sunday
    // moves back 6.
    m_monday = today.addDays(1 - today.dayOfWeek());
    connect(
        m_ui->IDC_BTN_SCH_PREV, &QPushButton::clicked, this, [this] { showWeekOf(m_monday.addDays(-7)); });
    connect(m_ui->IDC_BTN_SCH_NEXT, &QPushButton::clicked, this, [this] { showWeekOf(m_monday.addDays(7)); });
    connect(
        m_ui->IDC_BTN_SCH_THIS, &QPushButton::clicked, this, [this] { showWeekOf(QDate::currentDate()); });
    connect(m_chart, &ScheduleChart::barActivated, this, &CScheduleWnd::open);
}

CScheduleWnd::~CScheduleWnd() = default;

void CScheduleWnd::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each visit shows the fleet as it is now.
    load();
}

void CScheduleWnd::showWeekOf(const QDate &day)
{
    m_monday = day.addDays(1 - day.dayOfWeek());
    load();
}

void CScheduleWnd::load()
{
    // The number is raised before the post, so any earlier reply fails the check in onLoaded.
    const int load = ++m_load;
    const QLocale zh(QLocale::Chinese, QLocale::China);
    m_ui->IDC_STA_SCH_SPAN->setText(
        QStringLiteral("%1 — %2").arg(zh.toString(m_monday, QStringLiteral("yyyy年M月d日")),
            zh.toString(m_monday.addDays(6), QStringLiteral("M月d日"))));
    // The request covers Monday 00:00 local through from + 604799, which is the week's last second
    // inclusive.
    const int64_t from = m_monday.startOfDay().toSecsSinceEpoch();
    const Json::Value members =
        fleet::SpanMembers(m_user, static_cast<int32_t>(from), static_cast<int32_t>(from + kWeek - 1));
    // A server without the schedule answers nothing: no box then.
    net::ActionTexts texts;
    texts.empty.reset();
    const net::ActionClient client = m_user.actions();
    BusyIndicator::of(m_ui->IDC_SCROLL_SCH)
        ->run<Loaded>(
            this,
            [client, members, texts] {
                const net::ActionReply reply = client.call(fleet::kSchedule, members, texts);
                Loaded result;
                result.status = reply.status;
                result.message = reply.message;
                // Whether to offer a retry is decided in the worker while the whole reply is still
                // at hand.
                result.retry = OffersRetry(reply, RetryWhen::Load);
                if (reply.ok())
                    result.schedule = fleet::ReadSchedule(reply.root);
                return result;
            },
            [this, load](Loaded result) { onLoaded(load, result); });
}

void CScheduleWnd::onLoaded(int load, const Loaded &result)
{
    if (load != m_load)
        return;
    if (result.status != net::ActionReply::Status::Ok) {
        // A retry happens only when there is a message and ShowFailure returns true. loadFinished
        // is emitted first, so listeners see this load end before the reload starts a new one.
        const bool retry = result.message && ShowFailure(*result.message, result.retry, this);
        emit loadFinished();
        if (retry)
            this->load();
        return;
    }
    m_schedule = result.schedule;
    schedule::Input input;
    input.from = m_monday.startOfDay().toSecsSinceEpoch();
    // The chart's end is exclusive, one second past the last second requested.
    input.to = input.from + kWeek;
    input.now = QDateTime::currentSecsSinceEpoch();
    for (const fleet::Car &car : m_schedule.cars)
        input.plates << car.busNumber;
    QStringList barTips, waitTips;
    // Tips are appended in the same order as the chart items, so tip i belongs to item i, and
    // open's index maps straight into these lists.
    for (const fleet::Scheduled &d : m_schedule.dispatches) {
        const QString plate = d.record.dispatch ? d.record.dispatch->carNumber : QString();
        input.dispatches.append({plate, d.record.appstartDate, d.record.appendDate, d.returned});
        barTips << TipOf(d.record, plate);
    }
    for (const ApplicationRecord &w : m_schedule.waiting) {
        // Waiting items have no plate and get -1 where a dispatch carries d.returned.
        input.waiting.append({QString(), w.appstartDate, w.appendDate, -1});
        waitTips << TipOf(w, QString());
    }
    m_chart->setLanes(input.from, input.to, schedule::Layout(input), barTips, waitTips);
    emit loadFinished();
}

void CScheduleWnd::open(bool waiting, int item)
{
    ApplicationRecord record;
    // A negative or out-of-range item opens nothing.
    if (waiting && item >= 0 && item < m_schedule.waiting.size())
        record = m_schedule.waiting[item];
    else if (!waiting && item >= 0 && item < m_schedule.dispatches.size())
        record = m_schedule.dispatches[item].record;
    else
        return;
    // The record is a copy, so edits made by the form never touch m_schedule. self turns null if
    // this widget is destroyed while the form is open, and then nothing is emitted or loaded.
    const QPointer<CScheduleWnd> self(this);
    if (m_form(record, m_user, this) && self) {
        emit workChanged();
        load();
    }
}
