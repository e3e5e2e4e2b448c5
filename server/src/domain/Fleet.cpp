/*
 * Maintains the organisation's fleet lists: car types, destinations, vehicles, drivers, fences and
 * parking lots. It checks, saves, retires, restores, exports and imports their items. kLists maps
 * each list to its table, user label and size limit, and the generic helpers build their SQL from
 * that table name. Each save runs a per-kind check that collects every problem first and refuses
 * them together, then inserts after checkRoom or updates by id. An import parses a CSV into items,
 * runs the same checks plus duplicate checks across rows, and saves only when the preview shows no
 * problem at all.
 */
#include "domain/Fleet.h"

#include "domain/Tracking.h"
#include "util/Csv.h"
#include "util/Refusal.h"
#include "util/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace autopool {

namespace {
// One entry per fleet list. name is the key fleetListNamed matches. table is spliced into SQL
// text. label opens user messages. limit is the most rows per organisation that checkRoom and
// imports allow.
struct ListInfo {
    FleetList list;
    const char *name;
    const char *table;
    const char *label; // as the user calls one of them
    std::size_t limit;
};

// Each table name spliced into SQL by the helpers here is read from this array through info.
const ListInfo kLists[] = {
    {FleetList::CarTypes, "carTypes", "car_types", "车型", 200},
    {FleetList::Destinations, "destinations", "destinations", "目的地", 2000},
    {FleetList::Vehicles, "vehicles", "vehicles", "车辆", 5000},
    {FleetList::Drivers, "drivers", "drivers", "司机", 5000},
    {FleetList::Fences, "fences", "fences", "行驶范围", 500},
    {FleetList::ParkingLots, "parkingLots", "parking_lots", "停车场", 500},
};

// A value that is not in the array falls back to the first entry, car types.
const ListInfo &info(FleetList list)
{
    for (const auto &l : kLists)
        if (l.list == list)
            return l;
    return kLists[0];
}

std::string q(const std::string &text)
{
    // Wraps a name in Chinese quotation marks for use inside messages.
    return "“" + text + "”";
}

using Problems = std::vector<std::string>;

// Trims the text and says what is wrong with it, if anything.
void checkText(Problems &problems, std::string &value, const std::string &label, std::size_t maxChars,
    bool required, bool underscoreAllowed = true)
{
    // The trimmed value is written back, so callers store exactly what was checked. Problems are
    // appended instead of refused, so one save reports every bad field at once.
    value = trim(value);
    if (value.empty()) {
        if (required)
            problems.push_back(label + "不能为空");
        return;
    }
    // The else chain reports at most one of underscore, invisible characters or length. The length
    // counts UTF-8 characters, not bytes.
    if (!underscoreAllowed && value.find('_') != std::string::npos)
        problems.push_back(label + "不能包含下划线“_”");
    else if (hasControlChars(value))
        problems.push_back(label + "含有不可见字符");
    else if (utf8Length(value) > maxChars)
        problems.push_back(label + "过长（最多 " + std::to_string(maxChars) + " 个字）");
}

bool validDate(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || y > 2100 || m < 1 || m > 12 || d < 1)
        return false;
    // Gregorian leap-year rule. 2024-02-29 passes; 2100-02-29 fails because 2100 is divisible by
    // 100 but not by 400.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "2024-03-15", and as spreadsheets write it, "2024/3/15"; kept as "2024-03-15".
void checkDate(Problems &problems, std::string &value, const std::string &label)
{
    value = trim(value);
    if (value.empty())
        return;
    int parts[3] = {0, 0, 0};
    std::size_t digits[3] = {0, 0, 0};
    int part = 0;
    char separator = 0;
    bool ok = true;
    // A year takes up to 4 digits and a month or day up to 2. A separator must follow at least one
    // digit, and its first kind ('-', '/' or '.') must be reused. For example, "2024/3/15" yields
    // 2024, 3 and 15 with '/', while "2024-3/15" fails at the mixed separator.
    for (char c : value) {
        if (c >= '0' && c <= '9') {
            if (++digits[part] > (part == 0 ? 4u : 2u)) {
                ok = false;
                break;
            }
            parts[part] = parts[part] * 10 + (c - '0');
        } else if ((c == '-' || c == '/' || c == '.') && part < 2 && digits[part] > 0 &&
            (separator == 0 || separator == c)) {
            separator = c;
            ++part;
        } else {
            ok = false;
            break;
        }
    }
    // digits[2] == 0 catches a trailing separator such as "2024-03-". digits[0] != 4 refuses
    // two-digit years like "24-03-15". An empty value was accepted above, since dates are
    // optional.
    if (!ok || part != 2 || digits[0] != 4 || digits[2] == 0 || !validDate(parts[0], parts[1], parts[2])) {
        problems.push_back(label + "应为日期，如 2024-03-15");
        return;
    }
    char buf[40];
    // Rewrites the date zero-padded, so "2024/3/15" is stored as "2024-03-15".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", parts[0], parts[1], parts[2]);
    value = buf;
}

void refuseProblems(const Problems &problems)
{
    // Every problem goes into one refusal, joined by a Chinese semicolon, so nothing is stored
    // when any problem exists.
    if (!problems.empty())
        refuse(join(problems, "；"));
}

// Returns nullopt when no row of that id exists in the organisation, true when it is retired and
// false when it is in use.
std::optional<bool> retiredState(Db &db, FleetList list, int orgId, int id)
{
    auto s = db.statement(
        std::string("SELECT retired_at FROM ") + info(list).table + " WHERE id = ? AND org_id = ?");
    s.bind(1, id);
    s.bind(2, orgId);
    if (!s.next())
        return std::nullopt;
    return !s.isNull(0);
}

// A change names an item of the organisation that is still in use.
void checkExisting(Problems &problems, Db &db, FleetList list, int orgId, int id)
{
    // An id of 0 marks a new item, so there is nothing to look up.
    if (id == 0)
        return;
    auto retired = retiredState(db, list, orgId, id);
    if (!retired)
        problems.push_back(std::string(info(list).label) + "不存在，请刷新列表");
    else if (*retired)
        problems.push_back(std::string(info(list).label) + "已停用，请先恢复再修改");
}

void checkRoom(Db &db, FleetList list, int orgId)
{
    const ListInfo &l = info(list);
    // Counts every row of the organisation, retired ones included. With the car-type limit of 200,
    // 150 in use and 50 retired, a new one is refused.
    auto s = db.statement(std::string("SELECT count(*) FROM ") + l.table + " WHERE org_id = ?");
    s.bind(1, orgId);
    if (s.next() && static_cast<std::size_t>(s.int64(0)) >= l.limit)
        refuse(std::string(l.label) + "最多 " + std::to_string(l.limit) + " 个");
}

bool hasRetiredColumn(FleetList list)
{
    // Fences and parking lots are never retired. removeFleetItem deletes them outright, and
    // restoreFleetItem refuses them.
    return list != FleetList::Fences && list != FleetList::ParkingLots;
}

// Up to three names from the query's first column, "A、B 等 5 个" when there are more.
std::string someNames(Db &db, const char *sql, int id, const char *unit)
{
    // Every row is counted but only three names are kept. Five rows give three quoted names
    // followed by "等 5" and the unit. No rows give an empty string, which callers read as "not in
    // use".
    std::vector<std::string> names;
    std::size_t total = 0;
    auto s = db.query(sql, id);
    while (s.next()) {
        if (++total <= 3)
            names.push_back(q(s.text(0)));
    }
    std::string text = join(names, "、");
    if (total > names.size())
        text += "等 " + std::to_string(total) + " " + unit;
    return text;
}

// The checks of an item before it is stored; its texts are trimmed and its
// dates written one way on the way.
void namedItemChecks(Problems &problems, Db &db, FleetList list, int orgId, NamedItem &item)
{
    const ListInfo &l = info(list);
    checkExisting(problems, db, list, orgId, item.id);
    // Car type names allow 32 characters; the other lists allow 40. Underscores are refused in all
    // of them.
    checkText(problems, item.name, std::string(l.label) + "名称", list == FleetList::CarTypes ? 32 : 40, true,
        false);
    // The duplicate lookup runs only when the item exists and its name passed, so it always
    // queries a valid name.
    if (!problems.empty())
        return;
    // Compares the name with every other row, retired ones included, so a retired name must be
    // restored rather than reused. The message says which of the two cases applies.
    auto s = db.statement(
        std::string("SELECT retired_at FROM ") + l.table + " WHERE org_id = ? AND name = ? AND id <> ?");
    s.bind(1, orgId);
    s.bind(2, item.name);
    s.bind(3, item.id);
    if (s.next())
        problems.push_back(
            std::string(l.label) + q(item.name) + (s.isNull(0) ? "已存在" : "已存在（已停用，可恢复）"));
}

void vehicleChecks(Problems &problems, Db &db, int orgId, VehicleItem &v)
{
    checkExisting(problems, db, FleetList::Vehicles, orgId, v.id);
    // Counting from here ties the duplicate-plate lookup to the plate's own checks only; a problem
    // from checkExisting above does not stop it.
    std::size_t before = problems.size();
    checkText(problems, v.plate, "车牌号", 20, true);
    if (problems.size() == before) {
        auto s = db.query("SELECT retired_at FROM vehicles WHERE org_id = ? AND plate = ? AND id <> ?", orgId,
            v.plate, v.id);
        if (s.next())
            problems.push_back(
                "车牌号" + q(v.plate) + (s.isNull(0) ? "已存在" : "已存在（车辆已报废，可恢复）"));
    }
    v.carType = trim(v.carType);
    if (!v.carType.empty()) {
        auto s =
            db.query("SELECT id, retired_at FROM car_types WHERE org_id = ? AND name = ?", orgId, v.carType);
        if (!s.next()) {
            problems.push_back("车型" + q(v.carType) + "不存在");
        } else if (!s.isNull(1)) {
            // A vehicle may keep the retired type it has; none is given one anew.
            int typeId = s.integer(0);
            // A new vehicle has id 0, which matches no row, so a retired type is always refused
            // for it. An existing vehicle keeps a retired type only if it already has it.
            if (!db.scalar("SELECT 1 FROM vehicles WHERE id = ? AND car_type_id = ?", v.id, typeId))
                problems.push_back("车型" + q(v.carType) + "已停用");
        }
    }
    // A seats value of 0 means none was given; exports write it as an empty cell.
    if (v.seats < 0 || v.seats > 99)
        problems.push_back("座位数应为 0 到 99 的整数");
    checkDate(problems, v.purchaseDate, "购车日期");
    checkDate(problems, v.insuranceUntil, "强制险到期日期");
    v.device = trim(v.device);
    if (!v.device.empty()) {
        if (!validDeviceId(v.device)) {
            problems.push_back("定位设备号只能由字母、数字和 . - _ 组成，最多 64 个");
        } else {
            // Device ids are unique across organisations; another's plate is not told.
            auto s = db.query(
                "SELECT org_id, plate FROM vehicles WHERE device_id = ? AND id <> ?", v.device, v.id);
            if (s.next())
                problems.push_back("定位设备号" + q(v.device) + "已被" +
                    (s.integer(0) == orgId ? "车辆" + q(s.text(1)) : std::string("其他车辆")) + "使用");
        }
    }
}

void driverChecks(Problems &problems, Db &db, int orgId, DriverItem &d)
{
    checkExisting(problems, db, FleetList::Drivers, orgId, d.id);
    // As long as the dispatch form takes them.
    checkText(problems, d.name, "司机姓名", 20, true);
    d.phone = trim(d.phone);
    if (utf8Length(d.phone) > 30)
        problems.push_back("电话过长（最多 30 个字）");
    else if (!std::all_of(d.phone.begin(), d.phone.end(), [](char c) {
                 return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '(' || c == ')';
             }))
        problems.push_back("电话只能包含数字、空格和 + - ( )");
    checkText(problems, d.licence, "准驾车型", 10, false);
    // Duplicates are judged by name and phone together, among drivers not retired. Two drivers
    // with the same name but different phones are allowed, and a retired match does not block.
    if (problems.empty() &&
        db.scalar("SELECT 1 FROM drivers WHERE org_id = ? AND name = ? AND phone = ? AND id <> ?"
                  " AND retired_at IS NULL",
            orgId, d.name, d.phone, d.id))
        problems.push_back("司机" + q(d.name) + "（电话 " + d.phone + "）已存在");
}

void placeChecks(Problems &problems, Db &db, FleetList list, int orgId, PlaceItem &p)
{
    const bool fence = list == FleetList::Fences;
    const ListInfo &l = info(list);
    // Uses retiredState only to see whether the row exists in this organisation.
    if (p.id != 0 && !retiredState(db, list, orgId, p.id))
        problems.push_back(std::string(l.label) + "不存在，请刷新列表");
    checkText(problems, p.name, std::string(l.label) + "名称", 40, true, false);
    if (problems.empty()) {
        // Fences keep their name in a name column and parking lots in a title column.
        auto s = db.statement(std::string("SELECT 1 FROM ") + l.table + " WHERE org_id = ? AND " +
            (fence ? "name" : "title") + " = ? AND id <> ?");
        s.bind(1, orgId);
        s.bind(2, p.name);
        s.bind(3, p.id);
        if (s.next())
            problems.push_back(std::string(l.label) + q(p.name) + "已存在");
    }
    // isfinite also refuses NaN, which would otherwise pass every comparison.
    if (!std::isfinite(p.lat) || p.lat < -90 || p.lat > 90)
        problems.push_back("纬度应在 -90 到 90 之间");
    if (!std::isfinite(p.lon) || p.lon < -180 || p.lon > 180)
        problems.push_back("经度应在 -180 到 180 之间");
    // Fences take a radius of 10 to 100000 metres and parking lots 5 to 5000.
    const double least = fence ? 10 : 5, most = fence ? 100000 : 5000;
    if (!std::isfinite(p.radius) || p.radius < least || p.radius > most)
        problems.push_back(
            "半径应在 " + std::to_string(int(least)) + " 到 " + std::to_string(int(most)) + " 米之间");
}

// Reading one import file: its columns, and each row as an item.
struct Column {
    const char *title;
    bool required;
};
// This order is the export header and the set of titles an import recognises. 编号 is the id column
// that tells an update from an addition.
const Column kVehicleColumns[] = {{"编号", false}, {"车牌号", true}, {"车型", false}, {"座位数", false},
    {"购车日期", false}, {"强制险到期", false}, {"状态", false}, {"可调度", false}, {"定位设备号", false}};
const Column kDriverColumns[] = {
    {"编号", false}, {"姓名", true}, {"电话", false}, {"准驾车型", false}, {"在岗", false}};

template <std::size_t N> std::vector<std::string> titles(const Column (&columns)[N])
{
    std::vector<std::string> out;
    for (const auto &c : columns)
        out.push_back(c.title);
    return out;
}

const char *yesNo(bool yes)
{
    return yes ? "是" : "否";
}

std::optional<bool> readFlag(const std::string &text, const char *yes, const char *no)
{
    // Accepts the list's own word, the generic yes or no word, or 1 or 0. Anything else gives
    // nullopt, which the caller reports. Callers skip empty cells before calling.
    if (text == yes || text == "是" || text == "1")
        return true;
    if (text == no || text == "否" || text == "0")
        return false;
    return std::nullopt;
}

// vehicles and drivers hold one item per data row in the same order as preview.rows, which is how
// commitImport saves exactly the previewed rows.
struct ParsedImport {
    ImportPreview preview;
    std::vector<VehicleItem> vehicles; // one per row, for a vehicle file
    std::vector<DriverItem> drivers;
};

ParsedImport parseImport(Db &db, FleetList list, int orgId, std::string_view csv)
{
    ParsedImport out;
    ImportPreview &p = out.preview;
    const bool vehicles = list == FleetList::Vehicles;
    // Errors set preview.error rather than refusing, so previewImport can show them; commitImport
    // refuses them itself.
    if (!vehicles && list != FleetList::Drivers) {
        p.error = "只能导入车辆或司机";
        return out;
    }
    CsvTable table = readCsv(csv);
    if (!table.error.empty()) {
        p.error = table.error;
        return out;
    }
    if (table.rows.empty()) {
        p.error = "文件是空的";
        return out;
    }
    const std::vector<std::string> known = vehicles ? titles(kVehicleColumns) : titles(kDriverColumns);
    std::map<std::string, std::size_t> at; // column title -> cell index
    // Row 0 is the header. Every non-empty title must be known and appear only once, and blank
    // titles are skipped. at maps each title to its cell index.
    for (std::size_t k = 0; k < table.rows[0].cells.size(); ++k) {
        std::string title = trim(table.rows[0].cells[k]);
        p.header.push_back(title);
        if (title.empty())
            continue;
        if (std::find(known.begin(), known.end(), title) == known.end()) {
            p.error = "第 1 行是表头，其中的列" + q(title) + "不认识；可用的列：" + join(known, "、");
            return out;
        }
        if (!at.emplace(title, k).second) {
            p.error = "表头中的列" + q(title) + "出现了两次";
            return out;
        }
    }
    // A missing required column, a plate or a name, is an error for the whole file.
    for (const auto &c : vehicles
            ? std::vector<Column>(std::begin(kVehicleColumns), std::end(kVehicleColumns))
            : std::vector<Column>(std::begin(kDriverColumns), std::end(kDriverColumns)))
        if (c.required && !at.count(c.title)) {
            p.error = std::string("表头缺少") + q(c.title) + "列";
            return out;
        }
    // A header with no data rows is an error, so a preview without an error always has rows.
    if (table.rows.size() == 1) {
        p.error = "文件里只有表头，没有数据行";
        return out;
    }

    std::map<int, VehicleItem> vehicleById;
    std::map<int, DriverItem> driverById;
    // Stored items are loaded once, retired ones included, so a retired id is found and then
    // rejected below.
    if (vehicles)
        for (auto &v : listFleetVehicles(db, orgId))
            vehicleById[v.id] = v;
    else
        for (auto &d : listDrivers(db, orgId))
            driverById[d.id] = d;
    std::map<std::string, int> seenKey, seenDevice, seenId;
    std::size_t adds = 0;

    for (std::size_t r = 1; r < table.rows.size(); ++r) {
        const CsvRow &row = table.rows[r];
        ImportRow result;
        result.line = row.line;
        result.cells = row.cells;
        Problems &problems = result.problems;
        // Cells past the last header column are allowed only when blank, for example from trailing
        // commas.
        for (std::size_t k = p.header.size(); k < row.cells.size(); ++k)
            if (!trim(row.cells[k]).empty()) {
                problems.push_back("这一行的格数多于表头");
                break;
            }
        // Returns nullopt when the column is not in the header, which leaves that field as stored.
        // Returns an empty string when the row is shorter than the header, which clears the field.
        auto cell = [&](const char *title) -> std::optional<std::string> {
            auto it = at.find(title);
            if (it == at.end())
                return std::nullopt;
            return it->second < row.cells.size() ? trim(row.cells[it->second]) : std::string();
        };
        int id = 0;
        if (auto number = cell("编号"); number && !number->empty()) {
            // At most 9 digits keeps stoi from overflowing an int.
            bool digits = number->size() <= 9 &&
                std::all_of(number->begin(), number->end(), [](char c) { return c >= '0' && c <= '9'; });
            id = digits ? std::stoi(*number) : 0;
            // After count confirms the key, operator[] only reads. An unknown or retired id is
            // reported, and id is reset to 0, so the row then counts as an addition.
            bool known = vehicles ? vehicleById.count(id) && !vehicleById[id].retired
                                  : driverById.count(id) && !driverById[id].retired;
            if (!known) {
                problems.push_back("编号" + q(*number) + "不存在（新增的一行请把编号留空）");
                id = 0;
            } else if (auto [it, fresh] = seenId.emplace(*number, row.line); !fresh) {
                problems.push_back("编号" + q(*number) + "与第 " + std::to_string(it->second) + " 行重复");
            }
        }
        // adds counts additions even on rows with problems, because the limit check at the end has
        // to see them.
        result.adds = id == 0;
        if (result.adds)
            ++adds;

        if (vehicles) {
            // An update starts from the stored item, so a column absent from the header keeps its
            // stored value. An addition starts from the defaults.
            VehicleItem v = id ? vehicleById[id] : VehicleItem {};
            if (auto c = cell("车牌号"))
                v.plate = *c;
            if (auto c = cell("车型"))
                v.carType = *c;
            if (auto c = cell("座位数")) {
                // At most two digits; an empty cell sets the seat count to 0.
                bool digits = c->size() <= 2 &&
                    std::all_of(c->begin(), c->end(), [](char ch) { return ch >= '0' && ch <= '9'; });
                if (digits)
                    v.seats = c->empty() ? 0 : std::stoi(*c);
                else
                    problems.push_back("座位数应为 0 到 99 的整数");
            }
            if (auto c = cell("购车日期"))
                v.purchaseDate = *c;
            if (auto c = cell("强制险到期"))
                v.insuranceUntil = *c;
            if (auto c = cell("状态"); c && !c->empty()) {
                if (auto flag = readFlag(*c, "在用", "停用"))
                    v.inService = *flag;
                else
                    problems.push_back("状态应为“在用”或“停用”");
            }
            if (auto c = cell("可调度"); c && !c->empty()) {
                if (auto flag = readFlag(*c, "是", "否"))
                    v.inPool = *flag;
                else
                    problems.push_back("可调度应为“是”或“否”");
            }
            if (auto c = cell("定位设备号"))
                v.device = *c;
            // Applies the same checks as a single save, which also trim the fields and rewrite the
            // dates in v. Duplicates inside the file are then found by the checked plate and
            // device, naming the line of their first use.
            vehicleChecks(problems, db, orgId, v);
            if (!v.plate.empty())
                if (auto [it, fresh] = seenKey.emplace(v.plate, row.line); !fresh)
                    problems.push_back(
                        "车牌号" + q(v.plate) + "与第 " + std::to_string(it->second) + " 行重复");
            if (!v.device.empty())
                if (auto [it, fresh] = seenDevice.emplace(v.device, row.line); !fresh)
                    problems.push_back(
                        "定位设备号" + q(v.device) + "与第 " + std::to_string(it->second) + " 行重复");
            // The item is kept even when the row has problems, so items and preview rows stay
            // aligned by index.
            out.vehicles.push_back(std::move(v));
        } else {
            DriverItem d = id ? driverById[id] : DriverItem {};
            if (auto c = cell("姓名"))
                d.name = *c;
            if (auto c = cell("电话"))
                d.phone = *c;
            if (auto c = cell("准驾车型"))
                d.licence = *c;
            if (auto c = cell("在岗"); c && !c->empty()) {
                if (auto flag = readFlag(*c, "是", "否"))
                    d.active = *flag;
                else
                    problems.push_back("在岗应为“是”或“否”");
            }
            driverChecks(problems, db, orgId, d);
            // The key joins name and phone with a newline, matching the pair that driverChecks
            // requires to be unique.
            if (!d.name.empty())
                if (auto [it, fresh] = seenKey.emplace(d.name + "\n" + d.phone, row.line); !fresh)
                    problems.push_back("司机" + q(d.name) + "（电话 " + d.phone + "）与第 " +
                        std::to_string(it->second) + " 行重复");
            out.drivers.push_back(std::move(d));
        }
        p.rows.push_back(std::move(result));
    }
    // had counts every stored item, retired ones included, as checkRoom does. With the
    // 5000-vehicle limit, 4990 stored and 11 rows adding, the error is set while the rows stay
    // filled for the preview.
    std::size_t had = vehicles ? vehicleById.size() : driverById.size();
    if (had + adds > info(list).limit)
        p.error =
            std::string("导入后") + info(list).label + "将超过 " + std::to_string(info(list).limit) + " 个";
    return out;
}
} // namespace

