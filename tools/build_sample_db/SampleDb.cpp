// Loads the text sources of the service database into one SQLite file: runs the schema
// script, then reads each table's '|'-separated source, checks every value against its
// column (type, width, key) and stores texts in the code page of the row's language.
#include "SampleDb.h"

#include "CodePages.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace sampledb {
namespace {

enum class Kind { Text, SmallInt, Integer, Boolean };

struct Column {
    std::string name;
    Kind kind = Kind::Text;
    int width = 0;  // bytes, text columns only
    bool key = false;
};

struct Table {
    std::string name;
    // Columns in declaration order, which is also the order the header line, every row and the
    // insert's parameters must follow.
    std::vector<Column> columns;
    int langColumn = -1;  // LANG_CODE: the language whose code page the row's texts use
};

// Owns the open database; closes it on every path.
struct DbHandle {
    sqlite3* db = nullptr;
    // BuildInto sets db to nullptr after its own successful close, so this destructor only closes
    // a database left open by a throw.
    ~DbHandle() { sqlite3_close(db); }
};

struct StmtHandle {
    sqlite3_stmt* stmt = nullptr;
    // Finalizes on scope exit, so each throw in ReadTables or TableLoader releases its prepared
    // statement.
    ~StmtHandle() { sqlite3_finalize(stmt); }
};

std::string ReadWholeFile(const std::string& path) {
    // Binary mode keeps '\r' bytes; Load strips them itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError(path + ": cannot be opened");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s) {
    // Requires a non-empty `s`. The lead byte fixes the length: below 0x80 one byte, 110xxxxx two,
    // 1110xxxx three, 11110xxx four; a continuation byte or 0xF8 and above gives 0.
    auto b = static_cast<unsigned char>(s[0]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence cut short by the end of the text fails, and leads 0xC0 and 0xC1 are refused as
    // two-byte forms of values below 0x80; "é" as C3 A9 gives 2.
    if (len == 0 || len > s.size() || (len == 2 && b < 0xC2)) return 0;
    // Each following byte must have the form 10xxxxxx.
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
    return len;
}

bool IsValidUtf8(std::string_view s) {
    // Walks one sequence at a time, so an empty text counts as valid.
    while (!s.empty()) {
        size_t len = Utf8SequenceLength(s);
        if (len == 0) return false;
        s.remove_prefix(len);
    }
    return true;
}

// Only spaces and tabs are stripped; other whitespace stays in the value.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits on every '|' with no escaping, so a value can never contain a bar; "a| b|" gives "a", "b"
// and "", and a line without a bar gives one field.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        size_t bar = line.find('|');
        fields.push_back(Trim(line.substr(0, bar)));
        if (bar == std::string_view::npos) return fields;
        line.remove_prefix(bar + 1);
    }
}

// On failure the message joins `what` with SQLite's error text, which is freed before the throw.
void Exec(sqlite3* db, const std::string& sql, const std::string& what) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = what + ": " + (err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw SourceError(msg);
    }
}

// Double quotes make the table name an identifier in the generated SQL.
std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// Column kind and width from a declared type: CHAR(n), SMALLINT, INTEGER or BOOLEAN.
Column ColumnFromDeclaration(const std::string& table, const std::string& name, const std::string& type) {
    Column c;
    c.name = name;
    // Types are compared exactly, letter case included, so "char(10)" or "VARCHAR(10)" fall
    // through to the error below.
    if (type == "SMALLINT") c.kind = Kind::SmallInt;
    else if (type == "INTEGER") c.kind = Kind::Integer;
    else if (type == "BOOLEAN") c.kind = Kind::Boolean;
    else if (type.rfind("CHAR(", 0) == 0 && type.back() == ')') {
        c.kind = Kind::Text;
        // atoi reads the digits after "CHAR(" and stops at ')', so "CHAR(40)" gives 40; "CHAR()"
        // gives 0.
        c.width = std::atoi(type.c_str() + 5);
    }
    // An unmatched type keeps the default Text kind with width 0, so this one test rejects both
    // unknown types and widths that are not positive.
    if (c.kind == Kind::Text && c.width <= 0)
        throw SourceError("schema.sql: column " + table + "." + name + " has the unknown type \"" + type + "\"");
    return c;
}

