#include "DatePickers.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>

#include <cstdint>
#include <limits>

namespace datepickers {

namespace {

const char kThrownAway[] = "autopoolTimeThrownAway";

// On leaving the picker or pressing Enter, a half-typed text is silently put
// back to the last time it held; remember that, so the form can say why.
class RangeGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *picker = qobject_cast<QDateTimeEdit *>(watched);
        const bool leaving = event->type() == QEvent::FocusOut ||
            (event->type() == QEvent::KeyPress &&
                (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                    static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter));
        if (picker && leaving && !picker->hasAcceptableInput())
            picker->setProperty(kThrownAway, true);
        return false;
    }
};

} // namespace

void LimitToWire(QDateTimeEdit *picker)
{
    picker->setDateTimeRange(
        QDateTime::fromSecsSinceEpoch(0), QDateTime::fromSecsSinceEpoch(std::numeric_limits<int32_t>::max()));
    picker->setToolTip(kRangeText);
    picker->setAccessibleDescription(kRangeText);
    picker->installEventFilter(new RangeGuard(picker));
}

bool TakeWireTime(QDateTimeEdit *picker)
{
    const bool thrownAway = picker->property(kThrownAway).toBool();
    picker->setProperty(kThrownAway, false);
    const bool typing = !picker->hasAcceptableInput();
    if (typing)
        picker->setDateTime(picker->dateTime()); // show the time it really holds, as leaving it would
    const qint64 s = picker->dateTime().toSecsSinceEpoch();
    return !thrownAway && !typing && s >= 0 && s <= std::numeric_limits<int32_t>::max();
}

void ShowLocalTimeText(QDateTimeEdit *picker, const QString &text)
{
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (t.isValid() && t >= picker->minimumDateTime() && t <= picker->maximumDateTime()) {
        picker->setSpecialValueText(QString());
        picker->setDateTime(t);
        return;
    }
    // The lowest time stands for "none" and shows as a blank.
    picker->setSpecialValueText(QStringLiteral(" "));
    picker->setDateTime(picker->minimumDateTime());
}

} // namespace datepickers
