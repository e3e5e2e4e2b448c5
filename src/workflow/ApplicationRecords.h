#pragma once

#include "ApplicationRecord.h"

#include <json/value.h>

#include <QList>
#include <QStringList>

#include <string>

// The records of one list load, in the order the server sent them. Shared
// implicitly, so a load hands its batch to the window without a deep copy.
using ApplicationList = QList<ApplicationRecord>;

// One application object of the server. Integers by the integer rule, texts
// as strings, the two times from strings of milliseconds; a member of the
// wrong JSON type reads as 0 or empty text.
ApplicationRecord ReadApplicationRecord(const Json::Value &object);

// The records of an already parsed array; elements that are not objects with
// members are skipped. Equal texts of different records share one copy.
// Anything but an array yields no record.
ApplicationList ReadApplicationRecords(const Json::Value &array);

// The same records, their texts copied afresh; call it once the parsed reply
// they were read from is freed, so that a long list keeps little memory
// (the reply's freed space is handed back to the system). Equal texts stay
// shared. Off the UI thread: it takes milliseconds for thousands of records.
ApplicationList CompactApplicationRecords(ApplicationList records);

// Replaces records with those of the JSON text. Empty text changes nothing;
// text that is not JSON changes nothing and yields the message to show.
// Returns the messages to show, in order (worker threads show none).
QStringList ParseApplicationRecords(const std::string &text, ApplicationList &records);
