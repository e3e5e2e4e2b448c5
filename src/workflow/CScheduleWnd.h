#pragma once

#include "ApplicationRecord.h"
#include "FleetRequests.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

class CurrentUser;
class ScheduleChart;
namespace Ui {
class CScheduleWnd;
}

// The dispatcher's schedule: the cars down the side, a week across, each
// dispatch as a bar from its start to its expected return and the
// applications waiting for a car in a lane of their own. A double-click on
// a bar opens the application's dispatch form.
class CScheduleWnd final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CScheduleWnd)

public:
    // Opens the dispatch form on a record; true when it closed confirmed.
    using DispatchForm = std::function<bool(ApplicationRecord &, const CurrentUser &, QWidget *)>;

    explicit CScheduleWnd(const CurrentUser &user, QWidget *parent = nullptr);
    ~CScheduleWnd() override;

    // The week shown starts on this Monday, 00:00 here.
    void showWeekOf(const QDate &day);
    QDate weekStart() const { return m_monday; }
    void setDispatchForm(DispatchForm form) { m_form = std::move(form); }
    const ScheduleChart *chart() const { return m_chart; }

signals:
    // The newest load is over, whatever came of it.
    void loadFinished();
    // A dispatch was stored from the schedule.
    void workChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Loaded;
    void load();
    void onLoaded(int load, const Loaded &result);
    void open(bool waiting, int item);

    std::unique_ptr<Ui::CScheduleWnd> m_ui;
    const CurrentUser &m_user;
    ScheduleChart *m_chart;
    DispatchForm m_form;
    QDate m_monday;
    fleet::Schedule m_schedule;
    int m_load = 0;
};
