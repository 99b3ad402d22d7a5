#pragma once
// Small file helpers of the shell: an owned file descriptor, bounded reads and atomic replacement.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::shell {

// Owns one open file descriptor (or -1) and closes it when it goes. Header-only, so code outside the shell can
// use it without linking the shell.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return fd_; }

    // Closes now and gives close()'s result, for writers that must know whether the data reached the file.
    int close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// The file's bytes, or nothing when it is missing, unreadable, not a regular file or larger than max_size.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_size);

// Writes the text to a temporary file in the same folder (mode `mode`), flushes it to disk and renames it over
// `path`, so readers see either the old or the new content. Throws ShellError with the system's text.
void write_file_atomically(const std::filesystem::path& path, std::string_view text, unsigned mode = 0600);

// Creates the folder and its missing parents; the folders it creates get mode 0700. Throws ShellError.
void create_private_directories(const std::filesystem::path& folder);

}  // namespace qm::shell
