/*
 * Builds CSV bytes. Field guards and quotes one text, and appendLine joins a row with commas and
 * ends it with CRLF. Write puts the byte-order mark, the header and the rows together, and
 * FromModel reads a model's header and display texts into Write.
 */
#include "CsvExport.h"

#include <QAbstractItemModel>

namespace csv {

QString Field(const QString &text)
{
    QString out = text;
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    // The apostrophe goes on before the quoting check, so "=1+2" becomes "'=1+2" and "-5" becomes
    // "'-5".
    if (!out.isEmpty() && formulaStart.contains(out.front()))
        out.prepend(QLatin1Char('\''));
    const bool quote = out.contains(QLatin1Char(',')) || out.contains(QLatin1Char('"')) ||
        out.contains(QLatin1Char('\n')) || out.contains(QLatin1Char('\r'));
    if (!quote)
        return out;
    // For example, a"b,c becomes "a""b,c".
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

namespace {

void appendLine(QByteArray &out, const QStringList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &f : fields)
        quoted << Field(f);
    out += quoted.join(QLatin1Char(',')).toUtf8();
    out += "\r\n";
}

} // namespace

QByteArray Write(const QStringList &header, const QList<QStringList> &rows)
{
    // The byte-order mark appears once, ahead of the header.
    QByteArray out("\xEF\xBB\xBF");
    appendLine(out, header);
    for (const QStringList &row : rows)
        appendLine(out, row);
    return out;
}

QByteArray FromModel(const QAbstractItemModel &model)
{
    QList<int> columns;
    // Every column, in model order.
    for (int c = 0; c < model.columnCount(); ++c)
        columns << c;
    return FromModel(model, columns);
}

QByteArray FromModel(const QAbstractItemModel &model, const QList<int> &columns)
{
    QStringList header;
    for (int c : columns)
        header << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QList<QStringList> rows;
    rows.reserve(model.rowCount());
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        // Rows use the same display role as the header. Columns {2,0} give column 2, then column
        // 0, on every line.
        for (int c : columns)
            row << model.data(model.index(r, c), Qt::DisplayRole).toString();
        rows << row;
    }
    return Write(header, rows);
}

} // namespace csv
