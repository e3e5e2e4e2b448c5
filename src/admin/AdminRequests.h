#pragma once

#include "net/ActionClient.h"

#include <json/value.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

// What the administration pages send and read back. "gpsid" is left to the
// action path, which adds it to every body.
namespace adminrequests {

inline constexpr char kFindPublic[] = "findPublic";
inline constexpr char kFindUsers[] = "findManagerall";
inline constexpr char kFindPositions[] = "findpostnameall";
inline constexpr char kAddUser[] = "addUser";
inline constexpr char kUpdateFlows[] = "flowsupdate";
// Newer actions, which older servers do not offer.
inline constexpr char kUpdateUser[] = "updateUser";
inline constexpr char kDisableUser[] = "disableUser";
inline constexpr char kEnableUser[] = "enableUser";
inline constexpr char kResetPassword[] = "resetPassWord";
inline constexpr char kRemoveStep[] = "flowsdelete";
inline constexpr char kUserPageLists[] = "mentType_postName";

inline constexpr int kMaxSteps = 6;
inline constexpr int kMinSteps = 3;

// The names of the findPublic elements of one type, as the list shows them:
// every name goes in at the top, so the last one named comes first. Splitting
// stops at the first empty name; elements of other types are skipped.
QStringList ListedNames(const Json::Value &reply, const std::string &type);

// Why a department or position name cannot be stored, or empty when it can.
// Readers split the lists on "_", so an empty name or one holding "_" would
// hide or break up the names around it.
QString NameProblem(const QString &name, const QString &label);

Json::Value AddNameMembers(const std::string &nameMember, const QString &name, const std::string &markMember);

struct UserForm {
    QString name;
    QString password;
    QString department;
    QString position;
};
Json::Value AddUserMembers(const UserForm &form);
// The user a change names, with the members the change adds.
Json::Value UserMembers(const QString &name, const std::map<std::string, QString> &members = {});

struct UserRow {
    QString name;
    QString poName;
    QString mentName;
    bool disabled = false;
};
// The users of a findManagerall reply in reply order; nothing when the reply
// holds no user list (a refusal, or "result" that is not an array).
std::optional<QList<UserRow>> ReadUsers(const Json::Value &reply);

// One position as findpostnameall lists it; the id as decimal text.
struct PositionEntry {
    QString zid;
    QString poName;
};
QList<PositionEntry> ReadPositions(const Json::Value &result);
// The non-empty names joined by "_", in list order.
QString AllPositionNames(const QList<PositionEntry> &positions);

// The steps a stored chain shows: its names, at least three steps, at most six.
struct Steps {
    int count = kMinSteps;
    QStringList names; // always kMaxSteps texts
};
Steps StepsFromFlows(const QString &flows);

// The chain of the first count steps: each step whose name is a known
// position, as ids for the server and as names for the client.
struct Chain {
    QString ids;
    QString names;
    bool isEmpty() const { return ids.isEmpty(); }
};
Chain BuildChain(const QStringList &stepNames, int count, const QList<PositionEntry> &positions);

// What an add says when no reply came: its own words for a server it cannot
// reach or that answered nothing; the link's for one too slow, broken off or
// refusing, where the name may have been stored.
QString AddFailureText(const net::ActionClient &client, const net::HttpResult &result);

} // namespace adminrequests
