// Cursor, edit states, events, filter and field conversions of every dataset. Rows live in
// memory in key order, so moving and key searches never touch the database.
#include "DataSet.h"

#include "Database.h"
#include "Exceptions.h"
#include "SqliteConnection.h"
#include "SysUtils.h"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace {
// The counter starts at 0, so the first value handed out is 1. A dataset that has never been
// opened keeps its initial 0 and so never matches a generation from any state.
uint64_t gRowsGeneration = 0;  // process-wide, so that no two states of any dataset share a value
}

// ---- field definitions ----

void TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
    // Only string fields keep a width. For example, Add("N", ftInteger, 10) stores Size 0, which
    // the field treats as unbounded.
    Items.push_back(TFieldDef{name, dataType, dataType == ftString ? size : 0, required});
}

// ---- fields ----

const TFieldValue& TField::Value() const {
    // Every read goes through here: first the active check, then the bound check, then
    // CurrentValue. CurrentValue picks the edit buffer while editing and the current visible row
    // otherwise.
    dataSet_->CheckActive();
    if (column_ < 0) dataSet_->Fail("Field '" + name_ + "' not found");
    return dataSet_->CurrentValue(column_);
}

bool TField::IsNull() const { return Value().Null; }

bool TField::IsCut() const { return Value().Cut; }

// An empty field gives "" whatever its type. String and unknown fields return the stored text,
// which was trimmed of trailing blanks when read.
std::string TField::AsString() const {
    const TFieldValue& v = Value();
    if (v.Null) return "";
    switch (def_.DataType) {
    case ftSmallint:
    case ftInteger: return IntToStr(v.Int);
    case ftBoolean: return v.Int ? "True" : "False";
    default: return v.Str;
    }
}

// Puts back the trimmed blanks after the text: Str "AB" with TrailingBlanks 2 gives "AB  ". A null
// value still gets its counted blanks.
std::string TField::AsStoredString() const {
    const TFieldValue& v = Value();
    if (def_.DataType != ftString && def_.DataType != ftUnknown) return AsString();
    return (v.Null ? std::string() : v.Str) + std::string(static_cast<std::size_t>(v.TrailingBlanks), ' ');
}

bool TField::TryAsInteger(int& value) const {
    const TFieldValue& v = Value();
    if (v.Null) return false;
    switch (def_.DataType) {
    case ftSmallint:
    case ftInteger:
        // Int is 64-bit, so a stored 3000000000 reports false here instead of wrapping into an
        // int.
        if (v.Int < std::numeric_limits<int>::min() || v.Int > std::numeric_limits<int>::max()) return false;
        value = int(v.Int);
        return true;
    // Booleans never count as integers here, even though Int holds 0 or 1.
    case ftBoolean: return false;
    default: return TryStrToInt(v.Str, value);
    }
}

int TField::AsInteger() const {
    const TFieldValue& v = Value();
    // An empty string field passes "" to StrToInt like any other text. Only numeric fields map an
    // empty value to 0.
    if (def_.DataType == ftString || def_.DataType == ftUnknown) return StrToInt(v.Null ? "" : v.Str);
    return v.Null ? 0 : int(v.Int);
}

