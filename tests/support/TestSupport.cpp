/*
 * Holds the helpers the widget tests share: recording message boxes and file and print dialogs,
 * switching the working directory, finding and clicking widgets, caption tables and tab-order
 * checks. MessageRecorder installs the MessageBox handlers in its constructor and clears them in
 * its destructor. TabWalk and ReadingOrder both name controls by objectName and skip unnamed or
 * qt_ inner parts, which is what lets CheckTabOrder compare their two lists.
 */
#include "TestSupport.h"

#include "admin/CMsPage.h"
#include "net/RequestWorker.h"

#include <QAbstractButton>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPrinter>

#include <algorithm>
#include <cstdlib>

MessageRecorder::MessageRecorder()
{
    MessageBox::setHandler([this](const QString &text, MessageBox::Buttons buttons) {
        m_texts << text;
        m_buttons << buttons;
        // The hook gets the count of boxes including the new one, before the answer is chosen.
        if (m_hook)
            m_hook(int(m_texts.size()));
        if (!m_answers.empty()) {
            const auto a = m_answers.front();
            m_answers.pop_front();
            return a;
        }
        switch (buttons) {
        case MessageBox::Buttons::YesNo: return MessageBox::Answer::Yes;
        case MessageBox::Buttons::SubmitDiscardCancel:
        case MessageBox::Buttons::RetryCancel: return MessageBox::Answer::Cancel;
        default: return MessageBox::Answer::Ok;
        }
    });
    MessageBox::setFileHandler([this](const QString &title, const QString &) {
        m_dialogs << title;
        // Every save dialog's title is recorded even when no path is queued; the dialog then
        // returns an empty path.
        if (m_files.empty())
            return QString();
        const QString path = m_files.front();
        m_files.pop_front();
        return path;
    });
    MessageBox::setPrintHandler([this](QPrinter &printer) {
        m_dialogs << printer.docName();
        if (m_prints.empty())
            return false;
        // The printer is pointed at a PDF file so that the printed output can be read back.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_prints.front());
        m_prints.pop_front();
        return true;
    });
}

MessageRecorder::~MessageRecorder()
{
    // Empty handlers are installed so that MessageBox no longer calls into this object once it is
    // gone.
    MessageBox::setHandler({});
    MessageBox::setFileHandler({});
    MessageBox::setPrintHandler({});
}

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath())
{
    // m_previous was taken before the switch; the destructor goes back to it.
    QDir::setCurrent(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

void clickButton(const QObject *root, const char *name)
{
    auto *b = child<QAbstractButton>(root, name);
    // qFatal aborts the whole run, so a click on a disabled button can never pass unnoticed.
    if (!b->isEnabled())
        qFatal("button %s is disabled", name);
    b->click();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void AddCaptionRows(std::initializer_list<CaptionRow> rows)
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("input");
    // Each row is named after its label; label and input are Latin-1 object names, and caption is
    // UTF-8 text.
    for (const CaptionRow &row : rows)
        QTest::newRow(row.label) << QString::fromLatin1(row.label) << QString::fromUtf8(row.caption)
                                 << QString::fromLatin1(row.input);
}

void CheckCaptionRow(const QWidget *root)
{
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(QString, input);
    QCOMPARE(child<QWidget>(root, qPrintable(label))->property("text").toString(), caption);
    // A row without an input has an empty input column and skips the accessible-name check.
    if (!input.isEmpty())
        QCOMPARE(child<QWidget>(root, qPrintable(input))->accessibleName(), caption);
}

void CommitText(QLineEdit *field, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // The commit event inserts the text the way an input method does, rather than through setText.
    QApplication::sendEvent(field, &commit);
}

namespace {

bool IsPart(const QWidget *w)
{
    // Unnamed widgets and Qt's own qt_ children count as parts of the control that contains them.
    return w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"));
}

// The control a focused widget belongs to.
const QWidget *ControlOf(const QWidget *w)
{
    while (w && IsPart(w))
        w = w->parentWidget();
    return w;
}

} // namespace

QStringList TabWalk(QWidget *first, const QWidget *root)
{
    QStringList names;
    // Focus starts at first and Tab is pressed up to 100 times; the walk ends when focus leaves
    // root, comes back to the first name, or the steps run out.
    first->setFocus(Qt::TabFocusReason);
    for (int step = 0; step < 100; ++step) {
        const QWidget *now = ControlOf(QApplication::focusWidget());
        if (!now || (root != now && !root->isAncestorOf(now)))
            break;
        // A date edit takes Tab from one of its sections to the next first.
        if (names.isEmpty() || now->objectName() != names.last()) {
            // Reaching the first control again means Tab has gone round once.
            if (!names.isEmpty() && now->objectName() == names.first())
                break;
            names << now->objectName();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return names;
}

QStringList ReadingOrder(const QWidget *root)
{
    struct Place {
        QRect at;
        QString name;
    };
    std::vector<Place> places;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        // Only named controls that are visible under root, enabled and take Tab focus are counted.
        if (IsPart(w) || !w->isVisibleTo(root) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        places.push_back({QRect(w->mapTo(root, QPoint(0, 0)), w->size()), w->objectName()});
    }
    // Rows from the top down: a control whose top lies within half the
    // height of a row's first control belongs to that row.
    std::stable_sort(
        places.begin(), places.end(), [](const Place &a, const Place &b) { return a.at.top() < b.at.top(); });
    auto rowStart = places.begin();
    for (auto it = places.begin(); it != places.end(); ++it) {
        // Example: for a row starting at top 100 with height 20, a control at top 109 joins it (18
        // < 20), but one at top 110 (20 >= 20) starts the next row, and the closed row is sorted
        // left to right.
        if ((it->at.top() - rowStart->at.top()) * 2 >= rowStart->at.height()) {
            std::stable_sort(
                rowStart, it, [](const Place &a, const Place &b) { return a.at.left() < b.at.left(); });
            rowStart = it;
        }
    }
    // The last row is never closed inside the loop, so it is sorted here; with no places, rowStart
    // equals end and nothing happens.
    std::stable_sort(
        rowStart, places.end(), [](const Place &a, const Place &b) { return a.at.left() < b.at.left(); });
    QStringList names;
    for (const Place &p : places)
        names << p.name;
    return names;
}

void CheckTabOrder(QWidget *window)
{
    window->activateWindow();
    // Tab moves focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QStringList order = ReadingOrder(window);
    // With fewer than two controls a walk would prove nothing.
    QVERIFY(order.size() > 1);
    // Joined, so that a failure shows both orders.
    const QStringList walk = TabWalk(child<QWidget>(window, qPrintable(order.first())), window);
    QCOMPARE(walk.join(QLatin1Char(' ')), order.join(QLatin1Char(' ')));
}

void TypeLogin(const QWidget *login, const QString &host, const QString &name, const QString &password)
{
    child<QLineEdit>(login, "IDC_EDT_LG_IP")->setText(host);
    child<QLineEdit>(login, "IDC_EDT_LG_USER")->setText(name);
    child<QLineEdit>(login, "IDC_EDT_LG_PASSWD")->setText(password);
}

bool ReloadPage(CMsPage *page)
{
    page->Reload();
    // qWaitFor runs the event loop until reloading ends or its default timeout passes.
    return QTest::qWaitFor([page] { return !page->isReloading(); });
}

void Settle()
{
    // Four rounds cover results that send further requests: waitForDone lets running requests end,
    // and processEvents applies their results, which may start more.
    for (int i = 0; i < 4; ++i) {
        net::RequestPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}
