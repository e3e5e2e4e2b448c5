// The note that goes by itself: shown over the bottom of its window, as
// plain text, one per window, and put away by a click.
#include "app/Toast.h"

#include <QtTest/QTest>

#include <QVBoxLayout>

class TestToast : public QObject {
    Q_OBJECT

private slots:
    void showsOverItsWindowAndIsReused();
};

void TestToast::showsOverItsWindowAndIsReused()
{
    QWidget window;
    window.resize(800, 600);
    auto *inner = new QWidget(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(inner);
    window.show();
    QWidget other;
    other.show();
    QVERIFY(!Toast::of(inner));

    // Shown from any widget of the window, over the window's bottom middle.
    Toast *toast = Toast::show(inner, QStringLiteral("<b>申请已提交</b>"));
    QVERIFY(toast);
    QCOMPARE(toast->parentWidget(), &window);
    QCOMPARE(toast->objectName(), QStringLiteral("IDC_STA_TOAST"));
    QCOMPARE(toast->textFormat(), Qt::PlainText);
    QCOMPARE(toast->text(), QStringLiteral("<b>申请已提交</b>"));
    QVERIFY(toast->isVisible());
    QVERIFY(toast->isCounting());
    QCOMPARE(toast->focusPolicy(), Qt::NoFocus);
    QCOMPARE(toast->geometry().center().x(), window.rect().center().x());
    QVERIFY(toast->geometry().bottom() < window.height());
    QVERIFY(toast->geometry().top() > window.height() / 2);

    // The next note takes its place; another window has its own.
    QCOMPARE(Toast::show(&window, QStringLiteral("已登记还车")), toast);
    QCOMPARE(toast->text(), QStringLiteral("已登记还车"));
    QCOMPARE(window.findChildren<Toast *>().size(), 1);
    QVERIFY(Toast::show(&other, QStringLiteral("别处")) != toast);

    // It follows the window's size, and a click puts it away.
    window.resize(1000, 700);
    QTRY_COMPARE(toast->geometry().center().x(), window.rect().center().x());
    QTest::mouseClick(toast, Qt::LeftButton);
    QVERIFY(!toast->isVisible());
    QVERIFY(!toast->isCounting());
}

QTEST_MAIN(TestToast)
#include "tst_toast.moc"
