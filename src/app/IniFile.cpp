/*
 * Keeps an INI file in memory as a list of lines, so lines it never touches keep their text and
 * order through a save. load reads the file, converts it from GBK when the bytes are not valid
 * UTF-8, and splits it into lines. findKey finds a key and the place to insert one, for value,
 * contains, setValue and remove. save writes every line back with CRLF endings through QSaveFile.
 */
#include "IniFile.h"

#include "net/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    load();
}

bool IniFile::load()
{
    // Cleared first, so a file that cannot be opened leaves an empty list.
    m_lines.clear();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    std::string bytes = f.readAll().toStdString();
    // Older clients wrote the file in GBK.
    if (!net::IsValidUtf8(bytes))
        bytes = net::GbkToUtf8(bytes);
    QString text = QString::fromStdString(bytes);
    // CRs are removed before splitting; the empty last piece left by a final newline is dropped,
    // so "a\r\nb\r\n" gives ["a", "b"].
    text.remove(QLatin1Char('\r'));
    m_lines = text.split(QLatin1Char('\n'));
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    return true;
}

bool IniFile::save() const
{
    // The first save may be the first file in its directory (~/.config/autopool).
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray out;
    for (const QString &line : m_lines)
        out += line.toUtf8() + "\r\n";
    f.write(out);
    // QSaveFile replaces the old file only when commit succeeds, so a failed write leaves the
    // previous file as it was.
    return f.commit();
}

namespace {

bool isSection(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

} // namespace

int IniFile::findKey(const QString &section, const QString &key, int *sectionEnd) const
{
    bool inSection = false;
    *sectionEnd = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        QString name;
        if (isSection(m_lines[i], &name)) {
            // The next header after the wanted section ends the search, and only the first section
            // with that name is searched.
            if (inSection)
                return -1;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                *sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        // Example: [A] at 0, k=1 at 1, a blank line at 2 and [B] at 3 give sectionEnd 2, so a new
        // key lands right after k=1 and before the blank line.
        if (!m_lines[i].trimmed().isEmpty())
            *sectionEnd = i + 1;
        const qsizetype eq = m_lines[i].indexOf(QLatin1Char('='));
        // eq > 0 skips lines that start with "="; keys are trimmed and compared without regard to
        // letter case.
        if (eq > 0 && m_lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::value(const QString &section, const QString &key) const
{
    int end = 0;
    const int at = findKey(section, key, &end);
    if (at < 0)
        return {};
    // Everything after the first "=", untrimmed; a missing key gives an empty string.
    return m_lines[at].mid(m_lines[at].indexOf(QLatin1Char('=')) + 1);
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    int end = 0;
    return findKey(section, key, &end) >= 0;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    int end = 0;
    const int at = findKey(section, key, &end);
    const QString line = key + QLatin1Char('=') + value;
    if (at >= 0) {
        m_lines[at] = line;
    } else if (end >= 0) {
        m_lines.insert(end, line);
    } else {
        // A missing section is appended with the key at the end of the file.
        m_lines << QLatin1Char('[') + section + QLatin1Char(']') << line;
    }
}

void IniFile::remove(const QString &section, const QString &key)
{
    int end = 0;
    const int at = findKey(section, key, &end);
    // A missing key changes nothing, and the section header stays even when its last key is
    // removed.
    if (at >= 0)
        m_lines.removeAt(at);
}
