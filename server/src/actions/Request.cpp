/*
 * Turns a request's raw text into a checked JSON object and reads typed members out of it,
 * refusing with a 400 or a user-facing refusal at the first fault. parseBody runs first; a Body
 * then wraps the object it returns, and handlers call integer and text on it. checkName and
 * checkFreeText check text the user typed. success and writeJson build the compact reply text.
 */
#include "actions/Request.h"

#include <algorithm>

#include "util/Text.h"

#include <memory>
#include <sstream>

namespace autopool {

bool Body::has(const char *name) const
{
    return root_.isMember(name);
}

int Body::integer(const char *name) const
{
    if (!root_.isMember(name))
        badRequest(std::string("缺少成员 ") + name);
    const Json::Value &v = root_[name];
    // isInt also fails for numbers outside the 32-bit range, such as 3000000000, so asInt below is
    // only reached with a value that fits.
    if (!v.isInt() || v.isBool())
        badRequest(std::string("成员 ") + name + " 应为整数");
    // JsonCpp's isInt also accepts doubles with an integral value; insist on an integer token.
    if (v.type() == Json::realValue)
        badRequest(std::string("成员 ") + name + " 应为整数");
    return v.asInt();
}

std::string Body::text(const char *name) const
{
    if (!root_.isMember(name))
        badRequest(std::string("缺少成员 ") + name);
    const Json::Value &v = root_[name];
    if (!v.isString())
        badRequest(std::string("成员 ") + name + " 应为字符串");
    std::string s = v.asString();
    if (!isValidUtf8(s))
        badRequest(std::string("成员 ") + name + " 不是有效的 UTF-8 文本");
    return s;
}

std::string checkName(const std::string &raw, const std::string &label, std::size_t maxChars)
{
    // The checks below apply to the trimmed text, so a name of only spaces counts as empty, and
    // surrounding spaces do not count towards the length.
    std::string name = trim(raw);
    if (name.empty())
        refuse(label + "不能为空");
    if (name.find('_') != std::string::npos)
        refuse(label + "不能包含下划线“_”");
    if (hasControlChars(name))
        refuse(label + "含有不可见字符");
    // utf8Length counts characters, not bytes: with maxChars 40, a name of 40 Chinese characters
    // (120 bytes) passes.
    if (utf8Length(name) > maxChars)
        refuse(label + "过长（最多 " + std::to_string(maxChars) + " 个字）");
    return name;
}

void checkFreeText(const std::string &value, const std::string &label, std::size_t maxChars)
{
    // Bytes 0x80 and above are parts of multibyte characters and pass. Only C0 controls other than
    // newline, carriage return and tab are refused, along with DEL (0x7F).
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F)
            refuse(label + "含有不可见字符");
    }
    if (utf8Length(value) > maxChars)
        refuse(label + "过长（最多 " + std::to_string(maxChars) + " 个字）");
}

Json::Value success(Json::Value result)
{
    Json::Value v(Json::objectValue);
    v["backState"] = true;
    v["result"] = std::move(result);
    return v;
}

std::string writeJson(const Json::Value &value)
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return Json::writeString(builder, value);
}

namespace {
// The reader's stack limit bounds the depth of this walk.
bool holdsNul(const Json::Value &v)
{
    if (v.isString()) {
        const char *begin = nullptr;
        const char *end = nullptr;
        return v.getString(&begin, &end) && std::find(begin, end, '\0') != end;
    }
    if (v.isObject() || v.isArray())
        for (const auto &child : v)
            if (holdsNul(child))
                return true;
    return false;
}
} // namespace

Json::Value parseBody(const std::string &text)
{
    // The reader allows comments but keeps none. It stops at 64 levels of nesting and refuses
    // trailing text after the value and repeated keys.
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        b["allowComments"] = true;
        b["collectComments"] = false;
        b["stackLimit"] = 64;
        b["failIfExtra"] = true;
        b["rejectDupKeys"] = true;
        return b;
    }();
    // The raw text is checked before parsing, so invalid bytes get their own refusal rather than a
    // parse error.
    if (!isValidUtf8(text))
        badRequest("请求内容不是有效的 UTF-8 文本");
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception &) {
        parsed = false; // nesting deeper than the stack limit
    }
    if (!parsed)
        badRequest("请求内容不是有效的 JSON");
    if (!root.isObject())
        badRequest("请求内容应为 JSON 对象");
    // "\u0000" is valid JSON but no text of ours holds it, and PostgreSQL
    // cannot store it: refused here, alike on every engine.
    if (holdsNul(root))
        badRequest("请求内容含有空字符");
    return root;
}

} // namespace autopool
