/*
 * Reads and writes comma-separated tables. parse walks the text once by index, building each cell
 * byte by byte and counting lines, including breaks inside quoted cells, so that each error names
 * the line where a row or quoted cell began. On any error it returns at once with the error set.
 * readCsv wraps parse so that no exception gets out. csvRow and unguarded are a pair: the writer
 * puts "'" before a formula-like cell, and the reader takes it off.
 */
#include "util/Csv.h"

#include "util/Text.h"

namespace autopool {

namespace {
bool isFormulaStart(char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@';
}

// Strips only a quote followed by a formula start: "'=1" reads back as "=1", while "'abc" is kept
// whole. This holds for quoted and unquoted cells alike.
std::string unguarded(std::string cell)
{
    if (cell.size() >= 2 && cell[0] == '\'' && isFormulaStart(cell[1]))
        cell.erase(0, 1);
    return cell;
}

std::string atLine(int line, const std::string &what)
{
    return "第 " + std::to_string(line) + " 行" + what;
}

CsvTable parse(std::string_view text, const CsvLimits &limits)
{
    CsvTable table;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        text.remove_prefix(kUtf8Bom.size());
    if (!isValidUtf8(text)) {
        table.error = "文件不是 UTF-8 编码的文本，请在表格程序中另存为“CSV UTF-8”格式";
        return table;
    }
    std::size_t i = 0;
    int line = 1;
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        bool blank = true; // nothing but one empty unquoted cell so far
        for (;;) {
            std::string cell;
            if (i < text.size() && text[i] == '"') {
                blank = false;
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        table.error = atLine(opened, "的引号没有结束");
                        return table;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            cell += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    // A lone CR or LF counts as one line. In a CRLF only the LF counts, so
                    // "a\r\nb" inside quotes adds one line, not two.
                    if (c == '\n' || (c == '\r' && (i >= text.size() || text[i] != '\n')))
                        ++line;
                    cell += c;
                    if (cell.size() > limits.maxCellBytes) {
                        table.error = atLine(opened, "有一格内容过长");
                        return table;
                    }
                }
            } else {
                // A quote inside an unquoted cell is taken as it stands.
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    cell += text[i++];
                    if (cell.size() > limits.maxCellBytes) {
                        table.error = atLine(line, "有一格内容过长");
                        return table;
                    }
                }
                if (!cell.empty())
                    blank = false;
            }
            row.cells.push_back(unguarded(std::move(cell)));
            if (row.cells.size() > limits.maxCells) {
                table.error = atLine(row.line, "的列数过多");
                return table;
            }
            // The text may end without a final line break; the last row still counts.
            if (i >= text.size())
                break;
            char c = text[i];
            if (c == ',') {
                blank = false;
                ++i;
                continue;
            }
            if (c == '\r' || c == '\n') {
                // A CRLF is taken as one break, so it does not produce an extra blank row.
                i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
                ++line;
                break;
            }
            // Reached only when a closing quote is followed by other text, as in "ab"c.
            table.error = atLine(line, "的引号后面应是逗号或换行");
            return table;
        }
        // Only an empty line is dropped. A line holding "," or "" is kept as a row of empty cells.
        if (blank)
            continue;
        // Checked before the push, so exactly maxRows rows are accepted: by default 5001, a header
        // and 5000 rows.
        if (table.rows.size() >= limits.maxRows) {
            table.error = "行数过多（最多 " + std::to_string(limits.maxRows) + " 行）";
            return table;
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}
} // namespace

CsvTable readCsv(std::string_view text, const CsvLimits &limits) noexcept
{
    try {
        return parse(text, limits);
    } catch (...) {
        CsvTable failed;
        failed.error = "文件无法读取";
        return failed;
    }
}

std::string csvRow(const std::vector<std::string> &cells)
{
    std::string out;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k)
            out += ',';
        std::string cell = cells[k];
        // "-5" is written as "'-5", which readCsv turns back into "-5".
        if (!cell.empty() && isFormulaStart(cell[0]))
            cell.insert(0, 1, '\'');
        // Quoted, a leading byte-order mark is not taken for the file's.
        if (cell.find_first_of(",\"\r\n") == std::string::npos && cell.rfind(kUtf8Bom, 0) != 0) {
            out += cell;
            continue;
        }
        out += '"';
        for (char c : cell) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out + "\r\n";
}

} // namespace autopool
