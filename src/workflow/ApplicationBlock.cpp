/*
 * Fills a JSON object with the application record's shared members, each under its record field's
 * name.
 */
#include "ApplicationBlock.h"

#include "ApplicationRecord.h"

void WriteApplicationBlock(const ApplicationRecord &record, Json::Value &members)
{
    // Texts go out as UTF-8, through QString::toStdString.
    const auto text = [](const QString &s) { return Json::Value(s.toStdString()); };
    members["appUser"] = text(record.appUser);
    members["appDate"] = text(record.appDate);
    members["appCause"] = text(record.appCause);
    members["appdisMentName"] = text(record.appdisMentName);
    members["appcarTypeName"] = text(record.appcarTypeName);
    members["appdestinationName"] = text(record.appdestinationName);
    // Both times are cast to Json::Int before they are stored.
    members["appstartDate"] = Json::Value(static_cast<Json::Int>(record.appstartDate));
    members["appendDate"] = Json::Value(static_cast<Json::Int>(record.appendDate));
    members["appAccomUser"] = text(record.appAccomUser);
    members["appotherDesc"] = text(record.appotherDesc);
}