std::optional<FleetList> fleetListNamed(std::string_view name)
{
    // Matches the list's key name exactly; any other text gives nullopt.
    for (const auto &l : kLists)
        if (name == l.name)
            return l.list;
    return std::nullopt;
}

const char *fleetListName(FleetList list)
{
    return info(list).name;
}

std::size_t fleetListLimit(FleetList list)
{
    return info(list).limit;
}

bool ImportPreview::clean() const
{
    // Clean means no file-level error and no problem on any row.
    return error.empty() &&
        std::all_of(rows.begin(), rows.end(), [](const ImportRow &r) { return r.problems.empty(); });
}

std::vector<NamedItem> listNamedItems(Db &db, FleetList list, int orgId)
{
    // Lists every item in id order with its retired flag.
    std::vector<NamedItem> out;
    auto s = db.statement(std::string("SELECT id, name, retired_at FROM ") + info(list).table +
        " WHERE org_id = ? ORDER BY id");
    s.bind(1, orgId);
    while (s.next())
        out.push_back({s.integer(0), s.text(1), !s.isNull(2)});
    return out;
}

std::vector<VehicleItem> listFleetVehicles(Db &db, int orgId)
{
    std::vector<VehicleItem> out;
    // Ordered by plate. A missing type or device reads back as empty text, and retired comes from
    // retired_at being set.
    auto s =
        db.query("SELECT v.id, v.plate, coalesce(ct.name, ''), v.seats, v.purchase_date, v.insurance_until,"
                 " v.in_service, v.in_pool, coalesce(v.device_id, ''), v.retired_at"
                 " FROM vehicles v LEFT JOIN car_types ct ON ct.id = v.car_type_id"
                 " WHERE v.org_id = ? ORDER BY v.plate",
            orgId);
    while (s.next()) {
        VehicleItem v;
        v.id = s.integer(0);
        v.plate = s.text(1);
        v.carType = s.text(2);
        v.seats = s.integer(3);
        v.purchaseDate = s.text(4);
        v.insuranceUntil = s.text(5);
        v.inService = s.integer(6) != 0;
        v.inPool = s.integer(7) != 0;
        v.device = s.text(8);
        v.retired = !s.isNull(9);
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<DriverItem> listDrivers(Db &db, int orgId)
{
    std::vector<DriverItem> out;
    // Ordered by name, then id, so drivers who share a name stay in a stable order.
    auto s = db.query("SELECT id, name, phone, licence, active, retired_at FROM drivers WHERE org_id = ?"
                      " ORDER BY name, id",
        orgId);
    while (s.next())
        out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0, !s.isNull(5)});
    return out;
}

