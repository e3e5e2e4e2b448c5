#pragma once

#include "net/RequestWorker.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAbstractButton;

// The one busy indication of the program: a request still out after a short
// delay shows it. Over a list or page it is a note covering the widget
// ("正在加载，请稍候…"); on a button it is the button's caption
// ("请稍候…") and a busy cursor. Requests may overlap: it goes once the last
// one is in. A child of its target, so it dies with it.
class BusyIndicator final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyIndicator)

public:
    static constexpr int kDefaultDelayMs = 500;

    explicit BusyIndicator(QWidget *target);
    // The indicator of target, made on first use.
    static BusyIndicator *of(QWidget *target);

    void begin();
    void end();
    bool isBusy() const { return m_count > 0; }
    bool isShown() const { return m_shown; }

    // Runs a request on the request pool with this indication, as
    // net::RunRequest does; done runs after the indication is taken away.
    template <typename Result>
    void run(QObject *page, std::function<Result()> work, std::function<void(Result)> done)
    {
        begin();
        const QPointer<BusyIndicator> self(this);
        net::RunRequest<Result>(page, std::move(work), [self, done = std::move(done)](Result result) {
            if (self)
                self->end();
            done(std::move(result));
        });
    }

    // How long a request may take before it shows (tests set 0).
    static void setDelayMs(int ms);
    static int delayMs();

    static QString listText() { return QStringLiteral("正在加载，请稍候…"); }
    static QString buttonText() { return QStringLiteral("请稍候…"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();
    void hide();

    QWidget *m_target;
    QAbstractButton *m_button = nullptr;
    // Goes with the list it covers, which may go before this indicator.
    QPointer<QLabel> m_note;
    QString m_caption;
    QTimer m_timer;
    int m_count = 0;
    bool m_shown = false;
};
