#pragma once
// Helpers of the storage tests: the shared temporary folder, and raw SQLite access (straight through the C API,
// independent of the code under test) to build fixture files and look into them.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>
#include "support/temp_dir.hpp"

namespace qm::storage::testing {

using qm::testing::TempDir;

using Rows = std::vector<std::vector<std::string>>;

// Runs SQL on the file with a plain connection (foreign keys off, as a fresh sqlite3 connection has them).
inline void exec_sql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("open " + file.string() + ": " + message);
    }
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (code != SQLITE_OK) {
        throw std::runtime_error("exec: " + message + " in: " + sql);
    }
}

// Every row of a query, each column as text ("NULL" for a null).
inline Rows query(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("open " + file.string());
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("prepare: " + message + " in: " + sql);
    }
    Rows rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline std::vector<std::string> column_names(const std::filesystem::path& file, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : query(file, "PRAGMA table_info(" + table + ")")) {
        names.push_back(row.at(1));
    }
    return names;
}

// Schema and every row of every table, as text: two files with equal dumps hold the same data.
inline std::string dump(const std::filesystem::path& file) {
    std::string text;
    for (const auto& row : query(file, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) {
        text += row[0] + " " + row[1] + " " + row[2] + "\n";
    }
    for (const char* table : {"connections", "groups", "monitors", "saved_nodes", "settings"}) {
        for (const auto& row : query(file, std::string("SELECT * FROM ") + table + " ORDER BY 1")) {
            text += table;
            for (const auto& value : row) {
                text += "|" + value;
            }
            text += "\n";
        }
    }
    return text;
}

inline std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline unsigned file_mode(const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 07777u;
}

}  // namespace qm::storage::testing
