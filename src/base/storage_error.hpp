#pragma once
// The one error type of the storage layer. what() is the text a caller passes on unchanged.
#include <stdexcept>
#include <string>

namespace qm::storage {

class StorageError : public std::runtime_error {
public:
    explicit StorageError(const std::string& text, int sqlite_code = 0)
        : std::runtime_error(text), sqlite_code_(sqlite_code) {}

    // The extended SQLite result code behind the failure, or 0 when SQLite did not report it.
    int sqlite_code() const noexcept { return sqlite_code_; }
    // True for every kind of constraint violation (UNIQUE, FOREIGN KEY, NOT NULL, …).
    bool is_constraint_violation() const noexcept;

private:
    int sqlite_code_;
};

}  // namespace qm::storage