bool TField::AsBoolean() const {
    const TFieldValue& v = Value();
    if (v.Null) return false;
    if (def_.DataType == ftString || def_.DataType == ftUnknown) {
        // Only the first byte is looked at: "Yes" and "true" give true, while "1" and "" give
        // false.
        char c = v.Str.empty() ? '\0' : v.Str[0];
        return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    return v.Int != 0;
}

void TField::Assign(TFieldValue value) {
    dataSet_->CheckActive();
    if (column_ < 0) dataSet_->Fail("Field '" + name_ + "' not found");
    // Checks run in this order: closed, unbound, not editing, read-only, out of range. The first
    // one that applies raises.
    if (dataSet_->state_ != dsEdit && dataSet_->state_ != dsInsert)
        dataSet_->Fail("Dataset not in edit or insert mode");
    if (readOnly_) dataSet_->Fail("Field '" + name_ + "' cannot be modified");
    // Booleans need no range check, because SetAsInteger and SetAsBoolean already store only 0 or
    // 1.
    if (!value.Null && def_.DataType == ftSmallint && (value.Int < -32768 || value.Int > 32767))
        dataSet_->Fail(IntToStr(value.Int) + " is not a valid value for field '" + name_ +
                       "'. The allowed range is -32768 to 32767");
    // Rejects values outside the 32-bit range, for example SetAsInteger(5000000000) on an
    // ftInteger field.
    if (!value.Null && def_.DataType == ftInteger && (value.Int < INT32_MIN || value.Int > INT32_MAX))
        dataSet_->Fail(IntToStr(value.Int) + " is not a valid value for field '" + name_ + "'");
    // A freshly built TFieldValue has Cut false and TrailingBlanks 0, so an assigned value never
    // reads as cut.
    dataSet_->buffer_[column_] = std::move(value);
    // Marks the column so that UpdateRow writes it. Columns without a mark keep their stored
    // value.
    dataSet_->changed_[size_t(column_)] = true;
    // Makes CheckBrowseMode post the row rather than drop it when the cursor moves away.
    dataSet_->modified_ = true;
}

void TField::SetAsString(std::string_view text) {
    // Starts null, so empty text stores an empty field for every type.
    TFieldValue v;
    switch (def_.DataType) {
    case ftSmallint:
    case ftInteger:
        if (!text.empty()) {
            v.Null = false;
            v.Int = StrToInt(text);
        }
        break;
    case ftBoolean:
        if (!text.empty()) {
            // Accepts any leading part of TRUE or FALSE in any case: "t", "Tr" and "true" give 1,
            // and "f" gives 0. Text longer than the word, such as "TRUEX", compares the whole word
            // with a longer text, matches neither, and fails.
            if (std::string_view("TRUE").substr(0, text.size()) == UpperCase(text)) v.Int = 1;
            else if (std::string_view("FALSE").substr(0, text.size()) == UpperCase(text)) v.Int = 0;
            else dataSet_->Fail("'" + std::string(text) + "' is not a valid boolean value for field '" + name_ + "'");
            // Reached only when a branch matched, since Fail throws.
            v.Null = false;
        }
        break;
    default: {
        std::string_view s = text;
        // Cuts to the width first, then trims. With Size 5, "ab   cd" becomes "ab   " and then
        // "ab". Text made only of blanks ends up null.
        if (def_.Size > 0 && s.size() > size_t(def_.Size)) s = s.substr(0, def_.Size);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (!s.empty()) {
            v.Null = false;
            v.Str = std::string(s);
        }
    }
    }
    Assign(std::move(v));
}

void TField::SetAsInteger(int64_t value) {
    // String fields go through SetAsString, so the width cut and blank trimming apply to the
    // decimal text.
    if (def_.DataType == ftString || def_.DataType == ftUnknown) return SetAsString(IntToStr(value));
    TFieldValue v;
    v.Null = false;
    // Any non-zero value stores 1 in a Boolean field, for example 7 becomes 1.
    v.Int = def_.DataType == ftBoolean ? (value != 0) : value;
    Assign(std::move(v));
}

void TField::SetAsBoolean(bool value) {
    // "T" and "F" are read back by AsBoolean as true and false.
    if (def_.DataType == ftString || def_.DataType == ftUnknown) return SetAsString(value ? "T" : "F");
    TFieldValue v;
    v.Null = false;
    v.Int = value ? 1 : 0;
    Assign(std::move(v));
}

// Clearing still needs edit or insert state and is refused on a read-only field.
void TField::Clear() { Assign(TFieldValue{}); }

// ---- dataset ----

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // Derived parts are gone by now; only release what this class holds.
    if (database_) database_->Detach(this);
}

