#pragma once

#include "app/MessageBox.h"

class CMsPage;

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>

#include <deque>
#include <functional>
#include <initializer_list>

// Records every message box and answers it, instead of showing it.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    Q_DISABLE_COPY_MOVE(MessageRecorder)

    // Answers for the next boxes, in order; afterwards Ok (or Yes), and
    // Cancel to a question about changes not yet submitted or an offer to retry.
    void answer(MessageBox::Answer a) { m_answers.push_back(a); }
    // The path the next save dialogs return, in order; afterwards cancelled.
    void answerFile(const QString &path) { m_files.push_back(path); }
    // The next print dialog prints into this PDF file; afterwards cancelled.
    void answerPrint(const QString &pdfPath) { m_prints.push_back(pdfPath); }
    // Titles of the save dialogs and document names of the print dialogs.
    const QStringList &dialogs() const { return m_dialogs; }
    const QStringList &texts() const { return m_texts; }
    // The buttons each box had, in the order of texts().
    const QList<MessageBox::Buttons> &buttons() const { return m_buttons; }
    // Runs before each box is answered, with the box's number from 1.
    void onEachBox(std::function<void(int)> hook) { m_hook = std::move(hook); }
    QString last() const { return m_texts.isEmpty() ? QString() : m_texts.last(); }
    void clear() { m_texts.clear(); }

private:
    QStringList m_texts;
    QList<MessageBox::Buttons> m_buttons;
    std::function<void(int)> m_hook;
    std::deque<MessageBox::Answer> m_answers;
    std::deque<QString> m_files;
    std::deque<QString> m_prints;
    QStringList m_dialogs;
};

// Runs a test inside its own temporary working directory.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    Q_DISABLE_COPY_MOVE(TempWorkDir)
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// A child widget by objectName; fails loudly when it is missing.
template <typename T> T *child(const QObject *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("widget %s of the expected type is missing under %s", name, qPrintable(root->objectName()));
    return w;
}

// Clicks an enabled button by objectName; fails loudly if it is disabled.
void clickButton(const QObject *root, const char *name);

// The visible input a screen reader announces as caption; fails loudly if
// there is none.
template <typename T> T *Input(const QWidget *root, const QString &caption)
{
    for (T *w : root->findChildren<T *>())
        if (w->accessibleName() == caption && w->isVisible())
            return w;
    qFatal("no visible input named %s", qPrintable(caption));
}

// One row of a caption table: the widget named label shows caption (a
// label's or a button's text), and the input named input, if any, is
// announced by it.
struct CaptionRow {
    const char *label;
    const char *caption;
    const char *input = nullptr;
};
// Adds the columns and a row per entry, named after its label.
void AddCaptionRows(std::initializer_list<CaptionRow> rows);
// Checks the current row of AddCaptionRows on root.
void CheckCaptionRow(const QWidget *root);

// Types host, name and password into the login window.
// Chinese comes from an input method: text committed into the field.
void CommitText(QLineEdit *field, const QString &text);

void TypeLogin(const QWidget *login, const QString &host, const QString &name, const QString &password);

// The controls under root that Tab reaches, in the order it reaches them,
// from first on. Named by objectName; an inner part of a control (a spin
// box's edit) stands for the control, and a control Tab walks through in
// steps (a date edit's sections) is named once.
QStringList TabWalk(QWidget *first, const QWidget *root);
// The controls under root that take focus from Tab, in reading order: top
// to bottom, and left to right along a row.
QStringList ReadingOrder(const QWidget *root);
// Activates window and checks that Tab walks its controls in reading order,
// from the first of them round to it again.
void CheckTabOrder(QWidget *window);

// Reloads an administration page and waits until it is done; false if it
// is still reloading after a while.
bool ReloadPage(CMsPage *page);

// Lets every request in flight finish and its result be applied, also the
// requests those results send in turn.
void Settle();

// Reads a file whole, as bytes.
QByteArray readFile(const QString &path);

// QTEST_MAIN for tests whose windows may hold a web view, which needs shared
// OpenGL contexts before the application object exists.
#define AUTOPOOL_GUI_TEST_MAIN(TestObject)                                                                   \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
