/*
 * Finds the next named function declaration in a script text by splitting it into tokens at
 * spaces, tabs, CR and LF. Once the token "function" turns up, ScanScriptFunction reads the name
 * and parameters straight from the text at the tokenizer's position, so text must stay unchanged
 * until it returns.
 */
#include "ScanScript.h"

namespace web {

namespace {

bool isDelimiter(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
        c == QLatin1Char('\t');
}

class Tokens {
public:
    explicit Tokens(const QString &text) : m_text(text) { }
    QString next()
    {
        while (m_pos < m_text.size() && isDelimiter(m_text.at(m_pos)))
            ++m_pos;
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !isDelimiter(m_text.at(m_pos)))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }
    qsizetype pos() const { return m_pos; }
    void seek(qsizetype pos) { m_pos = pos; }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
};

const QLatin1String kOpen("/*");
const QLatin1String kClose("*/");

} // namespace

QString ScanScriptFunction(QString &text, QStringList &params)
{
    params.clear();
    Tokens tokens(text);
    for (QString token = tokens.next(); !token.isEmpty(); token = tokens.next()) {
        if (token.startsWith(kOpen)) {
            if (token.indexOf(kClose, 2) >= 0)
                continue;
            do
                token = tokens.next();
            while (!token.isEmpty() && !token.contains(kClose));
            continue;
        }
        if (token != QLatin1String("function"))
            continue;
        // For "function foo(a, b)" the name is the trimmed text before "(", here "foo", and params
        // become a and b.
        const qsizetype open = text.indexOf(QLatin1Char('('), tokens.pos());
        if (open < 0)
            break;
        const QString name = text.mid(tokens.pos(), open - tokens.pos()).trimmed();
        qsizetype close = text.indexOf(QLatin1Char(')'), open);
        // Without a ")", the rest of the text is taken as the parameter list.
        if (close < 0)
            close = text.size();
        if (name.isEmpty()) {
            // A function expression has no name to call it by.
            tokens.seek(close);
            continue;
        }
        const QStringList pieces = text.mid(open + 1, close - open - 1).split(QLatin1Char(','));
        for (const QString &piece : pieces) {
            const QString param = piece.trimmed();
            // An empty piece ends the list, so "()" gives no parameters.
            if (param.isEmpty())
                break;
            params << param;
        }
        text = text.mid(close + 1);
        return name;
    }
    text.clear();
    return {};
}

} // namespace web