// Unnamed datasets report as "Dataset".
std::string TDataSet::Label() const { return name_.empty() ? "Dataset" : name_; }

// Every error of the dataset and its fields is prefixed here, for example "Orders: Field 'X' not
// found".
void TDataSet::Fail(const std::string& message) const { throw EDatabaseError(Label() + ": " + message); }

void TDataSet::CheckActive() const {
    if (state_ == dsInactive) Fail("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
    if (state_ != dsInactive) Fail("Cannot perform this operation on an open dataset");
}

void TDataSet::SetDatabaseName(const std::string& name) {
    // The database of an open dataset cannot change.
    CheckInactive();
    databaseName_ = name;
}

std::shared_ptr<SqliteConnection> TDataSet::Connect() {
    // An alias wins over a folder of the same name. Only this path records database_, which
    // ReleaseConnection later detaches.
    if (TDatabase* db = TDatabase::FindDatabase(databaseName_)) {
        database_ = db;
        return db->Attach(this);
    }
    // Not an alias: a folder named directly.
    std::error_code ec;
    // The error_code overload makes a filesystem error count as "not a folder" instead of
    // throwing. An empty name is skipped and falls through to Fail.
    if (!databaseName_.empty() && std::filesystem::is_directory(databaseName_, ec)) {
        std::string folder = databaseName_;
        // Ensures a separator, so "data" becomes "data/".
        if (folder.back() != '/') folder += '/';
        return std::make_shared<SqliteConnection>(folder);
    }
    // Fail never returns, so the function needs no return after it.
    Fail("Unknown database: " + databaseName_);
}

// Case-blind linear search that returns the first match; -1 when no column has that name.
int TDataSet::ColumnOf(std::string_view fieldName) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (SameText(columns_[i].Name, fieldName)) return int(i);
    return -1;
}

void TDataSet::BindFields() {
    // Checked before any rebinding, so a missing declared column leaves fields_ untouched.
    for (const auto& f : fields_)
        if (f->declared_ && ColumnOf(f->name_) < 0) Fail("Field '" + f->name_ + "' not found");
    // Fields already made keep their objects (and settings); new columns get new fields, and
    // fields of columns that are gone (a query's new statement) go.
    std::vector<std::unique_ptr<TField>> bound;
    for (const TFieldDef& def : columns_) {
        // Moved-from entries are null, hence the f check. Of two columns whose names differ only
        // in case, the second gets a new field.
        auto it = std::find_if(fields_.begin(), fields_.end(),
                               [&](const std::unique_ptr<TField>& f) { return f && SameText(f->name_, def.Name); });
        std::unique_ptr<TField> field = it != fields_.end() ? std::move(*it) : std::make_unique<TField>(this, def.Name);
        field->def_ = def;
        // bound grows by one per column, so column_ equals the column's index in the loaded rows.
        field->column_ = int(bound.size());
        // Only ever raises Required, so a SetRequired(true) made earlier survives.
        if (def.Required) field->required_ = true;
        bound.push_back(std::move(field));
    }
    // Fields whose column no longer exists are destroyed here.
    fields_ = std::move(bound);
}

void TDataSet::Open() {
    // Opening an open dataset does nothing.
    if (state_ != dsInactive) return;
    try {
        columns_.clear();
        rows_.clear();
        LoadRows(columns_, rows_);
        BindFields();
        // Keys must be known before RebuildVisible sorts the rows.
        keyColumns_ = ResolveKey();
        // A bad filter makes Open fail, with the cleanup below.
        ParseFilter();
    } catch (...) {
        // Leaves the dataset closed with no rows and every field unbound before rethrowing.
        columns_.clear();
        rows_.clear();
        for (auto& f : fields_) f->column_ = -1;
        ReleaseConnection();
        throw;
    }
    // The state is set before First, because First calls CheckActive.
    state_ = dsBrowse;
    RebuildVisible(nullptr, 0);
    First();
}

