#pragma once

#include <QString>
#include <QStringList>

// A Windows-style INI file: [sections] and key=value lines. Values are kept
// exactly as written, spaces included; lines it does not change survive.
class IniFile {
public:
    explicit IniFile(QString path);

    QString value(const QString &section, const QString &key) const;
    void setValue(const QString &section, const QString &key, const QString &value);
    void remove(const QString &section, const QString &key);
    bool contains(const QString &section, const QString &key) const;

    bool load();
    bool save() const;

private:
    int findKey(const QString &section, const QString &key, int *sectionEnd) const;

    QString m_path;
    QStringList m_lines;
};
