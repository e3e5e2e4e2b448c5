#pragma once

#include <QLabel>
#include <QTimer>

// A short note over the bottom of a window that goes by itself, for news a
// box would only hold the user up with ("申请已提交"). Not modal and never
// takes the focus; a click puts it away at once. One per window, reused by
// whoever shows the next note.
class Toast final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Toast)

public:
    static constexpr int kShowMs = 3000;

    // Shows text, as plain text, over the window of anchor for ms
    // milliseconds, in place of any note it was showing.
    static Toast *show(QWidget *anchor, const QString &text, int ms = kShowMs);
    // The note of anchor's window, if one was ever shown there.
    static Toast *of(const QWidget *anchor);

    // Still to go by itself.
    bool isCounting() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    explicit Toast(QWidget *window);
    void place();

    QTimer m_timer;
};