std::vector<Table> ReadTables(sqlite3* db) {
    std::vector<Table> tables;
    StmtHandle list;
    // Listed by rowid of sqlite_master, so tables are loaded in the order the schema script
    // created them.
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1, &list.stmt,
                           nullptr) != SQLITE_OK)
        throw SourceError(std::string("schema.sql: the tables cannot be listed: ") + sqlite3_errmsg(db));
    while (sqlite3_step(list.stmt) == SQLITE_ROW)
        tables.push_back({reinterpret_cast<const char*>(sqlite3_column_text(list.stmt, 0)), {}, -1});
    for (auto& t : tables) {
        StmtHandle info;
        if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + Quote(t.name) + ")").c_str(), -1, &info.stmt, nullptr) !=
            SQLITE_OK)
            throw SourceError("schema.sql: the columns of " + t.name + " cannot be read: " + sqlite3_errmsg(db));
        while (sqlite3_step(info.stmt) == SQLITE_ROW) {
            // table_info columns: 1 is the name, 2 the declared type, 5 the position in the
            // primary key, 0 when outside it.
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 1));
            std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 2));
            Column c = ColumnFromDeclaration(t.name, name, type);
            c.key = sqlite3_column_int(info.stmt, 5) > 0;
            // Taken before push_back, so the index is the position the column is about to take.
            if (name == "LANG_CODE") t.langColumn = static_cast<int>(t.columns.size());
            t.columns.push_back(c);
        }
    }
    return tables;
}

// Reads a decimal integer with an optional leading "-"; false when the text is not one
// or lies outside [lo, hi].
bool ParseInteger(std::string_view s, long long lo, long long hi, long long& value) {
    // A leading '+' is not accepted; surrounding blanks were already trimmed by SplitFields.
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    // At most ten digits keeps v below 10^10, so it cannot overflow; the range test decides the
    // rest, e.g. "-32768" fits SmallInt and "40000" does not.
    if (s.empty() || s.size() > 10) return false;
    long long v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    value = negative ? -v : v;
    return value >= lo && value <= hi;
}

bool ParseBoolean(std::string_view s, int& value) {
    std::string l;
    // Only ASCII A–Z are lowered, so "TRUE", "True" and "T" give 1 and "No" fails.
    for (char ch : s) l += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (l == "true" || l == "t" || l == "1") value = 1;
    else if (l == "false" || l == "f" || l == "0") value = 0;
    else return false;
    return true;
}

// Loads one table's source file through a single prepared insert reused for every row; the
// referenced Table must outlive the loader.
class TableLoader {
public:
    TableLoader(sqlite3* db, const Table& table, std::string path) : db_(db), table_(table), path_(std::move(path)) {}

    void Load() {
        std::string content = ReadWholeFile(path_);
        PrepareInsert();
        bool headerSeen = false;
        size_t lineNo = 0;
        std::string_view rest(content);
        // Lines end at '\n'; a last line without one is still read, and lineNo counts comment and
        // blank lines too, so error positions match the file.
        while (!rest.empty()) {
            size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
            ++lineNo;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Checked before the comment test, so bad bytes fail even on comment lines.
            if (!IsValidUtf8(line)) Fail(lineNo, "the line is not valid UTF-8");
            // Only a '#' in the very first character marks a comment; an indented '#' is data.
            if (Trim(line).empty() || line.front() == '#') continue;
            std::vector<std::string_view> fields = SplitFields(line);
            if (!headerSeen) {
                CheckHeader(lineNo, fields);
                headerSeen = true;
            } else {
                InsertRecord(lineNo, fields);
            }
        }
        // A file with no header, including an empty file, is refused; a header alone leaves the
        // table empty.
        if (!headerSeen) Fail(0, "the header line naming the columns is missing");
    }

private:
    [[noreturn]] void Fail(size_t lineNo, const std::string& what) const {
        std::string where = lineNo ? path_ + ":" + std::to_string(lineNo) : path_;
        throw SourceError(where + ": " + what);
    }