std::vector<DriverItem> activeDrivers(Db &db, int orgId)
{
    std::vector<DriverItem> out;
    // Keeps only drivers who are on duty and not retired.
    for (auto &d : listDrivers(db, orgId))
        if (d.active && !d.retired)
            out.push_back(std::move(d));
    return out;
}

std::vector<PlaceItem> listPlaces(Db &db, FleetList list, int orgId)
{
    std::vector<PlaceItem> out;
    // Parking lots store their name in title; both forms read into the same PlaceItem fields.
    auto s = db.query(list == FleetList::Fences
            ? "SELECT id, name, lat, lon, radius_m FROM fences WHERE org_id = ? ORDER BY id"
            : "SELECT id, title, lat, lon, radius_m FROM parking_lots WHERE org_id = ? ORDER BY id",
        orgId);
    while (s.next())
        out.push_back({s.integer(0), s.text(1), s.real(2), s.real(3), s.real(4)});
    return out;
}

int saveNamedItem(Db &db, FleetList list, int orgId, NamedItem item)
{
    Problems problems;
    // The item is taken by value because the checks trim its name before it is stored.
    namedItemChecks(problems, db, list, orgId, item);
    refuseProblems(problems);
    const std::string table = info(list).table;
    if (item.id == 0) {
        // checkRoom runs only for additions and only after the item has passed its checks.
        checkRoom(db, list, orgId);
        auto s = db.statement("INSERT INTO " + table + "(org_id, name) VALUES(?, ?)");
        s.bind(1, orgId);
        s.bind(2, item.name);
        s.run();
        return static_cast<int>(db.lastInsertId());
    }
    // Applications name it by its id: a new name shows in them too.
    auto s = db.statement("UPDATE " + table + " SET name = ? WHERE id = ?");
    s.bind(1, item.name);
    s.bind(2, item.id);
    s.run();
    return item.id;
}

