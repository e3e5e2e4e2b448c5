// Where the schedule's bars go: lanes, rows for overlaps, overdue and
// returned cars, and the edges of the span shown.
#include "workflow/ScheduleLayout.h"

#include <QtTest/QTest>

using schedule::Input;
using schedule::Item;
using schedule::Lane;

namespace {

// "A 10 20" is a dispatch of car A from 10 to 20 (expected back), "A 10 20
// 25" one that came back at 25; a waiting application is "- 10 20".
QList<Item> items(const QStringList &lines)
{
    // Splits each line on single spaces, so every line needs at least plate, start and end. A
    // plate of "-" becomes an empty QString for a waiting application.
    QList<Item> out;
    for (const QString &line : lines) {
        const QStringList p = line.split(QLatin1Char(' '));
        Item item;
        item.plate = p[0] == QLatin1String("-") ? QString() : p[0];
        item.start = p[1].toLongLong();
        item.end = p[2].toLongLong();
        // -1 marks a car not yet back.
        item.returned = p.size() > 3 ? p[3].toLongLong() : -1;
        out << item;
    }
    return out;
}

// Lanes as "title rows: item from-to row flags, ...", the waiting lane
// titled "待调度".
QString describe(const QList<Lane> &lanes)
{
    QStringList out;
    for (const Lane &lane : lanes) {
        QStringList bars;
        for (const schedule::Bar &b : lane.bars) {
            QString bar = QStringLiteral("%1 %2-%3 r%4").arg(b.item).arg(b.from).arg(b.to).arg(b.row);
            if (b.overdue)
                bar += QStringLiteral(" overdue");
            if (b.returned)
                bar += QStringLiteral(" back");
            if (b.cutStart)
                bar += QStringLiteral(" <");
            if (b.cutEnd)
                bar += QStringLiteral(" >");
            bars << bar;
        }
        // The waiting lane's own title is not checked, only that the lane is flagged as waiting.
        const QString title = lane.waiting ? QStringLiteral("待调度") : lane.title;
        out << QStringLiteral("%1 %2: %3").arg(title).arg(lane.rows).arg(bars.join(QStringLiteral(", ")));
    }
    return out.join(QStringLiteral(" | "));
}

} // namespace

class TestScheduleLayout : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
};

// Bars are placed in order of start, each in the lowest row where it does not overlap, and a bar
// frees its row from the moment it ends. Unreturned dispatches past due are drawn to now and
// returned ones to their return, then everything is clipped to the span with cut flags.
void TestScheduleLayout::layout_data()
{
    // The span shown is 100 to 800; now is 500.
    QTest::addColumn<QStringList>("cars");
    QTest::addColumn<QStringList>("dispatches");
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<QString>("lanes");

    const QStringList ab {QStringLiteral("A"), QStringLiteral("B")};
    QTest::newRow("cars without trips still have their lanes")
        << ab << QStringList {} << QStringList {} << QStringLiteral("待调度 1:  | A 1:  | B 1: ");
    QTest::newRow("a trip in its car's lane") << ab << QStringList {"B 600 700"} << QStringList {}
                                              << QStringLiteral("待调度 1:  | A 1:  | B 1: 0 600-700 r0");
    QTest::newRow("overlapping trips take rows, the earlier start first")
        << ab << QStringList {"A 650 750", "A 600 700", "A 700 780"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 2: 1 600-700 r0, 0 650-750 r1, 2 700-780 r0 | B 1: ");
    QTest::newRow("a trip may start where another ends")
        << ab << QStringList {"A 600 700", "A 700 750"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 600-700 r0, 1 700-750 r0 | B 1: ");
    QTest::newRow("the same car in other lanes does not stack")
        << ab << QStringList {"A 600 700", "B 600 700"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 600-700 r0 | B 1: 1 600-700 r0");
    QTest::newRow("overdue: not back, runs on to now")
        << ab << QStringList {"A 200 300"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 200-500 r0 overdue | B 1: ");
    QTest::newRow("out and not yet due is not overdue")
        << ab << QStringList {"A 400 600"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 400-600 r0 | B 1: ");
    QTest::newRow("back late: runs to its return, not overdue")
        << ab << QStringList {"A 200 300 450"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 200-450 r0 back | B 1: ");
    QTest::newRow("back early: the car is free from its return")
        << ab << QStringList {"A 200 400 250", "A 300 600"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 200-250 r0 back, 1 300-600 r0 | B 1: ");
    QTest::newRow("overdue since before the span reaches into it")
        << ab << QStringList {"A 10 50"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 100-500 r0 overdue < | B 1: ");
    QTest::newRow("begun before the span is cut at its start")
        << ab << QStringList {"A 50 600"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 100-600 r0 < | B 1: ");
    QTest::newRow("going on after the span is cut at its end")
        << ab << QStringList {"A 700 900"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 700-800 r0 > | B 1: ");
    QTest::newRow("ending where the span starts is left out")
        << ab << QStringList {"A 50 100 100"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1:  | B 1: ");
    QTest::newRow("starting where the span ends is left out")
        << ab << QStringList {"A 800 900"} << QStringList {} << QStringLiteral("待调度 1:  | A 1:  | B 1: ");
    QTest::newRow("a moment at the span's start is in")
        << ab << QStringList {"A 100 100 100"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1: 0 100-100 r0 back | B 1: ");
    QTest::newRow("last week's trip, back, is left out")
        << ab << QStringList {"A 10 50 60"} << QStringList {} << QStringLiteral("待调度 1:  | A 1:  | B 1: ");
    QTest::newRow("a car out of the pool gets a lane while it has trips")
        << ab << QStringList {"C 600 700", "D 10 20 30"} << QStringList {}
        << QStringLiteral("待调度 1:  | A 1:  | B 1:  | C 1: 0 600-700 r0");
    QTest::newRow("waiting applications stack in their own lane, never overdue")
        << ab << QStringList {} << QStringList {"- 200 400", "- 300 350", "- 900 950", "- 150 160"}
        << QStringLiteral("待调度 2: 3 150-160 r0, 0 200-400 r0, 1 300-350 r1 | A 1:  | B 1: ");
}

void TestScheduleLayout::layout()
{
    QFETCH(QStringList, cars);
    QFETCH(QStringList, dispatches);
    QFETCH(QStringList, waiting);
    QFETCH(QString, lanes);
    Input in;
    in.from = 100;
    in.to = 800;
    in.now = 500;
    in.plates = cars;
    in.dispatches = items(dispatches);
    in.waiting = items(waiting);
    QCOMPARE(describe(schedule::Layout(in)), lanes);
}

// The layout needs no widgets, so no GUI application object is made.
QTEST_GUILESS_MAIN(TestScheduleLayout)
#include "tst_schedulelayout.moc"
