// Putting a reference-list text into a drop-down list.
#include "app/ChoiceList.h"

#include <QComboBox>
#include <QtTest/QTest>

// Checks FillChoiceList, which splits a reference-list text on underscores into a QComboBox's
// entries and returns the index it selects.
class TestChoiceList : public QObject {
    Q_OBJECT

private slots:
    void fill_data();
    void fill();
};

void TestChoiceList::fill_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("returned");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");

    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), ab = QStringLiteral("AB");
    // "A_B_A" is split on '_'; the second "A" is already listed and is dropped.
    QTest::newRow("repeat offered once")
        << QStringList() << -1 << QStringLiteral("A_B_A") << 0 << QStringList {a, b} << 0;
    // "A" is dropped because it is the beginning of "AB", which is already listed: a later item
    // that starts an earlier entry adds nothing.
    QTest::newRow("beginning of an earlier entry")
        << QStringList() << -1 << QStringLiteral("AB_A") << 0 << QStringList {ab} << 0;
    // The reverse order keeps both: "AB" is longer than "A", and only a later item that starts an
    // earlier entry is dropped.
    QTest::newRow("longer after shorter")
        << QStringList() << -1 << QStringLiteral("A_AB") << 0 << QStringList {a, ab} << 0;
    // "bus" repeats "Bus" and "BU" is its beginning once case is ignored, so only the first
    // spelling stays.
    QTest::newRow("letter case ignored") << QStringList() << -1 << QStringLiteral("Bus_bus_BU") << 0
                                         << QStringList {QStringLiteral("Bus")} << 0;
    QTest::newRow("chinese") << QStringList() << -1 << QStringLiteral("轿车_商务车_轿") << 0
                             << QStringList {QStringLiteral("轿车"), QStringLiteral("商务车")} << 0;
    // Spaces count: " A" and "A" are different, and "A" is not the beginning of " A".
    QTest::newRow("items not trimmed")
        << QStringList() << -1 << QStringLiteral(" A_A") << 0 << QStringList {QStringLiteral(" A"), a} << 0;
    // A leading empty item is kept as an empty first entry; the later "A" is still added after it.
    QTest::newRow("leading empty item")
        << QStringList() << -1 << QStringLiteral("_A") << 0 << QStringList {QString(), a} << 0;
    // The empty piece after the last separator adds no entry.
    QTest::newRow("trailing separator")
        << QStringList() << -1 << QStringLiteral("A_") << 0 << QStringList {a} << 0;
    // Existing entries stay; "a" matches "A" and "B" matches "B" ignoring case, so only "C" is
    // appended; the choice moves from 1 to the first entry.
    QTest::newRow("kept entries, first selected") << QStringList {b, a} << 1 << QStringLiteral("C_a_B") << 0
                                                  << QStringList {b, a, QStringLiteral("C")} << 0;
    // Empty text adds nothing, returns -1 and leaves an empty list with no choice.
    QTest::newRow("empty text on empty list")
        << QStringList() << -1 << QString() << -1 << QStringList() << -1;
    // Empty text leaves the entries and the earlier choice untouched; the return is still -1, not
    // the current index.
    QTest::newRow("empty text keeps list and choice")
        << QStringList {a, b} << 1 << QString() << -1 << QStringList {a, b} << 1;
}

void TestChoiceList::fill()
{
    QFETCH(QStringList, before);
    QFETCH(int, selectedBefore);
    QFETCH(QString, text);
    QFETCH(int, returned);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);

    QComboBox list;
    list.addItems(before);
    list.setCurrentIndex(selectedBefore);

    QCOMPARE(FillChoiceList(&list, text), returned);
    QStringList shown;
    for (int i = 0; i < list.count(); ++i)
        shown << list.itemText(i);
    QCOMPARE(shown, entries);
    QCOMPARE(list.currentIndex(), selected);
}

QTEST_MAIN(TestChoiceList)
#include "tst_choicelist.moc"
