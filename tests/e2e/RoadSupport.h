// What every road test through the real reference server needs.
#pragma once

#include "TestSupport.h"
#include "app/CurrentUser.h"
#include "app/PasswordStore.h"

#include <QDateTime>
#include <QObject>
#include <QProcess>

#include <memory>

class CMyListMenuWnd;
class QComboBox;

// A test object for which the reference server runs on the test's loopback
// address, in a new database named database (with the demo organisation
// unless serverOptions says otherwise), from the first test function to the
// last. Its users sign in through the real login window.
class RoadTest : public QObject {
    Q_OBJECT

protected:
    explicit RoadTest(QString database) : m_database(std::move(database)) { }
    // Runs after the last test function, before the server stops.
    virtual void release() { }
    // The server's options besides its address, port and database.
    virtual QStringList serverOptions();
    // A file in the test's own folder, removed after the last test function.
    QString workFile(const QString &name) const;

    CurrentUser login(const QString &name, const QString &password);
    // All the server has written since it started (with --verbose: each request).
    QByteArray serverOutput();

    QString m_host;

private slots:
    void initTestCase();
    void cleanupTestCase();

private:
    QString m_database;
    QProcess m_server;
    QByteArray m_serverOutput;
    std::unique_ptr<TempWorkDir> m_dir;
    MemoryPasswordStore m_store;
};

// Steps of the workflow through the client's real lists and forms.
namespace road {

// The real server may take its time to fill a form.
inline constexpr int kFormGuardMs = 15000;

// The state shown for the application of this cause; empty while not listed.
QString StateOf(const CMyListMenuWnd &page, const QString &cause);
bool WaitForRow(const CMyListMenuWnd &page, const QString &cause);
// Double-clicks the application's row, as a real mouse does it.
void OpenRow(CMyListMenuWnd &page, const QString &cause);
// Fills and submits the application form for a trip of hours from start
// (by default from the form's own times, three hours longer); true once the
// applicant's list shows the application.
bool SubmitApplication(
    const CurrentUser &applicant, const QString &cause, const QDateTime &start = {}, int hours = 3);

// The first column of a settings page's list.
QStringList Column0(QWidget *page);
// Presses the visible button captioned caption, as a screen reader user would.
void Press(QWidget *page, const QString &caption);
void Choose(QComboBox *list, const QString &text);

} // namespace road