void TDataSet::ReleaseConnection() {
    // The derived class releases its connection first, then the alias forgets this dataset.
    Disconnect();
    if (database_) database_->Detach(this);
    database_ = nullptr;
}

void TDataSet::Close() {
    // Closing a closed dataset still lets go of any connection.
    if (state_ == dsInactive) return ReleaseConnection();
    // The edit buffer is simply cleared below, so a pending edit is dropped, never posted.
    state_ = dsInactive;
    rowsGeneration_ = ++gRowsGeneration;
    buffer_.clear();
    modified_ = false;
    visible_.clear();
    rows_.clear();
    cursor_ = 0;
    bof_ = eof_ = true;
    // Unbound fields make every accessor fail until the next Open.
    for (auto& f : fields_) f->column_ = -1;
    ReleaseConnection();
}

void TDataSet::Refresh() {
    CheckActive();
    // Posts or drops a pending edit before reading.
    CheckBrowseMode();
    if (!RowsMayHaveChanged()) return;
    // The current row is remembered by its row id, -1 when there are no rows.
    int64_t keepId = visible_.empty() ? -1 : visible_[cursor_]->RowId;
    std::vector<TFieldDef> columns;
    std::vector<std::unique_ptr<TRecordRow>> rows;
    LoadRows(columns, rows);
    // Only the column count is compared, not names or types.
    if (columns.size() != columns_.size()) Fail("The table's fields changed while it was open");
    rows_ = std::move(rows);
    const TRecordRow* keep = nullptr;
    for (const auto& r : rows_)
        if (r->RowId == keepId) keep = r.get();
    // When the row is gone, the same index is kept, clamped. Cursor 5 with 4 rows left lands on
    // index 3. No AfterScroll fires.
    RebuildVisible(keep, cursor_);
    // Otherwise Bof and Eof keep their values.
    if (visible_.empty()) bof_ = eof_ = true;
}

int TDataSet::RecordCount() const {
    CheckActive();
    // Counts rows that pass the filter, not every loaded row.
    return int(visible_.size());
}

const TFieldValue& TDataSet::CurrentValue(int column) const {
    if (state_ == dsEdit || state_ == dsInsert) return buffer_[column];
    // Shared null value, so the fields of an empty dataset read as empty.
    static const TFieldValue kEmpty;
    if (visible_.empty()) return kEmpty;
    return visible_[cursor_]->Values[column];
}

TField* TDataSet::FindField(std::string_view name) {
    // Reports look fields up by name many times a page: the names' lengths and an exact match
    // settle most candidates before the case-blind comparison.
    for (auto& f : fields_) {
        const std::string& own = f->name_;
        // A cheap length test rules out most names before any comparison. Equal length is
        // necessary for a case-blind match to succeed.
        if (own.size() != name.size()) continue;
        if (own == name || SameText(own, name)) return f.get();
    }
    return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) {
    TField* f = FindField(name);
    if (!f) Fail("Field '" + std::string(name) + "' not found");
    return f;
}

TField* TDataSet::Fields(int index) {
    // Valid indexes run from 0 to FieldCount()-1.
    if (index < 0 || index >= int(fields_.size())) Fail("Field index " + IntToStr(index) + " out of range");
    return fields_[index].get();
}

TField* TDataSet::DefineField(const std::string& name) {
    // An existing field is returned even while open; only a new declaration needs a closed
    // dataset.
    if (TField* f = FindField(name)) return f;
    CheckInactive();
    fields_.push_back(std::make_unique<TField>(this, name));
    fields_.back()->declared_ = true;
    return fields_.back().get();
}

// ---- order and filter ----