int saveVehicle(Db &db, int orgId, VehicleItem v)
{
    Problems problems;
    vehicleChecks(problems, db, orgId, v);
    refuseProblems(problems);
    std::optional<int> carTypeId;
    if (!v.carType.empty())
        carTypeId = static_cast<int>(
            *db.scalar("SELECT id FROM car_types WHERE org_id = ? AND name = ?", orgId, v.carType));
    std::optional<std::string> device;
    // An empty device is stored as NULL, and listFleetVehicles reads it back as empty.
    if (!v.device.empty())
        device = v.device;
    if (v.id == 0) {
        checkRoom(db, FleetList::Vehicles, orgId);
        db.run("INSERT INTO vehicles(org_id, plate, car_type_id, seats, purchase_date, insurance_until,"
               " in_service, in_pool, device_id) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
            orgId, v.plate, carTypeId, v.seats, v.purchaseDate, v.insuranceUntil, v.inService ? 1 : 0,
            v.inPool ? 1 : 0, device);
        return static_cast<int>(db.lastInsertId());
    }
    db.run(
        "UPDATE vehicles SET plate = ?, car_type_id = ?, seats = ?, purchase_date = ?, insurance_until = ?,"
        " in_service = ?, in_pool = ?, device_id = ? WHERE id = ?",
        v.plate, carTypeId, v.seats, v.purchaseDate, v.insuranceUntil, v.inService ? 1 : 0, v.inPool ? 1 : 0,
        device, v.id);
    return v.id;
}

