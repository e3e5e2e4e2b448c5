#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// Where the bars of the schedule go: one lane per car, one for the
// applications still waiting for a car, and inside a lane as many rows as
// its overlapping bars need. Times are seconds; nothing here draws.
namespace schedule {

struct Item {
    QString plate; // empty for a waiting application
    int64_t start = 0;
    int64_t end = 0; // the expected return
    int64_t returned = -1; // when the car came back; -1 while it is out
};

struct Input {
    int64_t from = 0; // the span shown, from included, to excluded
    int64_t to = 0;
    int64_t now = 0;
    QStringList plates; // the cars, in the order of their lanes
    QList<Item> dispatches;
    QList<Item> waiting;
};

struct Bar {
    bool waiting = false;
    int item = 0; // index into Input's dispatches or waiting
    int64_t from = 0; // cut to the span
    int64_t to = 0;
    int row = 0; // inside the lane, from 0
    bool overdue = false; // not back after its expected return
    bool returned = false;
    bool cutStart = false; // it began before the span
    bool cutEnd = false; // it goes on after it
};

struct Lane {
    bool waiting = false;
    QString title; // the plate, empty for the waiting lane
    int rows = 1;
    QList<Bar> bars;
};

// The waiting lane first, then the cars' lanes in their order, then a lane
// for each plate a dispatch names that is not among the cars (in the order
// first named). A dispatch runs from its start to its return; while the car
// is out, to its expected return or, once that has passed, to now (and it
// is overdue). A waiting application runs from its start to its expected
// return. Bars that do not reach into the span are left out. In a lane
// each bar takes the first row free from its start on (a bar may start
// where another ends), the earlier starts first.
QList<Lane> Layout(const Input &input);

} // namespace schedule
