// The server's CSV reader, which takes the files an administrator imports:
// a table within its limits or a reason, never a crash or an exception; and
// what it read, written again, reads back the same.
#include "FuzzInput.h"
#include "util/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const autopool::CsvLimits limits {50, 8, 256};
    const autopool::CsvTable table = autopool::readCsv(FuzzText(data, size), limits);
    if (!table.error.empty()) {
        FUZZ_CHECK(table.rows.empty() || table.rows.size() <= limits.maxRows);
        return 0;
    }
    FUZZ_CHECK(table.rows.size() <= limits.maxRows);
    int line = 0;
    for (const auto &row : table.rows) {
        FUZZ_CHECK(row.line > line);
        line = row.line;
        FUZZ_CHECK(!row.cells.empty() && row.cells.size() <= limits.maxCells);
        bool plain = !(row.cells.size() == 1 && row.cells[0].empty());
        for (const auto &cell : row.cells) {
            FUZZ_CHECK(cell.size() <= limits.maxCellBytes);
            plain = plain && (cell.empty() || cell[0] != '\'');
        }
        if (!plain)
            continue; // a lone empty cell is a blank line; a leading "'" is the formula guard's
        const autopool::CsvTable again = autopool::readCsv(autopool::csvRow(row.cells));
        FUZZ_CHECK(again.error.empty() && again.rows.size() == 1 && again.rows[0].cells == row.cells);
    }
    return 0;
}