int saveDriver(Db &db, int orgId, DriverItem d)
{
    Problems problems;
    // Runs the same checks as an import row, so trimming and the duplicate rule hold for both
    // paths.
    driverChecks(problems, db, orgId, d);
    refuseProblems(problems);
    if (d.id == 0) {
        checkRoom(db, FleetList::Drivers, orgId);
        db.run("INSERT INTO drivers(org_id, name, phone, licence, active) VALUES(?, ?, ?, ?, ?)", orgId,
            d.name, d.phone, d.licence, d.active ? 1 : 0);
        return static_cast<int>(db.lastInsertId());
    }
    db.run("UPDATE drivers SET name = ?, phone = ?, licence = ?, active = ? WHERE id = ?", d.name, d.phone,
        d.licence, d.active ? 1 : 0, d.id);
    return d.id;
}

int savePlace(Db &db, FleetList list, int orgId, PlaceItem p)
{
    Problems problems;
    placeChecks(problems, db, list, orgId, p);
    refuseProblems(problems);
    const bool fence = list == FleetList::Fences;
    // New places are checked against the list limit; updates rewrite name, position and radius by
    // id.
    if (p.id == 0) {
        checkRoom(db, list, orgId);
        db.run(fence ? "INSERT INTO fences(org_id, name, lat, lon, radius_m) VALUES(?, ?, ?, ?, ?)"
                     : "INSERT INTO parking_lots(org_id, title, lat, lon, radius_m) VALUES(?, ?, ?, ?, ?)",
            orgId, p.name, p.lat, p.lon, p.radius);
        return static_cast<int>(db.lastInsertId());
    }
    if (fence) {
        // Alarms were raised against the old circle; the next position is judged by the new one.
        std::vector<int> rules;
        for (auto s = db.query("SELECT id FROM rules WHERE fence_id = ?", p.id); s.next();)
            rules.push_back(s.integer(0));
        for (int rule : rules)
            closeAlarmsOfRule(db, rule, "fence_changed");
    }
    db.run(fence ? "UPDATE fences SET name = ?, lat = ?, lon = ?, radius_m = ? WHERE id = ?"
                 : "UPDATE parking_lots SET title = ?, lat = ?, lon = ?, radius_m = ? WHERE id = ?",
        p.name, p.lat, p.lon, p.radius, p.id);
    return p.id;
}

