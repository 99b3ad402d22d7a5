#include "storage/setup.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "storage/connection_store.hpp"
#include "storage/data_folder.hpp"
#include "storage/loaders.hpp"
#include "storage/schema.hpp"
#include "storage/settings_store.hpp"

namespace qm::storage {

static_assert(kDatabaseOpenFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

namespace {

// The database holds passwords: create the file 0600 before SQLite does, and tighten an existing one. SQLite
// gives its journal files the mode of the database file. Errors are left for SQLite's open to report.
void make_private_database_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 07777) != 0600) {
        ::fchmod(fd, 0600);
    }
    ::close(fd);
}

// Refuses a file whose pages SQLite finds damaged, before anything is written into it: "'{file}' is damaged: {}"
// around the first problem the check reports, or the database's text when reading fails on a damaged page.
void refuse_damaged_file(Database& database, const std::filesystem::path& file) {
    std::string problem;
    try {
        Statement check = database.prepare("PRAGMA quick_check(1)");
        check.step();
        problem = check.column_text(0);
        if (problem == "ok") return;
    } catch (const StorageError& error) {
        if ((error.sqlite_code() & 0xff) != SQLITE_CORRUPT) throw;
        problem = error.what();
    }
    std::replace(problem.begin(), problem.end(), '\n', ' ');
    throw StorageError("'" + file.string() + "' is damaged: " + problem, SQLITE_CORRUPT);
}

// Runs one load under the database lock and puts every row into the map, after the lock is released.
template <typename Load, typename Map>
void load_into(state::AppState& state, Map& map, Load&& load, const char* what) {
    auto rows = [&] {
        try {
            return state.with_db(load);
        } catch (const StorageError& error) {
            throw StorageError(std::string("failed to load ") + what + ": " + error.what(), error.sqlite_code());
        }
    }();
    for (auto& row : rows) {
        std::string id = row.id;
        if constexpr (std::is_same_v<std::decay_t<decltype(row)>, state::ConnectionRecord>) {
            map.insert(std::move(id), state::ConnectionEntry::from_record(std::move(row)));
        } else {
            if constexpr (std::is_same_v<std::decay_t<decltype(row)>, state::SavedNode>) {
                row.added = state.next_saved_node_place();
            }
            map.insert(std::move(id), std::move(row));
        }
    }
}

}  // namespace

Database open_database(const std::filesystem::path& file) {
    make_private_database_file(file);
    Database database = Database::open(file, kDatabaseOpenFlags);
    database.set_extended_result_codes(true);
    database.set_busy_timeout_ms(kBusyTimeoutMs);
    database.execute_batch("PRAGMA foreign_keys='ON'");
    // Checked before anything is written: a damaged file, or a file of another program, is left exactly as it is.
    refuse_damaged_file(database, file);
    if (const auto reason = foreign_file_reason(database)) {
        throw StorageError("'" + file.string() + "' " + *reason);
    }
    // Write-ahead log, synced at every commit: a commit is one append to the log and one sync of it, so a change
    // is on the disk before its command answers, and survives a kill of the program as well as a power loss.
    database.execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL");
    bring_schema_up_to_date(database);
    return database;
}

std::shared_ptr<state::AppState> setup_app_state(const std::optional<std::filesystem::path>& app_data_dir) {
    const std::filesystem::path data_dir = prepare_data_dir(app_data_dir);
    const std::filesystem::path pki_dir = data_dir / kCertificateStoreDirName;
    create_private_dir(pki_dir);

    Database database = [&] {
        try {
            return open_database(data_dir / kDatabaseFileName);
        } catch (const StorageError& error) {
            throw StorageError(std::string("failed to open database: ") + error.what(), error.sqlite_code());
        }
    }();

    auto state = std::make_shared<state::AppState>(pki_dir, std::move(database));
    load_into(*state, state->connections(), load_connection_records, "connections");
    load_into(*state, state->monitors(), load_monitors, "monitors");
    load_into(*state, state->saved_nodes(), load_saved_nodes, "saved nodes");
    state->set_settings(read_connection_settings(*state));
    return state;
}

}  // namespace qm::storage
