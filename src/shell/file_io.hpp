#pragma once
// Small file helpers of the shell: bounded reads and atomic replacement.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::shell {

// The file's bytes, or nothing when it is missing, unreadable, not a regular file or larger than max_size.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_size);

// Writes the text to a temporary file in the same folder (mode `mode`), flushes it to disk and renames it over
// `path`, so readers see either the old or the new content. Throws ShellError with the system's text.
void write_file_atomically(const std::filesystem::path& path, std::string_view text, unsigned mode = 0600);

// Creates the folder and its missing parents; the folders it creates get mode 0700. Throws ShellError.
void create_private_directories(const std::filesystem::path& folder);

}  // namespace qm::shell