// Deletes the item when nothing refers to it, retires it when records do, and refuses while it is
// still in active use. Returns the message to show the user.
std::string removeFleetItem(Db &db, FleetList list, int orgId, int id)
{
    const ListInfo &l = info(list);
    std::string name;
    {
        // The column shown in messages is plate for vehicles, title for parking lots and name for
        // the rest.
        const char *column = list == FleetList::Vehicles ? "plate"
            : list == FleetList::ParkingLots             ? "title"
                                                         : "name";
        // The retired_at column is selected only for lists that have it. Fences and parking lots
        // get a one-column query, and only the other lists read index 1.
        auto s =
            db.statement(std::string("SELECT ") + column + (hasRetiredColumn(list) ? ", retired_at" : "") +
                " FROM " + l.table + " WHERE id = ? AND org_id = ?");
        s.bind(1, id);
        s.bind(2, orgId);
        if (!s.next())
            refuse(std::string(l.label) + "不存在，请刷新列表");
        name = s.text(0);
        if (hasRetiredColumn(list) && !s.isNull(1))
            refuse(std::string(l.label) + q(name) + "已停用");
    }
    const std::string what = std::string(l.label) + q(name);
    const std::int64_t now = nowSeconds();
    // Both lambdas reuse the same id and now, and build the returned message from what.
    auto retire = [&](const std::string &because) {
        auto s = db.statement(std::string("UPDATE ") + l.table + " SET retired_at = ? WHERE id = ?");
        s.bind(1, now);
        s.bind(2, id);
        s.run();
        return what + because;
    };
    auto remove = [&] {
        auto s = db.statement(std::string("DELETE FROM ") + l.table + " WHERE id = ?");
        s.bind(1, id);
        s.run();
        return what + "已删除";
    };
    switch (list) {
    case FleetList::CarTypes: {
        // Vehicles still in service that use the type block removal. Retired vehicles and
        // applications only cause the type to be retired, through the second check.
        std::string users = someNames(db,
            "SELECT plate FROM vehicles WHERE car_type_id = ? AND retired_at IS NULL ORDER BY plate", id,
            "辆");
        if (!users.empty())
            refuse(what + "正被车辆" + users + "使用，不能删除；请先给这些车辆改选车型");
        if (db.scalar("SELECT 1 FROM applications WHERE car_type_id = ?", id) ||
            db.scalar("SELECT 1 FROM vehicles WHERE car_type_id = ?", id))
            return retire("已有用车记录，已停用：不再供申请选择，记录里仍保留它的名称");
        return remove();
    }
    case FleetList::Destinations:
        if (db.scalar("SELECT 1 FROM applications WHERE destination_id = ?", id))
            return retire("已有用车记录，已停用：不再供申请选择，记录里仍保留它的名称");
        return remove();
    case FleetList::Vehicles: {
        // A dispatched application whose expected end is still after now blocks removal; the
        // earliest one is named in the refusal.
        auto s = db.query("SELECT u.name, a.end_at FROM applications a JOIN users u ON u.id = a.applicant_id"
                          " WHERE a.vehicle_id = ? AND a.state = 3 AND a.end_at > ? ORDER BY a.end_at",
            id, now);
        if (s.next())
            refuse(what + "还有未结束的派车（申请人 " + s.text(0) + "，预计 " + formatLocalTime(s.int64(1)) +
                " 还车），现在不能删除");
        // Any application, position or alarm keeps the vehicle as a retired row. Its open alarms
        // are closed, and its rule and device are cleared, so the device can go to another
        // vehicle.
        if (db.scalar("SELECT 1 FROM applications WHERE vehicle_id = ?", id) ||
            db.scalar("SELECT 1 FROM vehicle_positions WHERE vehicle_id = ?", id) ||
            db.scalar("SELECT 1 FROM alarms WHERE vehicle_id = ?", id)) {
            // Its tracker may go to another vehicle; its rule no longer watches it.
            closeAlarmsOfVehicle(db, id, "vehicle_retired");
            db.run("UPDATE vehicles SET rule_id = NULL, device_id = NULL WHERE id = ?", id);
            return retire("已有用车或行驶记录，已报废：不再调度、定位和绑定规则，记录里仍保留它的车牌");
        }
        return remove();
    }
    case FleetList::Drivers:
        // Applications name the driver by text within the organisation, so the check matches the
        // driver's current name.
        if (db.scalar("SELECT 1 FROM applications WHERE org_id = ? AND driver = ?", orgId, name))
            return retire("已有派车记录，已停用：不再供调度选择");
        return remove();
    case FleetList::Fences: {
        std::string rules =
            someNames(db, "SELECT name FROM rules WHERE fence_id = ? ORDER BY name", id, "条");
        // Fences and parking lots have no retired state, so one still named by a rule is refused
        // outright.
        if (!rules.empty())
            refuse(what + "正被规则" + rules + "使用，不能删除；请先在这些规则中改选行驶范围");
        return remove();
    }
    case FleetList::ParkingLots: {
        std::string rules = someNames(db, "SELECT name FROM rules WHERE park_id = ? ORDER BY name", id, "条");
        if (!rules.empty())
            refuse(what + "正被规则" + rules + "使用，不能删除；请先在这些规则中改选停车场");
        return remove();
    }
    }
    return what;
}

