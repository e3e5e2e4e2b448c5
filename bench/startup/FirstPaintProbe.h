#pragma once

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

// What a start-up probe reports once its first window is on screen: the time
// since the driver started the process (it passes its clock in
// AUTOPOOL_BENCH_T0_NS), the resident memory, and how many shared libraries
// are mapped. One line on stdout, then the process ends without tearing down.
namespace startup_probe {

inline long long monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

inline int sharedLibraries()
{
    QFile f(QStringLiteral("/proc/self/maps"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> libs;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libs.insert(line.mid(slash));
    }
    return static_cast<int>(libs.size());
}

[[noreturn]] inline void report()
{
    const long long now = monotonicNs();
    const long long t0 = qEnvironmentVariableIsSet("AUTOPOOL_BENCH_T0_NS")
        ? qEnvironmentVariable("AUTOPOOL_BENCH_T0_NS").toLongLong()
        : now;
    std::printf("ms=%.3f rss_kb=%ld libs=%d\n", double(now - t0) / 1e6, residentKb(), sharedLibraries());
    std::fflush(stdout);
    _exit(0);
}

// Calls then() at the first paint of a top-level window that matches.
class FirstPaint final : public QObject {
public:
    FirstPaint(std::function<bool(QWidget *)> matches, std::function<void()> then) :
        m_matches(std::move(matches)), m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && m_matches(w)) {
                m_done = true;
                m_then();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QWidget *)> m_matches;
    std::function<void()> m_then;
    bool m_done = false;
};

} // namespace startup_probe
