#pragma once

#include <json/value.h>

struct ApplicationRecord;

// The record members that every application action sends back: texts as JSON
// strings, the two times as JSON integers of seconds. Each action adds its own
// members (identifier, user, decision) beside them.
void WriteApplicationBlock(const ApplicationRecord &record, Json::Value &members);
