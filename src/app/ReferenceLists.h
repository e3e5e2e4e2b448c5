#pragma once

#include <QString>
#include <QStringList>

#include <string>

// The reference lists of one "findPublic" reply. Each slot holds the names of
// one list joined by "_"; an empty slot holds no names.
struct ReferenceLists {
    QString mentType; // departments
    QString postName; // positions
    QString carType; // car types
    QString destination; // destinations
};

// Reads a "findPublic" reply (a bare array of {"type", "name"}). Runs on a
// worker, so the boxes it would show are appended to messages instead; on an
// empty or unreadable reply all slots stay empty.
ReferenceLists ParseReferenceLists(const std::string &reply, QStringList &messages);

// The text an administration page shows after an add action: "添加成功", the
// server's "result", or empty when the reply was missing or unreadable (the
// box for that is appended to messages).
QString AddReplyText(const std::string &reply, QStringList &messages);