bool TDataSet::PassesFilter(const TRecordRow& row) const {
    // Without a resolved filter, every row passes.
    if (filterColumn_ < 0) return true;
    const TFieldValue& v = row.Values[filterColumn_];
    const TFieldDef& def = columns_[filterColumn_];
    // Builds the same text that AsString gives. A null value gives "", so a filter "X = ''"
    // matches empty fields. The comparison is exact and case-sensitive.
    std::string text = v.Null                                                  ? ""
                       : def.DataType == ftString || def.DataType == ftUnknown ? v.Str
                       : def.DataType == ftBoolean                             ? (v.Int ? "True" : "False")
                                                                               : IntToStr(v.Int);
    return text == filterValue_;
}

void TDataSet::ParseFilter() {
    filterColumn_ = -1;
    filterValue_.clear();
    std::string f = Trim(filter_);
    // When filtering is off or the text is blank, nothing is resolved and every row passes.
    if (!filtered_ || f.empty()) return;
    // FIELD = 'literal' (or "literal"); a doubled quote inside the literal stands for one.
    size_t eq = f.find('=');
    std::string field = eq == std::string::npos ? "" : Trim(f.substr(0, eq));
    std::string rest = eq == std::string::npos ? "" : Trim(f.substr(eq + 1));
    // The literal must start and end with the same quote and be at least two characters long.
    if (field.empty() || rest.size() < 2 || (rest[0] != '\'' && rest[0] != '"') || rest.back() != rest[0])
        Fail("Filter expression not supported: " + filter_);
    const char quote = rest[0];
    std::string literal;
    // Walks the characters between the outer quotes.
    for (size_t i = 1; i + 1 < rest.size(); ++i) {
        if (rest[i] == quote) {
            // The i + 2 test keeps the closing quote from pairing. "'a''b'" gives a'b, while
            // "'a''" and "'a'b'" fail.
            if (i + 2 < rest.size() && rest[i + 1] == quote) ++i;
            else Fail("Filter expression not supported: " + filter_);
        }
        literal += rest[i];
    }
    int column = ColumnOf(field);
    if (column < 0) Fail("Field '" + field + "' not found");
    filterColumn_ = column;
    while (!literal.empty() && literal.back() == ' ') literal.pop_back();
    filterValue_ = literal;
}

void TDataSet::RebuildVisible(const TRecordRow* keep, int fallbackIndex) {
    // Any rebuild invalidates row numbers remembered by callers.
    rowsGeneration_ = ++gRowsGeneration;
    visible_.clear();
    visible_.reserve(rows_.size());
    for (const auto& r : rows_)
        if (PassesFilter(*r)) visible_.push_back(r.get());
    // Ties on every key column fall back to row id, so the order is total and equal keys keep
    // their stored order.
    const auto before = [this](const TRecordRow* a, const TRecordRow* b) {
        for (int c : keyColumns_)
            if (int d = CompareValues(a->Values[c], b->Values[c])) return d < 0;
        return a->RowId < b->RowId;
    };
    // Tables are mostly stored in key order already: one pass finds that out.
    if (!std::is_sorted(visible_.begin(), visible_.end(), before)) std::sort(visible_.begin(), visible_.end(), before);
    int index = fallbackIndex;
    if (keep) {
        // The kept row is found by pointer, so it must belong to rows_.
        auto it = std::find(visible_.begin(), visible_.end(), keep);
        if (it != visible_.end()) index = int(it - visible_.begin());
    }
    // Clamped into range: fallback 7 with 5 rows gives 4; no rows gives 0.
    cursor_ = visible_.empty() ? 0 : std::clamp(index, 0, int(visible_.size()) - 1);
}

void TDataSet::ApplyKey(std::vector<int> keyColumns) {
    keyColumns_ = std::move(keyColumns);
    // While closed, the keys are only stored. Open replaces them with ResolveKey's result.
    if (state_ == dsInactive) return;
    CheckBrowseMode();
    // Keeps the current row, or failing that the current index.
    RebuildVisible(visible_.empty() ? nullptr : visible_[cursor_], cursor_);
}

