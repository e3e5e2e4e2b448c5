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

QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
