#pragma once

// The file operations of the certificate store: whole-file reads, atomic writes with a fixed mode, and an
// exclusive lock that holds between threads and between processes.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::opcua::pki {

// A text's bytes, for writing it.
std::span<const std::uint8_t> bytes_of(std::string_view text);

// The file's bytes; nothing when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// Writes the bytes to a new file beside `path`, created with `mode` (so it never has wider rights, not even
// for an instant), flushes it to disk and renames it over `path`. A reader sees the old file or the new one,
// never a part. Throws std::system_error; the temporary file is removed on failure.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode);

// Creates the folder when missing, with its parents. Throws std::system_error.
void create_folder(const std::filesystem::path& folder);
// The same for a folder only its owner may enter: created 0700, and set to 0700 when it was there already.
void create_private_folder(const std::filesystem::path& folder);

// An exclusive flock on a lock file, created 0600 when missing, held until destruction. Each lock opens the
// file anew, so two threads of one process exclude each other as two processes do.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);  // blocks; throws std::system_error
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    int descriptor_ = -1;
};

}  // namespace qm::opcua::pki
