/*
 * Serialises a jsoncpp value into the styled layout, using one Writer object per document.
 * writeValue walks the tree and appends to m_doc. Objects always go one member per line, while
 * writeArray asks isMultiline whether an array fits on a single line. isMultiline renders each
 * child into m_childValues by switching pushValue to collect instead of append. Those collected
 * texts are then reused for either layout, so no child is rendered twice.
 */
#include "StyledJson.h"

#include <json/writer.h>

#include <vector>

namespace net {

namespace {

constexpr size_t kRightMargin = 74;
constexpr size_t kIndentSize = 3;

std::string quoted(const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

class Writer {
public:
    std::string write(const Json::Value &root)
    {
        writeValue(root);
        m_doc += '\n';
        // Moving out leaves m_doc unspecified, so a Writer serves one document only.
        return std::move(m_doc);
    }

private:
    void pushValue(const std::string &v)
    {
        // While isMultiline measures an array, scalar children are captured as separate texts
        // rather than written.
        if (m_addChildValues)
            m_childValues.push_back(v);
        else
            m_doc += v;
    }

    void writeIndent()
    {
        if (!m_doc.empty()) {
            const char last = m_doc.back();
            // A trailing space means the text follows " : ", so an opening bracket or brace stays
            // on the key's line.
            if (last == ' ')
                return;
            if (last != '\n')
                m_doc += '\n';
        }
        m_doc += m_indent;
    }

    void writeWithIndent(const std::string &v)
    {
        writeIndent();
        m_doc += v;
    }

    void indent() { m_indent += std::string(kIndentSize, ' '); }
    // Each call must follow a matching indent(), or the indent would shrink below its starting
    // length.
    void unindent() { m_indent.resize(m_indent.size() - kIndentSize); }

    void writeValue(const Json::Value &v)
    {
        switch (v.type()) {
        case Json::nullValue: pushValue("null"); break;
        case Json::intValue: pushValue(Json::valueToString(v.asLargestInt())); break;
        case Json::uintValue: pushValue(Json::valueToString(v.asLargestUInt())); break;
        case Json::realValue: pushValue(Json::valueToString(v.asDouble())); break;
        case Json::stringValue: {
            const char *b = nullptr;
            const char *e = nullptr;
            v.getString(&b, &e);
            pushValue(quoted(b ? std::string(b, e) : std::string()));
            break;
        }
        case Json::booleanValue: pushValue(Json::valueToString(v.asBool())); break;
        case Json::arrayValue: writeArray(v); break;
        case Json::objectValue: {
            // The keys come back sorted, which gives the byte order of members in the output.
            const auto names = v.getMemberNames();
            if (names.empty()) {
                pushValue("{}");
                break;
            }
            writeWithIndent("{");
            indent();
            for (size_t i = 0; i < names.size(); ++i) {
                writeWithIndent(quoted(names[i]));
                m_doc += " : ";
                writeValue(v[names[i]]);
                if (i + 1 < names.size())
                    m_doc += ',';
            }
            unindent();
            writeWithIndent("}");
            break;
        }
        }
    }

    void writeArray(const Json::Value &v)
    {
        const unsigned size = v.size();
        if (size == 0) {
            pushValue("[]");
            return;
        }
        if (isMultiline(v)) {
            writeWithIndent("[");
            indent();
            // Non-empty when isMultiline rendered all children and only the line length was too
            // long. Empty when a non-empty container child or the 25-element rule decided early;
            // children are then written recursively with their own layout.
            const bool hasChildValues = !m_childValues.empty();
            for (unsigned i = 0; i < size; ++i) {
                if (hasChildValues) {
                    writeWithIndent(m_childValues[i]);
                } else {
                    writeIndent();
                    writeValue(v[i]);
                }
                if (i + 1 < size)
                    m_doc += ',';
            }
            unindent();
            writeWithIndent("]");
        } else {
            m_doc += "[ ";
            for (unsigned i = 0; i < size; ++i) {
                if (i > 0)
                    m_doc += ", ";
                m_doc += m_childValues[i];
            }
            m_doc += " ]";
        }
    }

    bool isMultiline(const Json::Value &v)
    {
        const unsigned size = v.size();
        // Arrays of 25 or more elements (25 * 3 = 75 >= 74) are multiline without being measured.
        bool multi = size * 3 >= kRightMargin;
        // Cleared here so a list left over from another array is never taken for this array's
        // children.
        m_childValues.clear();
        for (unsigned i = 0; i < size && !multi; ++i) {
            const Json::Value &child = v[i];
            multi = (child.isArray() || child.isObject()) && !child.empty();
        }
        if (!multi) {
            m_childValues.reserve(size);
            m_addChildValues = true;
            // Two for "[ ", two for " ]" and two for each ", " between elements. Example: [1, 2,
            // 3] gives 4 + 2 * 2 + 3 = 11, under 74, so it prints as [ 1, 2, 3 ].
            size_t lineLength = 4 + (size - 1) * 2;
            for (unsigned i = 0; i < size; ++i) {
                // Only scalars and empty containers reach here, so each call adds exactly one
                // entry through pushValue.
                writeValue(v[i]);
                lineLength += m_childValues[i].size();
            }
            m_addChildValues = false;
            multi = lineLength >= kRightMargin;
        }
        return multi;
    }

    std::string m_doc;
    std::string m_indent;
    std::vector<std::string> m_childValues;
    bool m_addChildValues = false;
};

} // namespace

std::string WriteStyled(const Json::Value &value)
{
    return Writer().write(value);
}

} // namespace net