std::string restoreFleetItem(Db &db, FleetList list, int orgId, int id)
{
    const ListInfo &l = info(list);
    // Fences and parking lots are refused, as are unknown ids and items that are not retired.
    if (!hasRetiredColumn(list))
        refuse(std::string(l.label) + "没有停用之说");
    auto retired = retiredState(db, list, orgId, id);
    if (!retired)
        refuse(std::string(l.label) + "不存在，请刷新列表");
    if (!*retired)
        refuse(std::string(l.label) + "没有停用");
    auto s = db.statement(std::string("UPDATE ") + l.table + " SET retired_at = NULL WHERE id = ?");
    s.bind(1, id);
    s.run();
    return std::string(l.label) + "已恢复使用";
}

std::string exportFleetCsv(Db &db, FleetList list, int orgId)
{
    // The UTF-8 byte order mark comes first, so spreadsheet programs read the Chinese text
    // correctly.
    std::string out(kUtf8Bom);
    if (list == FleetList::Vehicles) {
        out += csvRow(titles(kVehicleColumns));
        // Retired items are left out. Columns follow kVehicleColumns with the id first, so an
        // exported file imports back as updates. A seat count of 0 is written as an empty cell.
        for (const auto &v : listFleetVehicles(db, orgId))
            if (!v.retired)
                out += csvRow({std::to_string(v.id), v.plate, v.carType,
                    v.seats ? std::to_string(v.seats) : "", v.purchaseDate, v.insuranceUntil,
                    v.inService ? "在用" : "停用", yesNo(v.inPool), v.device});
    } else if (list == FleetList::Drivers) {
        out += csvRow(titles(kDriverColumns));
        for (const auto &d : listDrivers(db, orgId))
            if (!d.retired)
                out += csvRow({std::to_string(d.id), d.name, d.phone, d.licence, yesNo(d.active)});
    } else {
        refuse("只能导出车辆或司机");
    }
    return out;
}

