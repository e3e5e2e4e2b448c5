// The store chosen after start-up: calls made before the choice wait and are
// handed on in order; after it they go straight through.
#include "app/PasswordStore.h"

#include <QtTest/QTest>

// Checks DeferredPasswordStore, which holds calls until choose hands it a store or nullptr.
class TestPasswordStore : public QObject {
    Q_OBJECT

private slots:
    void callsWaitForTheChoiceInOrder();
    void nothingChosenRemembersNothing();
    void afterTheChoiceCallsGoStraightThrough();
    void looksForAStoreAtTheFirstCallOnly();
};

void TestPasswordStore::callsWaitForTheChoiceInOrder()
{
    DeferredPasswordStore deferred;
    QStringList log;
    deferred.store(QStringLiteral("zhao@h"), QStringLiteral("pw1"),
        [&](bool ok) { log << QStringLiteral("stored %1").arg(ok); });
    deferred.load(QStringLiteral("zhao@h"), [&](const QString &pwd) {
        log << QStringLiteral("loaded ") + pwd;
        // Asked from an answer while others still wait: it goes behind them.
        deferred.store(QStringLiteral("li@h"), QStringLiteral("pw2"),
            [&](bool ok) { log << QStringLiteral("stored again %1").arg(ok); });
    });
    // The forget is queued between the two loads, so the second load finds nothing.
    deferred.forget(QStringLiteral("zhao@h"));
    deferred.load(
        QStringLiteral("zhao@h"), [&](const QString &pwd) { log << QStringLiteral("loaded ") + pwd; });
    QVERIFY(!deferred.chosen());
    QVERIFY(log.isEmpty());

    auto memory = std::make_unique<MemoryPasswordStore>();
    // A raw pointer is kept so the store can still be inspected after its ownership moves into
    // deferred.
    const MemoryPasswordStore *kept = memory.get();
    deferred.choose(std::move(memory));
    QVERIFY(deferred.chosen());
    // Trace: zhao is stored, then loaded as pw1, then forgotten and loaded as empty; the store
    // asked from inside the first load runs last, after the calls already waiting.
    QCOMPARE(log,
        QStringList({QStringLiteral("stored 1"), QStringLiteral("loaded pw1"), QStringLiteral("loaded "),
            QStringLiteral("stored again 1")}));
    // Only li@h is left, because zhao was forgotten before the last store ran.
    QCOMPARE(kept->items().size(), size_t(1));
    QCOMPARE(kept->items().at(QStringLiteral("li@h")), QStringLiteral("pw2"));
}

void TestPasswordStore::nothingChosenRemembersNothing()
{
    DeferredPasswordStore deferred;
    QStringList log;
    deferred.store(QStringLiteral("a@h"), QStringLiteral("pw"), [&](bool ok) { log << QString::number(ok); });
    // With no store chosen, the waiting store answers false and later loads answer an empty
    // password.
    deferred.choose(nullptr);
    deferred.load(QStringLiteral("a@h"), [&](const QString &pwd) { log << QStringLiteral("loaded ") + pwd; });
    QCOMPARE(log, QStringList({QStringLiteral("0"), QStringLiteral("loaded ")}));
}

void TestPasswordStore::afterTheChoiceCallsGoStraightThrough()
{
    DeferredPasswordStore deferred;
    auto memory = std::make_unique<MemoryPasswordStore>();
    memory->store(QStringLiteral("a@h"), QStringLiteral("pw"), [](bool) {});
    deferred.choose(std::move(memory));
    // A second choice changes nothing.
    deferred.choose(nullptr);
    QString got;
    deferred.load(QStringLiteral("a@h"), [&](const QString &pwd) { got = pwd; });
    QCOMPARE(got, QStringLiteral("pw"));
}

void TestPasswordStore::looksForAStoreAtTheFirstCallOnly()
{
    // Overrides the firstNeeded hook only to count how often it is called.
    struct Looking final : DeferredPasswordStore {
        int looked = 0;
        void firstNeeded() override { ++looked; }
    };
    Looking deferred;
    QCOMPARE(deferred.looked, 0);
    deferred.forget(QStringLiteral("a@h"));
    deferred.load(QStringLiteral("a@h"), [](const QString &) {});
    // Two calls are made before the choice, but the hook is called only once.
    QCOMPARE(deferred.looked, 1);

    Looking chosenFirst;
    // When the choice comes before any call, the hook is never called.
    chosenFirst.choose(nullptr);
    chosenFirst.forget(QStringLiteral("a@h"));
    QCOMPARE(chosenFirst.looked, 0);
}

QTEST_GUILESS_MAIN(TestPasswordStore)
#include "tst_passwordstore.moc"
