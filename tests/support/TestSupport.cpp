#include "TestSupport.h"

#include <QAbstractButton>
#include <QFile>

MessageRecorder::MessageRecorder()
{
    MessageBox::setHandler([this](const QString &text, MessageBox::Buttons buttons) {
        m_texts << text;
        if (!m_answers.empty()) {
            const auto a = m_answers.front();
            m_answers.pop_front();
            return a;
        }
        return buttons == MessageBox::Buttons::YesNo ? MessageBox::Answer::Yes : MessageBox::Answer::Ok;
    });
}

MessageRecorder::~MessageRecorder()
{
    MessageBox::setHandler({});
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
