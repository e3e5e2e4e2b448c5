// The application list at 1,000, 10,000 and 50,000 applications: the whole
// load through loopback HTTP (tab click to rows painted, the page's 10 ms show
// delay included) and its parts, each measure alternated in one loop with its
// reference, JsonCpp parsing the same reply alone; the longest time the UI
// thread went without handling events while loading, against the same probe
// while idle; and the heap the kept applications take.
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_applicationlist [repeats]
#include "FakeServer.h"
#include "ListReply.h"
#include "LoadAverage.h"
#include "app/CurrentUser.h"
#include "net/ActionClient.h"
#include "net/HttpPost.h"
#include "net/JsonRead.h"
#include "workflow/ApplicationListModel.h"
#include "workflow/ApplicationRecords.h"
#include "workflow/CMyListMenuWnd.h"

#include <json/value.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kWarmups = 2;

double msOf(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Runs measure and reference in turn (the order swapped each round) after
// warm-ups, and prints both and the per-round ratio.
void alternate(const char *what, const char *refName, int repeats, const std::function<double()> &measure,
    const std::function<double()> &reference, const char *unit = "ms")
{
    std::vector<double> a, b, ratio;
    for (int i = 0; i < kWarmups + repeats; ++i) {
        double x, y;
        if (i % 2) {
            x = measure();
            y = reference();
        } else {
            y = reference();
            x = measure();
        }
        if (i < kWarmups)
            continue;
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(y > 0 ? x / y : 0);
    }
    const Spread sa = spread(a), sb = spread(b), sr = spread(ratio);
    std::printf("| %-40s | %8.1f %s (%.1f–%.1f) | %-26s | %8.1f %s (%.1f–%.1f) | %5.2f× (%.2f–%.2f) |\n",
        what, sa.median, unit, sa.min, sa.max, refName, sb.median, unit, sb.min, sb.max, sr.median, sr.min,
        sr.max);
}

double jsonParseMs(const std::string &text)
{
    return msOf([&] {
        Json::Value root;
        if (!net::json::Parse(text, root))
            std::abort();
    });
}

// Longest gap between ticks of a 1 ms precise timer on the UI thread while
// work runs its event loop.
class StallProbe {
public:
    StallProbe()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    double longestMs(const std::function<void()> &work)
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_tick.start();
        work();
        m_tick.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Bytes allocated, small blocks and mapped ones alike.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    bench::printLoadAverage("start");
    const int repeats = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    net::InitTransport();
    FakeServer server;
    std::string reply;
    server.setKeepAlive(true);
    server.setHandler([&reply](const FakeServer::Request &) {
        FakeServer::Reply r;
        r.body = reply;
        return r;
    });
    if (!server.start()) {
        std::fprintf(stderr, "cannot listen on %s:89 (root needed)\n", server.host().c_str());
        return 1;
    }
    CurrentUser user;
    Json::Value login(Json::objectValue);
    login["mpoid"] = 9;
    login["gpsid"] = 12;
    user.FillFromLogin(login);
    user.SetServer(QString::fromStdString(server.host()));

    std::printf("%d rounds after %d warm-ups; each measure alternated with its reference in one loop, "
                "the order swapped every round. Figures: median (min–max).\n\n",
        repeats, kWarmups);
    std::printf("| measure | median (min–max) | reference | median (min–max) | ratio per round |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const int n : {1000, 10000, 50000}) {
        reply = bench::ListReply(n);
        const int rounds = n >= 50000 ? std::max(3, repeats / 2) : repeats;
        const auto label = [n](const char *what) {
            static char buf[128];
            std::snprintf(buf, sizeof buf, "%d: %s", n, what);
            return buf;
        };
        std::printf("| %d applications, reply %zu bytes | | | | |\n", n, reply.size());

        // Parts off the UI thread: the reply read and kept.
        alternate(
            label("reply read into the kept records"), "JsonCpp parse alone", rounds,
            [&] {
                return msOf([&] {
                    net::ActionTexts texts;
                    net::ActionReply r = net::ActionClient::interpret(reply, texts, net::ReplyForm::Envelope);
                    ApplicationList records = ReadApplicationRecords(net::json::Member(r.root, "emp"));
                    r.root = Json::Value();
                    records = CompactApplicationRecords(std::move(records));
                });
            },
            [&] { return jsonParseMs(reply); });

        // The UI thread's part: the records handed to the list and painted.
        {
            net::ActionTexts texts;
            const net::ActionReply r = net::ActionClient::interpret(reply, texts, net::ReplyForm::Envelope);
            const ApplicationList records = ReadApplicationRecords(net::json::Member(r.root, "emp"));
            ApplicationListModel model;
            QTableView view;
            view.setModel(&model);
            view.resize(900, 600);
            view.show();
            waitMs(50);
            alternate(
                label("records shown in the list (UI thread)"), "JsonCpp parse alone", rounds,
                [&] {
                    return msOf([&] {
                        model.setRecords(ApplicationList());
                        model.setRecords(records);
                        view.repaint();
                    });
                },
                [&] { return jsonParseMs(reply); });
        }

        // The whole load through HTTP, and the UI thread's longest stall.
        CMyListMenuWnd page(user);
        page.resize(900, 600);
        page.show();
        bool done = false;
        QObject::connect(&page, &CMyListMenuWnd::loadFinished, &page, [&done] { done = true; });
        auto *view = page.findChild<QTableView *>(QStringLiteral("IDC_LSTCTRL_MLM_LIST"));
        const auto load = [&] {
            done = false;
            page.SetListMode(ListMode::Applications);
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            view->repaint();
        };
        load();
        alternate(
            label("whole load through loopback HTTP"), "JsonCpp parse alone", rounds,
            [&] { return msOf(load); }, [&] { return jsonParseMs(reply); });
        StallProbe probe;
        double lastLoadMs = 100;
        alternate(
            label("longest UI-thread stall while loading"), "same probe while idle", rounds,
            [&] {
                QElapsedTimer t;
                t.start();
                const double stall = probe.longestMs(load);
                lastLoadMs = double(t.elapsed());
                return stall;
            },
            [&] { return probe.longestMs([&] { waitMs(int(lastLoadMs)); }); });
        if (view->model()->rowCount() != n)
            return 1;

        // What the kept records take: the heap with them against without.
        {
            const size_t before = heapInUse();
            net::ActionTexts texts;
            ApplicationList records;
            {
                net::ActionReply r = net::ActionClient::interpret(reply, texts, net::ReplyForm::Envelope);
                records = ReadApplicationRecords(net::json::Member(r.root, "emp"));
            }
            records = CompactApplicationRecords(std::move(records));
            const size_t after = heapInUse();
            std::printf("| %s | %.0f bytes per application (record %zu bytes + its share of the texts) "
                        "| | | |\n",
                label("heap kept for the records"), double(after - before) / n, sizeof(ApplicationRecord));
        }
    }
    bench::printLoadAverage("end");
    return 0;
}
