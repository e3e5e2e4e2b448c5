#pragma once
// Reading an action body member by member; what is wrong in it is refused.
#include "util/Refusal.h"

#include <json/json.h>

#include <string>

namespace autopool {

class Body {
public:
    explicit Body(const Json::Value &root) : root_(root) { }

    bool has(const char *name) const;
    // A member that must be a 32-bit integer.
    int integer(const char *name) const;
    // A member that must be a string of valid UTF-8.
    std::string text(const char *name) const;
    const Json::Value &member(const char *name) const { return root_[name]; }
    const Json::Value &root() const { return root_; }

private:
    const Json::Value &root_;
};

// Text checks that end in a refusal naming the field as the user knows it.
// Names: trimmed, not empty, no "_" (lists are joined by it), no control characters.
std::string checkName(const std::string &raw, const std::string &label, std::size_t maxChars);
// Free text: control characters other than line breaks and tabs refused.
void checkFreeText(const std::string &value, const std::string &label, std::size_t maxChars);

// {"backState": true, "result": result}
Json::Value success(Json::Value result);
std::string writeJson(const Json::Value &value);
// Parses a request body; malformed JSON or a non-object is a 400 refusal.
Json::Value parseBody(const std::string &text);

} // namespace autopool
