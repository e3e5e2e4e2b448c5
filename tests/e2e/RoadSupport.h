// What every road test through the real reference server needs.
#pragma once

#include "TestSupport.h"
#include "app/CurrentUser.h"
#include "app/PasswordStore.h"

#include <QObject>
#include <QProcess>

#include <memory>

// A test object for which the reference server runs on the test's loopback
// address, with the demo organisation in a new database named database,
// from the first test function to the last. Its users sign in through the
// real login window.
class RoadTest : public QObject {
    Q_OBJECT

protected:
    explicit RoadTest(QString database) : m_database(std::move(database)) { }
    // Runs after the last test function, before the server stops.
    virtual void release() { }

    CurrentUser login(const QString &name, const QString &password);

    QString m_host;

private slots:
    void initTestCase();
    void cleanupTestCase();

private:
    QString m_database;
    QProcess m_server;
    std::unique_ptr<TempWorkDir> m_dir;
    MemoryPasswordStore m_store;
};
