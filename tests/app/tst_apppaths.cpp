// Where the client keeps its files, run from a build tree and installed.
#include "app/AppPaths.h"
#include "app/LoginSettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest/QTest>

// Each row makes some folders under a scratch root, then checks what AppPaths::LayoutFor reports
// for them; the second slot checks that a first LoginSettings write works where the config folder
// does not exist yet.
class TestAppPaths : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void firstSaveMakesConfigDirectory();
};

void TestAppPaths::layout_data()
{
    // Folders made under a scratch root before the layout is worked out.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("installed");
    // Only the build folder holds the skin images, so the executable's folder is build and the
    // layout must not count as installed.
    QTest::newRow("build tree") << QStringList {QStringLiteral("build/Skins/Autopool")} << false;
    QTest::newRow("installed") << QStringList {QStringLiteral("usr/bin"),
                                      QStringLiteral("usr/share/autopool/Skins/Autopool")}
                               << true;
    // The data folder exists beside usr/bin but has no Skins/Autopool, so the portable layout is
    // expected: the skin images, not the data folder alone, decide whether the layout counts as
    // installed.
    QTest::newRow("data folder without images")
        << QStringList {QStringLiteral("usr/bin"), QStringLiteral("usr/share/autopool")} << false;
}

void TestAppPaths::layout()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, installed);
    QTemporaryDir root;
    for (const QString &f : folders)
        QVERIFY(QDir(root.path()).mkpath(f));
    // The executable's folder is usr/bin whenever more than one folder was made, which covers both
    // installed rows and the no-images row; otherwise it is build.
    const QString appDir =
        root.filePath(installed || folders.size() > 1 ? QStringLiteral("usr/bin") : QStringLiteral("build"));
    const QString config = root.filePath(QStringLiteral("home/.config"));
    const QString cache = root.filePath(QStringLiteral("home/.cache"));

    const AppPaths::Layout l =
        AppPaths::LayoutFor(appDir, QStringLiteral("../share/autopool"), config, cache);
    QCOMPARE(l.installed, installed);
    if (installed) {
        QCOMPARE(l.configFile, config + QStringLiteral("/autopool/config.ini"));
        // The expected image folder ends in a slash, so callers can append file names directly.
        QCOMPARE(l.skinImageDir, root.filePath(QStringLiteral("usr/share/autopool/Skins/Autopool/")));
        QCOMPARE(l.offlinePageDirs, QStringList {cache + QStringLiteral("/autopool")});
    } else {
        // As before: the working directory, the executable's directory first.
        QCOMPARE(l.configFile, QStringLiteral("./config.ini"));
        QCOMPARE(l.skinImageDir, QStringLiteral("Skins/Autopool/"));
        // Offline pages are looked up in the executable's folder before the per-user cache.
        QCOMPARE(l.offlinePageDirs, (QStringList {appDir, cache + QStringLiteral("/autopool")}));
    }
}

void TestAppPaths::firstSaveMakesConfigDirectory()
{
    QTemporaryDir home;
    // A fresh temporary folder has no .config/autopool, so the write must create both folders
    // before the read can return anything.
    const QString file = home.filePath(QStringLiteral(".config/autopool/config.ini"));
    MemoryPasswordStore store;
    LoginSettings(store, file)
        .write(QStringLiteral("lisi"), QStringLiteral("pw"), QStringLiteral("10.0.0.1"));
    // A second LoginSettings on the same path reads user and server from the file on disk, not
    // from the writer's state.
    const LoginSettings::Values v = LoginSettings(store, file).read();
    QCOMPARE(v.user, QStringLiteral("lisi"));
    QCOMPARE(v.server, QStringLiteral("10.0.0.1"));
}

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
