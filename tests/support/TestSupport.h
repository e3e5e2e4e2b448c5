#pragma once

#include "app/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>

#include <deque>

// Records every message box and answers it, instead of showing it.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    Q_DISABLE_COPY_MOVE(MessageRecorder)

    // Answers for the next boxes, in order; afterwards Ok (or Yes).
    void answer(MessageBox::Answer a) { m_answers.push_back(a); }
    // The path the next save dialogs return, in order; afterwards cancelled.
    void answerFile(const QString &path) { m_files.push_back(path); }
    // The next print dialog prints into this PDF file; afterwards cancelled.
    void answerPrint(const QString &pdfPath) { m_prints.push_back(pdfPath); }
    // Titles of the save dialogs and document names of the print dialogs.
    const QStringList &dialogs() const { return m_dialogs; }
    const QStringList &texts() const { return m_texts; }
    QString last() const { return m_texts.isEmpty() ? QString() : m_texts.last(); }
    void clear() { m_texts.clear(); }

private:
    QStringList m_texts;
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
