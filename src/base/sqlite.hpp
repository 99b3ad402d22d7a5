#pragma once
// A small RAII layer over the SQLite C API: one open connection, prepared statements with numbered
// parameters and type-checked column reads, and a transaction guard. Every failure throws StorageError
// with SQLite's own message.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/storage_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qm::storage {

class Statement;

class Database {
public:
    // Opens (and with SQLITE_OPEN_CREATE creates) the file. When SQLite cannot open the file, its message is
    // followed by ": " and the path.
    static Database open(const std::filesystem::path& file, int flags);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;
    ~Database() = default;

    // Runs one or more ';'-separated statements without parameters.
    void execute_batch(std::string_view sql);
    Statement prepare(std::string_view sql);

    void set_extended_result_codes(bool on);
    void set_busy_timeout_ms(int milliseconds);

    sqlite3* handle() const noexcept { return connection_.get(); }
    std::string error_message() const;

private:
    struct Closer {
        void operator()(sqlite3* connection) const noexcept;
    };
    explicit Database(std::unique_ptr<sqlite3, Closer> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<sqlite3, Closer> connection_;
};

class Statement {
public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    ~Statement() = default;

    // Parameters are numbered from 1, as in ?1, ?2 … of the statement text.
    Statement& bind_text(int index, std::string_view text);
    Statement& bind_int64(int index, std::int64_t value);

    // Advances to the next row: true when a row is ready, false when the statement is done.
    bool step();
    // Runs a statement that returns no rows to its end.
    void run();
    void reset();

    // Column reads check the stored SQLite type: a value of another type (a blob or number where a text is
    // expected, a text or real where an integer is expected, a null) is an error, never a silent conversion.
    std::string column_text(int index) const;
    std::int64_t column_int64(int index) const;
    int column_count() const;

private:
    friend class Database;
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}

    [[noreturn]] void fail(int code) const;
    void check_column_type(int index, int expected_type) const;

    sqlite3* connection_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// BEGIN IMMEDIATE on construction; commit() makes the changes last; destruction without commit rolls back.
class Transaction {
public:
    explicit Transaction(Database& database);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();

private:
    Database& database_;
    bool open_ = true;
};

// Runs `work` inside one transaction: all of its statements take effect, or none of them.
template <typename Work>
void in_transaction(Database& database, Work&& work) {
    Transaction transaction(database);
    work();
    transaction.commit();
}

}  // namespace qm::storage