    void PrepareInsert() {
        // Columns are not named, so values bind by position in declared order; three columns give
        // VALUES (?, ?, ?).
        std::string sql = "INSERT INTO " + Quote(table_.name) + " VALUES (";
        for (size_t i = 0; i < table_.columns.size(); ++i) sql += i ? ", ?" : "?";
        sql += ")";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_.stmt, nullptr) != SQLITE_OK)
            Fail(0, std::string("cannot prepare the insert: ") + sqlite3_errmsg(db_));
    }

    void CheckHeader(size_t lineNo, const std::vector<std::string_view>& fields) const {
        std::string expected, found;
        // Both sides are joined with '|' from trimmed names, so spacing in the header is free but
        // name order and case must match.
        for (const auto& c : table_.columns) expected += (expected.empty() ? "" : "|") + c.name;
        for (auto f : fields) found += (found.empty() ? "" : "|") + std::string(f);
        if (expected != found) Fail(lineNo, "the header line must name the columns " + expected + ", not " + found);
    }

    const CodePageConverter& ConverterFor(const std::vector<std::string_view>& fields) {
        int cp = table_.langColumn >= 0 ? CodePageOfLanguage(fields[table_.langColumn]) : CodePageOfLanguage("");
        // One converter per code page, built on first use and kept for the whole file.
        auto& slot = converters_[cp];
        if (!slot) slot = std::make_unique<CodePageConverter>(cp);
        return *slot;
    }

    void InsertRecord(size_t lineNo, const std::vector<std::string_view>& fields) {
        // Checked first, so ConverterFor can index fields by langColumn.
        if (fields.size() != table_.columns.size())
            Fail(lineNo, std::to_string(fields.size()) + " fields where the table has " +
                             std::to_string(table_.columns.size()) + " columns");
        const CodePageConverter& conv = ConverterFor(fields);
        // Bindings are cleared because empty values skip binding and must become NULL, not the
        // previous row's value.
        sqlite3_reset(insert_.stmt);
        sqlite3_clear_bindings(insert_.stmt);
        for (size_t i = 0; i < fields.size(); ++i)
            BindValue(lineNo, static_cast<int>(i) + 1, table_.columns[i], fields[i], conv);
        // Constraint failures such as a duplicate key surface here and stop the load.
        if (sqlite3_step(insert_.stmt) != SQLITE_DONE)
            Fail(lineNo, std::string("the row is refused: ") + sqlite3_errmsg(db_));
    }

    void BindValue(size_t lineNo, int index, const Column& c, std::string_view value, const CodePageConverter& conv) {
        // An unbound parameter stays NULL after sqlite3_clear_bindings; key columns refuse it
        // instead.
        if (value.empty()) {
            if (c.key) Fail(lineNo, "the key column " + c.name + " is empty");
            return;  // NULL
        }
        long long n = 0;
        int b = 0;
        switch (c.kind) {
        case Kind::SmallInt:
            // Both integer kinds are range-checked to signed 16 or 32 bits, then bound as 64-bit.
            if (!ParseInteger(value, -32768, 32767, n))
                Fail(lineNo, c.name + ": \"" + std::string(value) + "\" is not a 16-bit integer");
            sqlite3_bind_int64(insert_.stmt, index, n);
            return;
        case Kind::Integer:
            if (!ParseInteger(value, -2147483648LL, 2147483647LL, n))
                Fail(lineNo, c.name + ": \"" + std::string(value) + "\" is not a 32-bit integer");
            sqlite3_bind_int64(insert_.stmt, index, n);
            return;
        case Kind::Boolean:
            if (!ParseBoolean(value, b)) Fail(lineNo, c.name + ": \"" + std::string(value) + "\" is not True or False");
            sqlite3_bind_int(insert_.stmt, index, b);
            return;
        case Kind::Text: BindText(lineNo, index, c, value, conv); return;
        }
    }

    void BindText(size_t lineNo, int index, const Column& c, std::string_view value, const CodePageConverter& conv) {
        std::string bytes;
        // A runtime_error from Convert becomes a SourceError naming file, line and column.
        try {
            bytes = conv.Convert(value);
        } catch (const std::runtime_error& e) {
            Fail(lineNo, c.name + ": " + e.what());
        }
        // The width counts converted bytes, not UTF-8 input: "Grüße" is 7 bytes in UTF-8 but 5 in
        // a one-byte-per-character code page.
        if (bytes.size() > static_cast<size_t>(c.width))
            Fail(lineNo, c.name + ": the text has " + std::to_string(bytes.size()) + " characters, the column holds " +
                             std::to_string(c.width));
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since `bytes` dies when this method
        // returns, before the step.
        sqlite3_bind_text(insert_.stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }

    sqlite3* db_;
    const Table& table_;
    std::string path_;
    StmtHandle insert_;
    // Keyed by code page number; owns each converter for the loader's lifetime.
    std::map<int, std::unique_ptr<CodePageConverter>> converters_;
};