void TDataSet::SetFilter(const std::string& filter) {
    // Setting the same text does nothing, not even a move to the first row.
    if (filter == filter_) return;
    std::string old = filter_;
    filter_ = filter;
    // Stored only; it is parsed at Open or when Filtered is switched on.
    if (state_ == dsInactive || !filtered_) return;
    CheckBrowseMode();
    try {
        ParseFilter();
    } catch (...) {
        // Restores the previous text and its parsed form so the rows on show still match it. The
        // rows are not rebuilt.
        filter_ = old;
        ParseFilter();
        throw;
    }
    RebuildVisible(nullptr, 0);
    First();
}

void TDataSet::SetFiltered(bool value) {
    if (value == filtered_) return;
    filtered_ = value;
    if (state_ == dsInactive) return;
    CheckBrowseMode();
    try {
        ParseFilter();
    } catch (...) {
        // The flag goes back and is parsed again, so the dataset keeps its previous filtering.
        filtered_ = !value;
        ParseFilter();
        throw;
    }
    RebuildVisible(nullptr, 0);
    First();
}

// ---- moving ----

void TDataSet::MoveTo(int index) {
    // No range check; callers pass a valid index.
    cursor_ = index;
    bof_ = eof_ = false;
    FireEvent(AfterScroll);
}

int TDataSet::RecNo() const {
    if (state_ == dsInactive || visible_.empty()) return 0;
    return cursor_ + 1;
}

void TDataSet::SetRecNo(int value) {
    CheckActive();
    CheckBrowseMode();
    // With 3 visible rows, only 1 to 3 are accepted.
    if (value < 1 || value > int(visible_.size())) Fail("Record number " + IntToStr(value) + " out of range");
    MoveTo(value - 1);
}

void TDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    cursor_ = 0;
    bof_ = true;
    // On an empty dataset both flags are true, yet AfterScroll still fires.
    eof_ = visible_.empty();
    FireEvent(AfterScroll);
}

void TDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    cursor_ = visible_.empty() ? 0 : int(visible_.size()) - 1;
    eof_ = true;
    bof_ = visible_.empty();
    FireEvent(AfterScroll);
}

void TDataSet::Next() {
    CheckActive();
    CheckBrowseMode();
    // Already past the end, Next does nothing and fires no event.
    if (eof_) return;
    if (cursor_ + 1 < int(visible_.size())) return MoveTo(cursor_ + 1);
    eof_ = true;  // reaching the end counts as a scroll, staying there does not
    FireEvent(AfterScroll);
}

void TDataSet::Prior() {
    CheckActive();
    CheckBrowseMode();
    // Already before the start, Prior does nothing and fires no event.
    if (bof_) return;
    if (cursor_ > 0) return MoveTo(cursor_ - 1);
    bof_ = true;
    FireEvent(AfterScroll);
}

// ---- editing ----

int64_t TDataSet::InsertRow(const std::vector<TFieldValue>&) { Fail("Cannot modify a read-only dataset"); }
// A dataset that does not override these refuses every write.
void TDataSet::UpdateRow(int64_t, const std::vector<TFieldValue>&, const std::vector<bool>&) {
    Fail("Cannot modify a read-only dataset");
}
void TDataSet::DeleteRow(int64_t) { Fail("Cannot modify a read-only dataset"); }

void TDataSet::CheckBrowseMode() {
    // Outside edit and insert, nothing happens.
    if (state_ != dsEdit && state_ != dsInsert) return;
    // Post may throw, leaving the dataset in its edit state.
    if (modified_) Post();
    else Cancel();
}

void TDataSet::Edit() {
    CheckActive();
    // Calling Edit while already editing keeps the current buffer.
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (visible_.empty()) return Insert();
    if (!CanModify()) Fail("Cannot modify a read-only dataset");
    // Fires before any change, so a raising handler leaves the dataset browsing.
    FireEvent(BeforeEdit);
    buffer_ = visible_[cursor_]->Values;
    // A fresh edit has no columns marked, so UpdateRow writes only what is set from here on.
    changed_.assign(buffer_.size(), false);
    modified_ = false;
    state_ = dsEdit;
}

