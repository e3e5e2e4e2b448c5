/*
 * Installs the qtbase Qt translation for one system locale per row and checks the captions a fresh
 * QDialogButtonBox then shows. Simplified Chinese is expected for zh_CN, traditional for zh_TW,
 * and simplified for every other row, including zh_SG, English, German and C. After each install
 * the default QLocale must report Chinese as well.
 */
#include "app/Translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

// Standard buttons speak Chinese whatever the system's language is; a Chinese
// system keeps its own script.
class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    void standardButtons_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("simplified") << "zh_CN"
                                    << "确定"
                                    << "取消";
        QTest::newRow("traditional") << "zh_TW"
                                     << "確定"
                                     << "取消";
        QTest::newRow("chinese without a catalogue") << "zh_SG"
                                                     << "确定"
                                                     << "取消";
        QTest::newRow("english") << "en_US"
                                 << "确定"
                                 << "取消";
        QTest::newRow("german") << "de_DE"
                                << "确定"
                                << "取消";
        QTest::newRow("plain C") << "C"
                                 << "确定"
                                 << "取消";
    }

    void standardButtons()
    {
        QFETCH(QString, system);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        // The install has to succeed before the box is built, so the box's captions come from the
        // translation installed for this row.
        QVERIFY(app::InstallQtTranslation(QStringLiteral("qtbase"), QLocale(system)));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), ok);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), cancel);
        // Even the en_US, de_DE and C rows must leave the default locale's language Chinese.
        QCOMPARE(QLocale().language(), QLocale::Chinese);
    }
};

int main(int argc, char *argv[])
{
    // A QApplication has to exist before any widget, so it is created before the test object runs.
    QApplication app(argc, argv);
    TestTranslations tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_translations.moc"