// A source file that names no table of the schema is a fault (a misspelt name would
// otherwise leave its table empty without a word).
void CheckNoStraySources(const std::string& tablesDir, const std::vector<Table>& tables) {
    std::error_code ec;
    // This overload reports an unreadable or missing directory through ec, checked after the loop.
    for (const auto& entry : std::filesystem::directory_iterator(tablesDir, ec)) {
        // Only ".txt" files count, and the stem must equal a table name exactly.
        if (entry.path().extension() != ".txt") continue;
        std::string stem = entry.path().stem().string();
        bool known = false;
        for (const auto& t : tables) known = known || t.name == stem;
        if (!known) throw SourceError(entry.path().string() + ": no table of schema.sql has this name");
    }
    if (ec) throw SourceError(tablesDir + ": cannot be read: " + ec.message());
}

void BuildInto(const std::string& sourceDir, const std::string& file) {
    DbHandle h;
    if (sqlite3_open_v2(file.c_str(), &h.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error(file + ": cannot be created: " + (h.db ? sqlite3_errmsg(h.db) : "out of memory"));
    // The schema script fixes which tables and columns exist; ReadTables reads them back from the
    // database.
    Exec(h.db, ReadWholeFile(sourceDir + "/schema.sql"), sourceDir + "/schema.sql");
    std::vector<Table> tables = ReadTables(h.db);
    // Checked before any row is loaded, so a stray file fails at once.
    CheckNoStraySources(sourceDir + "/tables", tables);
    // All tables load in one transaction; any throw skips COMMIT and the caller deletes the file.
    Exec(h.db, "BEGIN", "begin");
    // Each table needs tables/<name>.txt; a missing file fails in ReadWholeFile.
    for (const auto& t : tables) TableLoader(h.db, t, sourceDir + "/tables/" + t.name + ".txt").Load();
    Exec(h.db, "COMMIT", "commit");
    // Closed explicitly so a failed close is reported rather than ignored in the destructor.
    if (sqlite3_close(h.db) != SQLITE_OK) throw std::runtime_error(file + ": cannot be closed");
    h.db = nullptr;
}

}  // namespace

void BuildSampleDatabase(const std::string& sourceDir, const std::string& outputFile) {
    // Builds under "<output>.part" and renames only after success, so a failed build never leaves
    // a partial database under outputFile.
    std::string temp = outputFile + ".part";
    // Removes a leftover from an earlier run, which the open with SQLITE_OPEN_CREATE would
    // otherwise reuse.
    std::remove(temp.c_str());
    try {
        BuildInto(sourceDir, temp);
    } catch (...) {
        // Any exception removes the partial file and is rethrown unchanged.
        std::remove(temp.c_str());
        throw;
    }
    if (std::rename(temp.c_str(), outputFile.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error(outputFile + ": cannot be written");
    }
}

}  // namespace sampledb
