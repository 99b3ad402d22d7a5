/*
 * Wraps the SQLite C API: Database owns a connection closed by sqlite3_close_v2, Statement owns a
 * prepared statement finalized by its deleter and keeps the raw connection for error text, and
 * Transaction holds work between BEGIN IMMEDIATE and COMMIT, rolling back in its destructor while
 * open_ is set. Failing calls throw StorageError with a message and result code. Columns are read
 * under strict type checks instead of SQLite's conversions.
 */
#include "base/sqlite.hpp"

#include <sqlite3.h>

#include <climits>

namespace qm::storage {

// The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff is
// 19, SQLITE_CONSTRAINT.
bool StorageError::is_constraint_violation() const noexcept { return (sqlite_code_ & 0xff) == SQLITE_CONSTRAINT; }

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

int checked_length(std::string_view text) {
    // SQLite takes lengths as int, so a longer text is refused instead of truncated.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw StorageError(sqlite3_errstr(SQLITE_TOOBIG), SQLITE_TOOBIG);
    }
    return static_cast<int>(text.size());
}

}  // namespace

// ---- Database ----

void Database::Closer::operator()(sqlite3* connection) const noexcept { sqlite3_close_v2(connection); }

Database Database::open(const std::filesystem::path& file, int flags) {
    const std::string& name = file.native();
    // c_str would end the path at the NUL and name another file.
    if (name.find('\0') != std::string::npos) {
        throw StorageError("file path contains a NUL character");
    }
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    // SQLite may hand back a handle even when opening fails; owning it first lets the Closer
    // release it when the throw below leaves.
    std::unique_ptr<sqlite3, Closer> connection(raw);
    if (code != SQLITE_OK) {
        std::string text = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code);
        if ((code & 0xff) == SQLITE_CANTOPEN) {
            text += ": " + name;
        }
        throw StorageError(text, code);
    }
    return Database(std::move(connection));
}

std::string Database::error_message() const { return sqlite3_errmsg(connection_.get()); }

void Database::execute_batch(std::string_view sql) {
    // sqlite3_exec needs a terminated text; run statement by statement with sqlite3_prepare_v2's tail instead.
    const char* cursor = sql.data();
    const char* end = sql.data() + sql.size();
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int code = sqlite3_prepare_v2(
            connection_.get(), cursor, checked_length({cursor, static_cast<std::size_t>(end - cursor)}), &raw, &tail);
        if (code != SQLITE_OK) {
            throw StorageError(error_message(), sqlite3_extended_errcode(connection_.get()));
        }
        Statement statement(connection_.get(), raw);
        // The cursor moves on before the null check, so text holding only white space or a comment
        // is passed over.
        cursor = tail;
        if (raw == nullptr) {
            continue;  // white space or a comment only
        }
        // Each statement runs to completion and its rows are dropped.
        while (statement.step()) {}
    }
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(connection_.get(), sql.data(), checked_length(sql), &raw, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw StorageError(error_message(), sqlite3_extended_errcode(connection_.get()));
    }
    // Empty or comment-only text yields no statement, which a Statement cannot hold, so it is
    // refused.
    if (raw == nullptr) {
        throw StorageError("statement text holds no statement", SQLITE_MISUSE);
    }
    return Statement(connection_.get(), raw);
}

void Database::set_extended_result_codes(bool on) {
    const int code = sqlite3_extended_result_codes(connection_.get(), on ? 1 : 0);
    if (code != SQLITE_OK) {
        throw StorageError(sqlite3_errstr(code), code);
    }
}

void Database::set_busy_timeout_ms(int milliseconds) {
    const int code = sqlite3_busy_timeout(connection_.get(), milliseconds);
    if (code != SQLITE_OK) {
        throw StorageError(error_message(), code);
    }
}

// ---- Statement ----

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }

void Statement::fail(int code) const {
    (void)code;
    throw StorageError(sqlite3_errmsg(connection_), sqlite3_extended_errcode(connection_));
}

Statement& Statement::bind_text(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
    const int code = sqlite3_bind_text(statement_.get(), index, text.data(), checked_length(text), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
    const int code = sqlite3_bind_int64(statement_.get(), index, value);
    if (code != SQLITE_OK) {
        fail(code);
    }
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    fail(code);
}

void Statement::run() {
    while (step()) {}
}

void Statement::reset() { sqlite3_reset(statement_.get()); }

int Statement::column_count() const { return sqlite3_column_count(statement_.get()); }

void Statement::check_column_type(int index, int expected_type) const {
    // An index outside the row is refused with SQLITE_RANGE before SQLite is asked about it; a
    // NULL column fails the type check like any other mismatch.
    if (index < 0 || index >= column_count()) {
        throw StorageError("Invalid column index: " + std::to_string(index), SQLITE_RANGE);
    }
    const int actual = sqlite3_column_type(statement_.get(), index);
    if (actual != expected_type) {
        const char* name = sqlite3_column_name(statement_.get(), index);
        throw StorageError(std::string("Invalid column type ") + type_name(actual) +
                               " at index: " + std::to_string(index) + ", name: " + (name != nullptr ? name : ""),
                           SQLITE_MISMATCH);
    }
}

std::string Statement::column_text(int index) const {
    check_column_type(index, SQLITE_TEXT);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), index));
    const int length = sqlite3_column_bytes(statement_.get(), index);
    // A null pointer is a failure only when the connection reports out of memory; otherwise an
    // empty string is answered.
    if (text == nullptr) {
        if (sqlite3_errcode(connection_) == SQLITE_NOMEM) {
            fail(SQLITE_NOMEM);
        }
        return {};
    }
    return std::string(text, static_cast<std::size_t>(length));
}

std::int64_t Statement::column_int64(int index) const {
    check_column_type(index, SQLITE_INTEGER);
    return sqlite3_column_int64(statement_.get(), index);
}

// ---- Transaction ----

Transaction::Transaction(Database& database) : database_(database) { database_.execute_batch("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (open_) {
        // Nothing useful can be done with a failed rollback here; SQLite rolls back on close as well.
        try {
            database_.execute_batch("ROLLBACK");
        } catch (...) {}
    }
}

void Transaction::commit() {
    // open_ is cleared only after COMMIT succeeds, so a failed commit still leaves the destructor
    // to roll back.
    database_.execute_batch("COMMIT");
    open_ = false;
}

}  // namespace qm::storage
