#include "ChoiceList.h"

#include <QComboBox>

namespace {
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
}
