#include "ChoiceList.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QStyle>

namespace {

// Swallows what would open a list or step through it.
class NoOpening final : public QObject {
public:
    using QObject::QObject;

protected:
    // A letter would pick the entry it begins.
    static bool typed(const QKeyEvent *key)
    {
        return !key->text().isEmpty() && key->text().front().isPrint();
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Tab and the rest move on as usual.
            return key == Qt::Key_Space || key == Qt::Key_F4 || key == Qt::Key_Up || key == Qt::Key_Down ||
                key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home ||
                key == Qt::Key_End || key == Qt::Key_Return || key == Qt::Key_Enter ||
                typed(static_cast<QKeyEvent *>(event));
        }
        default: return false;
        }
    }
};

bool HasEntryBeginningWith(const QComboBox *list, const QString &item)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(item, Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

int FillChoiceList(QComboBox *list, const QString &text)
{
    if (text.isEmpty())
        return -1;
    QString rest = text;
    while (!rest.isEmpty()) {
        // Items are not trimmed; an empty one counts like any other.
        const qsizetype cut = rest.indexOf(QLatin1Char('_'));
        const QString item = cut < 0 ? rest : rest.left(cut);
        rest = cut < 0 ? QString() : rest.mid(cut + 1);
        if (!HasEntryBeginningWith(list, item))
            list->addItem(item);
    }
    list->setCurrentIndex(0);
    return 0;
}

void ShowOnlyChoice(QComboBox *list, const QString &text)
{
    list->addItem(text);
    list->setCurrentIndex(list->count() - 1);
    if (!list->property("readOnly").toBool()) {
        list->installEventFilter(new NoOpening(list));
        list->setProperty("readOnly", true);
        // The style sheet reads the property when it polishes the list.
        list->style()->unpolish(list);
        list->style()->polish(list);
    }
}
