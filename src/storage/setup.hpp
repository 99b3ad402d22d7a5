#pragma once
// The start-up step of the storage: the data folder, the certificate store folder, the database with its schema
// brought up to date, and the stored rows and settings loaded into a new AppState.
#include <filesystem>
#include <memory>
#include <optional>

#include "base/sqlite.hpp"
#include "state/app_state.hpp"

namespace qm::storage {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX. SQLite's own locking is
// off: AppState's database mutex is what serialises statements.
inline constexpr int kDatabaseOpenFlags = 0x8046;
inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr const char* kDatabaseFileName = "quillmarden.db";
inline constexpr const char* kCertificateStoreDirName = "pki";

// Opens the database file (made 0600) with kDatabaseOpenFlags, turns on extended result codes, sets the busy
// time-out and turns on foreign keys. A file with damaged pages ("'{file}' is damaged: {}") or one of another
// program ("'{file}' holds tables of another program: {}", see foreign_file_reason) is refused before anything in
// it changes. Then it switches to the write-ahead log synced at every commit (synchronous=FULL) and brings the
// schema up to date. Throws StorageError with the database's text or the refusal (not yet prefixed).
Database open_database(const std::filesystem::path& file);

// The program's setup step. `app_data_dir` is the shell's application data folder, or nothing when the shell
// knows none (then the private fallback folder in the temporary folder is used). Creates the folder (0700) and
// its "pki" folder, opens "quillmarden.db", loads connections, monitors and saved nodes into the maps and reads
// the connection settings. Every connection starts disconnected.
//
// Throws StorageError whose what() is the text to report: "failed to open database: {}",
// "failed to load connections: {}", "failed to load monitors: {}" or "failed to load saved nodes: {}".
std::shared_ptr<state::AppState> setup_app_state(const std::optional<std::filesystem::path>& app_data_dir);

}  // namespace qm::storage
