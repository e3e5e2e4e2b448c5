// What the skin makes of a control's state and of long tooltips, as the
// user sees them.
#include "app/ChoiceList.h"
#include "app/ListColumns.h"
#include "app/Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QtTest/QTest>

#include <memory>

namespace {

enum class Kind { Button, SecondaryButton, ToolButton, CheckBox, OneChoiceList, Picker };

// A control of kind, plain, or in the state whose look is checked.
std::unique_ptr<QWidget> Make(Kind kind, bool inState)
{
    std::unique_ptr<QWidget> w;
    switch (kind) {
    case Kind::Button:
    case Kind::SecondaryButton:
        w = std::make_unique<QPushButton>(QStringLiteral("提交"));
        w->setProperty("secondary", kind == Kind::SecondaryButton);
        w->setEnabled(!inState);
        break;
    case Kind::ToolButton: {
        auto b = std::make_unique<QToolButton>();
        b->setText(QStringLiteral("查找"));
        b->setEnabled(!inState);
        w = std::move(b);
        break;
    }
    case Kind::CheckBox:
        w = std::make_unique<QCheckBox>(QStringLiteral("星期一"));
        w->setEnabled(!inState);
        break;
    case Kind::OneChoiceList: {
        auto list = std::make_unique<QComboBox>();
        if (inState) {
            ShowOnlyChoice(list.get(), QStringLiteral("办公室"));
        } else {
            list->addItem(QStringLiteral("办公室"));
            list->setCurrentIndex(0);
        }
        w = std::move(list);
        break;
    }
    case Kind::Picker: {
        auto picker = std::make_unique<QDateTimeEdit>(QDateTime(QDate(2015, 10, 1), QTime(8, 0)));
        picker->setCalendarPopup(true);
        picker->setReadOnly(inState);
        w = std::move(picker);
        break;
    }
    }
    w->resize(160, 34);
    w->show();
    return w;
}

QLabel *shownTip()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible())
            return qobject_cast<QLabel *>(w);
    return nullptr;
}

} // namespace

class TestSkin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Skin::Init()); }
    void cleanupTestCase() { Skin::Release(); }
    void statesLookSo_data();
    void statesLookSo();
    void longTooltipsWrap();
    void columnsShareTheRoom_data();
    void columnsShareTheRoom();
};

void TestSkin::statesLookSo_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("disabled button") << int(Kind::Button);
    QTest::newRow("disabled secondary button") << int(Kind::SecondaryButton);
    QTest::newRow("disabled tool button") << int(Kind::ToolButton);
    QTest::newRow("disabled check box") << int(Kind::CheckBox);
    QTest::newRow("read-only list") << int(Kind::OneChoiceList);
    QTest::newRow("read-only picker") << int(Kind::Picker);
}

void TestSkin::statesLookSo()
{
    QFETCH(int, kind);
    const auto plain = Make(Kind(kind), false);
    const auto inState = Make(Kind(kind), true);
    QVERIFY(plain->grab().toImage() != inState->grab().toImage());
}

void TestSkin::longTooltipsWrap()
{
    const QString cause =
        QStringLiteral("前往市政府参加全市公务用车管理工作会议并汇报本单位车辆使用情况，").repeated(8);
    QToolTip::showText(QPoint(20, 20), CutTextTipDelegate::TipFor(cause));
    QLabel *tip = nullptr;
    QTRY_VERIFY((tip = shownTip()));
    QVERIFY(tip->width() <= 520);
    QVERIFY(tip->height() > 3 * tip->fontMetrics().height());
    QCOMPARE(tip->text(), CutTextTipDelegate::TipFor(cause));
    QToolTip::hideText();
}

void TestSkin::columnsShareTheRoom_data()
{
    QTest::addColumn<QList<int>>("base");
    QTest::addColumn<QList<int>>("wanted");
    QTest::addColumn<int>("room");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("room for all") << QList<int> {40, 100, 80} << QList<int> {30, 160, 120} << 500
                                  << QList<int> {40, 160, 120};
    QTest::newRow("room short: the smaller lack whole first")
        << QList<int> {40, 100, 80} << QList<int> {40, 160, 100} << 40 << QList<int> {40, 120, 100};
    QTest::newRow("room short: even shares of what is left")
        << QList<int> {40, 100, 80} << QList<int> {90, 160, 200} << 31 << QList<int> {50, 110, 91};
    QTest::newRow("no room") << QList<int> {40, 100} << QList<int> {90, 160} << 0 << QList<int> {40, 100};
    QTest::newRow("less than none") << QList<int> {40, 100} << QList<int> {90, 160} << -30
                                    << QList<int> {40, 100};
    QTest::newRow("never narrower") << QList<int> {40, 100} << QList<int> {10, 0} << 0
                                    << QList<int> {40, 100};
}

void TestSkin::columnsShareTheRoom()
{
    QFETCH(QList<int>, base);
    QFETCH(QList<int>, wanted);
    QFETCH(int, room);
    QFETCH(QList<int>, widths);
    QCOMPARE(listcolumns::Share(base, wanted, room), widths);
}

QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
