#pragma once
// Comma-separated tables as spreadsheet programs read and write them: quoted
// cells with doubled quotes, any line break, an optional UTF-8 byte-order
// mark. The reader takes files from outside: it never throws, and bounds
// rows, cells and their sizes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace autopool {

struct CsvLimits {
    std::size_t maxRows = 5001; // a header and 5000 rows
    std::size_t maxCells = 32;
    std::size_t maxCellBytes = 1024;
};

struct CsvRow {
    int line = 0; // where the row starts, from 1
    std::vector<std::string> cells;
};

struct CsvTable {
    std::vector<CsvRow> rows; // blank lines left out
    std::string error; // why the text could not be read; empty when it could
};

CsvTable readCsv(std::string_view text, const CsvLimits &limits = {}) noexcept;

// One row, ended by CRLF. A cell that a spreadsheet would run as a formula
// (starting with '=', '+', '-' or '@') gets a leading "'", which readCsv
// takes off again.
std::string csvRow(const std::vector<std::string> &cells);
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

} // namespace autopool
