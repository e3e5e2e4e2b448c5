#include "TestSupport.h"

#include "admin/CMsPage.h"
#include "net/RequestWorker.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>

MessageRecorder::MessageRecorder()
{
    MessageBox::setHandler([this](const QString &text, MessageBox::Buttons buttons) {
        m_texts << text;
        if (!m_answers.empty()) {
            const auto a = m_answers.front();
            m_answers.pop_front();
            return a;
        }
        switch (buttons) {
        case MessageBox::Buttons::YesNo: return MessageBox::Answer::Yes;
        case MessageBox::Buttons::SubmitDiscardCancel: return MessageBox::Answer::Cancel;
        default: return MessageBox::Answer::Ok;
        }
    });
    MessageBox::setFileHandler([this](const QString &title, const QString &) {
        m_dialogs << title;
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
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_prints.front());
        m_prints.pop_front();
        return true;
    });
}

MessageRecorder::~MessageRecorder()
{
    MessageBox::setHandler({});
    MessageBox::setFileHandler({});
    MessageBox::setPrintHandler({});
}

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

void clickButton(const QObject *root, const char *name)
{
    auto *b = child<QAbstractButton>(root, name);
    if (!b->isEnabled())
        qFatal("button %s is disabled", name);
    b->click();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void AddCaptionRows(std::initializer_list<CaptionRow> rows)
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("input");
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
    if (!input.isEmpty())
        QCOMPARE(child<QWidget>(root, qPrintable(input))->accessibleName(), caption);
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
    return QTest::qWaitFor([page] { return !page->isReloading(); });
}

void Settle()
{
    for (int i = 0; i < 4; ++i) {
        net::RequestPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}
