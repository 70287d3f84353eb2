// Database aliases and the SQLite connection behind them. Every live TDatabase is listed so
// that datasets find their alias by name; closing an alias closes its datasets first.
#include "Database.h"

#include "DataSet.h"
#include "Exceptions.h"
#include "Files.h"
#include "SqliteConnection.h"
#include "SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {
// A function-local static, so the list exists before any TDatabase is built, even one built during
// static initialization. It holds raw pointers: the constructor adds each alias and the destructor
// removes it.
std::vector<TDatabase*>& LiveDatabases() {
    static std::vector<TDatabase*> list;
    return list;
}
}  // namespace

// Registers this alias so FindDatabase can reach it by name for as long as it lives.
TDatabase::TDatabase() { LiveDatabases().push_back(this); }

TDatabase::~TDatabase() {
    // Closing first closes the datasets open on this alias and drops the connection while the
    // alias is still listed.
    Close();
    auto& list = LiveDatabases();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TDatabase* TDatabase::FindDatabase(std::string_view name) {
    // An empty name never matches, not even an alias whose DatabaseName is empty. When two live
    // aliases share a name in different letter case, the one registered first is returned.
    if (name.empty()) return nullptr;
    for (TDatabase* db : LiveDatabases())
        if (SameText(db->DatabaseName, name)) return db;
    return nullptr;
}

std::string TDatabase::Path() const {
    std::string path;
    // Every entry is scanned, so the last PATH entry wins. Key and value are trimmed and the key
    // is compared in any case: " path = data" gives "data/". Entries without "=" are skipped.
    for (const std::string& p : Params) {
        size_t eq = p.find('=');
        if (eq != std::string::npos && SameText(Trim(p.substr(0, eq)), "PATH")) path = Trim(p.substr(eq + 1));
    }
    if (path.empty()) return "./";
    if (path.back() != '/') path += '/';
    return path;
}

void TDatabase::Open() {
    // Does nothing while a connection exists.
    if (connection_) return;
    std::string folder = Path();
    // The folder is looked up in any letter case and must be an existing directory. A filesystem
    // error is read as "not a directory" instead of being thrown.
    std::string found = FindFileNoCase(folder);
    std::error_code ec;
    if (found.empty() || !std::filesystem::is_directory(found, ec))
        throw EDatabaseError(DatabaseName + ": Invalid path " + folder);
    if (found.back() != '/') found += '/';
    // Only the folder is checked here; the database file is opened later, in
    // SqliteConnection::Handle.
    connection_ = std::make_shared<SqliteConnection>(found);
}

void TDatabase::Close() {
    std::vector<TDataSet*> open;
    // The list is swapped out first, so a dataset that Detaches while closing finds it already
    // empty and cannot disturb this loop.
    open.swap(dataSets_);
    for (TDataSet* ds : open) ds->Close();
    // Datasets may still hold their own shared_ptr; this releases only the alias's share of the
    // connection.
    connection_.reset();
}

std::shared_ptr<SqliteConnection> TDatabase::Attach(TDataSet* dataSet) {
    // Opens the alias on demand, which throws for a bad path. The dataset is recorded once, so
    // repeated attaches do not make Close visit it twice.
    Open();
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
    return connection_;
}

void TDatabase::Detach(TDataSet* dataSet) {
    // Removing a dataset that was never attached changes nothing.
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

// ---- SQLite ----

SqliteConnection::~SqliteConnection() {
    // sqlite3_close_v2 delays the real close until any statements still unfinalized are finalized.
    if (db_) sqlite3_close_v2(db_);
}

std::string SqliteConnection::FilePath() const {
    // Looks for the file in any letter case. When none is found, the exact name is returned, so a
    // newly created file gets that spelling.
    std::string found = FindFileNoCase(folder_ + kDatabaseFileName);
    return found.empty() ? folder_ + kDatabaseFileName : found;
}

sqlite3* SqliteConnection::Handle(const std::string& label, bool create) {
    // The handle is opened once and then cached. The label only prefixes error messages.
    if (db_) return db_;
    const std::string path = FilePath();
    std::error_code ec;
    bool exists = std::filesystem::exists(path, ec);
    // Without create, a missing file raises an error instead of SQLite quietly making an empty
    // database.
    if (!exists && !create) throw EDatabaseError(label + ": database file not found: " + path);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
    // Only an existing file is retried read-only; a failed create is reported as it is.
    if (rc != SQLITE_OK && exists) {
        // A file we may not write is still readable.
        sqlite3_close_v2(db);
        db = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    if (rc != SQLITE_OK) {
        // A failed sqlite3_open_v2 normally still returns a handle carrying the message. A null
        // handle means allocation failed.
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        // The handle has to be closed even after a failed open; closing a null handle does
        // nothing.
        sqlite3_close_v2(db);
        throw EDatabaseError(label + ": cannot open database file " + path + ": " + why);
    }
    // Waits up to 2000 ms on a locked database before a statement reports SQLITE_BUSY.
    sqlite3_busy_timeout(db, 2000);
    db_ = db;
    return db_;
}

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql, std::string label)
    : db_(db), label_(std::move(label)) {
    // Passing the byte length spares SQLite a scan for the terminator. A failed prepare throws
    // through Fail, so a constructed statement always holds a prepared stmt_.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
}

std::string NamingTheFile(sqlite3* db, int rc, std::string why) {
    // Masking with 0xFF turns an extended result code such as SQLITE_IOERR_READ into its primary
    // code, so every variant of these file faults is matched.
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED: {
        // A fault of the file itself names it, as a missing file's message does.
        const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
        // The file name is appended only when there is a handle and the name is non-empty; a
        // temporary or in-memory database gives "".
        if (file && *file) why += std::string(": ") + file;
        break;
    }
    default: break;
    }
    return why;
}

void SqliteStatement::Fail(int rc) const {
    std::string why = sqlite3_errmsg(db_);
    // Only a UNIQUE failure becomes "Key violation"; NOT NULL or CHECK failures keep SQLite's own
    // message.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT && why.find("UNIQUE") != std::string::npos) why = "Key violation";
    throw EDatabaseError(label_ + ": " + NamingTheFile(db_, rc, why));
}

void SqliteStatement::Bind(int index, const TFieldValue& value, TFieldType type) {
    int rc;
    // A null value binds SQL NULL whatever the type. Strings and unknown types bind text; every
    // other type binds Int, so booleans are stored as integers. SQLITE_TRANSIENT makes SQLite copy
    // the text, so the value may change after Bind returns.
    if (value.Null) rc = sqlite3_bind_null(stmt_, index);
    else if (type == ftString || type == ftUnknown)
        rc = sqlite3_bind_text(stmt_, index, value.Str.data(), int(value.Str.size()), SQLITE_TRANSIENT);
    else rc = sqlite3_bind_int64(stmt_, index, value.Int);
    if (rc != SQLITE_OK) Fail(rc);
}

bool SqliteStatement::Step() {
    // Returns true for each row and false at the end; any other code throws.
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(rc);
}

TFieldValue SqliteStatement::Column(int col, TFieldType type, int size) const {
    // A default TFieldValue stands for null. Every path that finds no usable value returns it
    // unchanged.
    TFieldValue v;
    int kind = sqlite3_column_type(stmt_, col);
    if (kind == SQLITE_NULL) return v;
    if (type == ftString || type == ftUnknown) {
        // Blobs are read as raw bytes and other storage as text. The byte count is fetched after
        // the pointer, which is the order SQLite requires.
        const void* data = kind == SQLITE_BLOB ? sqlite3_column_blob(stmt_, col) : sqlite3_column_text(stmt_, col);
        size_t n = size_t(sqlite3_column_bytes(stmt_, col));
        // A zero-length blob gives a null pointer and reads as null.
        if (!data) return v;
        // The value is cut to the field's size before blanks are stripped. For example, "ab  " in
        // a size-3 field becomes "ab " with Cut set, and then "ab" with TrailingBlanks 1.
        if (size > 0 && n > size_t(size)) {
            n = size_t(size);
            v.Cut = true;
        }
        const char* p = static_cast<const char*>(data);
        while (n > 0 && p[n - 1] == ' ') {
            --n;
            ++v.TrailingBlanks;
        }
        // Empty or all-blank text reads as null, so blank-padded fields and empty ones compare
        // alike.
        if (n == 0) return v;
        v.Null = false;
        v.Str.assign(p, n);
        return v;
    }
    if (kind == SQLITE_INTEGER) {
        v.Null = false;
        v.Int = sqlite3_column_int64(stmt_, col);
    } else if (kind == SQLITE_FLOAT) {
        // A fraction is no value of a whole-number field: read as blank, not cut to a number.
        const double d = sqlite3_column_double(stmt_, col);
        // Only whole numbers that fit in int64 are converted. 3.0 gives 3; 3.5 stays null.
        if (d == std::floor(d) && d >= -9.2e18 && d <= 9.2e18) {
            v.Null = false;
            v.Int = static_cast<int64_t>(d);
        }
    } else {
        // Text in a numeric column: read it as a number when it is one.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        int n = 0;
        // The text is trimmed and must parse as an integer; anything else leaves the value null.
        if (text && TryStrToInt(Trim(text), n)) {
            v.Null = false;
            v.Int = n;
        }
    }
    // Any non-zero number in a boolean field becomes 1.
    if (!v.Null && type == ftBoolean) v.Int = v.Int != 0;
    return v;
}

TFieldDef FieldDefFromDeclType(const std::string& name, const char* declType) {
    TFieldDef def;
    def.Name = name;
    // Types are compared trimmed and upper-cased. A null declType, as for an expression column,
    // gives "" and so a string field.
    std::string t = UpperCase(Trim(declType ? declType : ""));
    if (t == "SMALLINT") def.DataType = ftSmallint;
    else if (t == "INTEGER" || t == "INT") def.DataType = ftInteger;
    else if (t == "BOOLEAN" || t == "BOOL" || t == "LOGICAL") def.DataType = ftBoolean;
    else {
        def.DataType = ftString;
        size_t open = t.find('(');
        // Size is taken only from CHAR(n) or VARCHAR(n) with a positive n: "VARCHAR(40)" gives 40.
        // "TEXT" or "CHAR" leave Size at its default.
        if (open != std::string::npos && (t.rfind("CHAR", 0) == 0 || t.rfind("VARCHAR", 0) == 0)) {
            int n = 0;
            size_t close = t.find(')', open);
            if (close != std::string::npos && TryStrToInt(t.substr(open + 1, close - open - 1), n) && n > 0)
                def.Size = n;
        }
    }
    return def;
}

std::string QuoteIdentifier(std::string_view name) {
    std::string q = "\"";
    for (char c : name) {
        // Each embedded double quote is doubled, so a"b becomes "a""b".
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}
