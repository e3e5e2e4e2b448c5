/*
 * Turns raw server replies into values for the UI: the reference lists of a "findPublic" reply,
 * and the text shown after an add. Failures are not shown here; their boxes are appended to
 * messages for the caller to show.
 */
#include "ReferenceLists.h"

#include "net/ActionClient.h"
#include "net/JsonRead.h"

namespace json = net::json;

ReferenceLists ParseReferenceLists(const std::string &reply, QStringList &messages)
{
    ReferenceLists lists;
    // An empty reply means the fetch failed: FetchFailedFull is recorded and every slot stays
    // empty.
    if (reply.empty()) {
        messages << net::msg::FetchFailedFull;
        return lists;
    }
    Json::Value root;
    if (!json::Parse(reply, root)) {
        messages << net::msg::BadFormat;
        return lists;
    }
    // Anything but an array (an object included) holds no element.
    const unsigned count = root.isArray() ? root.size() : 0;
    for (unsigned i = 0; i < count; ++i) {
        const Json::Value &element = json::Element(root, i);
        // Elements without members and elements of an unknown type are skipped, so the rest of the
        // reply still fills its slots.
        if (!json::HasMembers(element))
            continue;
        const std::string type = json::Text(element, "type");
        const QString name = QString::fromStdString(json::Text(element, "name"));
        // A later element of the same type replaces the earlier one.
        if (type == "mentType")
            lists.mentType = name;
        else if (type == "postName")
            lists.postName = name;
        else if (type == "carType")
            lists.carType = name;
        else if (type == "destination")
            lists.destination = name;
    }
    return lists;
}

QString AddReplyText(const std::string &reply, QStringList &messages)
{
    if (reply.empty()) {
        messages << net::msg::FetchFailedFull;
        return {};
    }
    Json::Value root;
    if (!json::Parse(reply, root)) {
        messages << net::msg::BadFormat;
        return {};
    }
    // A true backState wins over any result text.
    if (json::Truth(root, "backState"))
        return QStringLiteral("添加成功");
    return QString::fromStdString(json::Text(root, "result"));
}