ImportPreview previewImport(Db &db, FleetList list, int orgId, std::string_view csv)
{
    // Returns only the preview, leaving the parsed items unused.
    return parseImport(db, list, orgId, csv).preview;
}

std::string commitImport(Db &db, FleetList list, int orgId, std::string_view csv)
{
    // Parses the file again rather than relying on an earlier preview. It refuses on a file error
    // or any row problem, so a bad row stops the whole file.
    ParsedImport parsed = parseImport(db, list, orgId, csv);
    if (!parsed.preview.error.empty())
        refuse(parsed.preview.error);
    if (!parsed.preview.clean())
        refuse("文件中有错误，一行也没有保存；请按预览改正后再导入");
    int added = 0, changed = 0;
    for (auto &v : parsed.vehicles) {
        // The conditional picks which counter to increment: rows with an id count as changes, the
        // others as additions. saveVehicle and saveDriver then run their own checks again.
        ++(v.id ? changed : added);
        saveVehicle(db, orgId, v);
    }
    for (auto &d : parsed.drivers) {
        ++(d.id ? changed : added);
        saveDriver(db, orgId, d);
    }
    // Vehicles are counted with the unit for cars and drivers with the unit for people.
    const char *unit = list == FleetList::Vehicles ? " 辆" : " 名";
    return "导入成功：新增 " + std::to_string(added) + unit + "，修改 " + std::to_string(changed) + unit;
}

} // namespace autopool