void TDataSet::Insert() {
    CheckActive();
    // A pending edit is posted or dropped before the new row starts.
    CheckBrowseMode();
    if (!CanModify()) Fail("Cannot modify a read-only dataset");
    buffer_.assign(columns_.size(), TFieldValue{});
    changed_.assign(columns_.size(), false);
    modified_ = false;
    // The state changes before OnNewRecord, so the handler can assign defaults; Assign requires
    // edit or insert.
    state_ = dsInsert;
    try {
        FireEvent(OnNewRecord);
    } catch (...) {
        // A raising handler ends the insert and the dataset goes back to browsing.
        buffer_.clear();
        state_ = dsBrowse;
        throw;
    }
    // The marks in changed_ stay set. Post still hands the whole buffer to InsertRow.
    modified_ = false;  // defaults set by OnNewRecord alone are no change worth posting
    FireEvent(AfterScroll);
}

void TDataSet::Append() { Insert(); }

void TDataSet::Post() {
    CheckActive();
    // Posting while browsing does nothing.
    if (state_ != dsEdit && state_ != dsInsert) return;
    // BeforePost can still assign fields before the required check reads the buffer.
    FireEvent(BeforePost);
    for (const auto& f : fields_)
        if (f->required_ && buffer_[f->column_].Null) Fail("Field '" + f->name_ + "' must have a value");
    if (state_ == dsInsert) {
        auto row = std::make_unique<TRecordRow>();
        row->Values = buffer_;
        // The row is written before it joins rows_, so a failed write leaves memory unchanged.
        row->RowId = InsertRow(buffer_);
        TRecordRow* added = row.get();
        rows_.push_back(std::move(row));
        state_ = dsBrowse;
        // The key decides where the new row lands; the cursor follows it there.
        RebuildVisible(added, cursor_);
    } else {
        TRecordRow* row = visible_[cursor_];
        // Written first, then copied into memory, so a failed update leaves the loaded row as it
        // was.
        UpdateRow(row->RowId, buffer_, changed_);
        row->Values = buffer_;
        state_ = dsBrowse;
        RebuildVisible(row, cursor_);
    }
    buffer_.clear();
    modified_ = false;
    // After a successful post, Bof and Eof are both false when any row is on show.
    if (!visible_.empty()) bof_ = eof_ = false;
    FireEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    const bool wasInsert = state_ == dsInsert;
    buffer_.clear();
    modified_ = false;
    state_ = dsBrowse;
    // Dropping an edit fires nothing; only a dropped new row counts as a scroll.
    if (wasInsert) FireEvent(AfterScroll);  // back on the row that was current
}

void TDataSet::Delete() {
    CheckActive();
    // Deleting an unposted new row only drops it.
    if (state_ == dsInsert) return Cancel();
    if (visible_.empty()) Fail("Cannot perform this operation on an empty dataset");
    if (!CanModify()) Fail("Cannot modify a read-only dataset");
    // A pending edit is dropped, not posted.
    Cancel();
    // Fires before any change, so a raising handler prevents the delete.
    FireEvent(BeforeDelete);
    TRecordRow* row = visible_[cursor_];
    // The database delete comes first, so a failure leaves the in-memory rows intact.
    DeleteRow(row->RowId);
    rowsGeneration_ = ++gRowsGeneration;
    int at = cursor_;
    visible_.erase(visible_.begin() + at);
    // The row must be erased from visible_ before rows_, because erasing from rows_ destroys the
    // row itself.
    rows_.erase(std::find_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; }));
    // The row after the deleted one becomes current. Deleting the last of 3 rows (index 2) moves
    // to index 1.
    cursor_ = visible_.empty() ? 0 : std::min(at, int(visible_.size()) - 1);
    // Both flags are true only when no row remains.
    bof_ = eof_ = visible_.empty();
    FireEvent(AfterDelete);
    FireEvent(AfterScroll);
}
