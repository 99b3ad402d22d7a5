/*
 * Reads small files within a size bound, writes files by writing a temporary file and renaming it
 * over the target, and creates private folders. read_small_file reports every failure as an empty
 * result. The other two functions throw ShellError through fail, which builds its text from the
 * failing path and the current errno.
 */
#include "shell/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/file_descriptor.hpp"
#include "shell/shell_error.hpp"

namespace qm::shell {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw ShellError(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_size) {
    // O_NOFOLLOW refuses a symlink as the last path part, and O_NONBLOCK keeps open from waiting
    // on a FIFO, which the S_ISREG check below then rejects.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The fstat size is only a first bound: the file can grow between fstat and the reads, so the
    // loop checks the length again after each append.
    if (static_cast<std::size_t>(info.st_size) > max_size) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const auto count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // A read of zero bytes is end of file.
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > max_size) return std::nullopt;
    }
    return text;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view text, unsigned mode) {
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::random_device random;
    // The leading dot hides the temporary file, and the random suffix keeps concurrent writers
    // apart; O_EXCL makes the open fail rather than reuse an existing name.
    const auto temp = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(random()));

    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (file.get() < 0) fail("cannot create", temp);
    const auto remove_temp = [&temp] { ::unlink(temp.c_str()); };
    ::fchmod(file.get(), mode);  // the umask must not widen or narrow the mode
    std::size_t written = 0;
    while (written < text.size()) {
        const auto count = ::write(file.get(), text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            remove_temp();
            fail("cannot write", temp);
        }
        written += static_cast<std::size_t>(count);
    }
    // The data is flushed before the rename, so after a crash the path names either the old file
    // or the complete new one, never a partly written file.
    if (::fsync(file.get()) != 0 || file.close() != 0) {
        remove_temp();
        fail("cannot write", temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        remove_temp();
        fail("cannot replace", path);
    }
    // Make the rename itself durable.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened or synced is ignored, because the new file is already in
    // place.
    if (directory.get() >= 0) ::fsync(directory.get());
}

void create_private_directories(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::error_code error;
    // With the error_code overload, an unreadable path counts as not a directory instead of
    // throwing.
    if (std::filesystem::is_directory(folder, error)) return;
    // Recurses toward the root first, so parents exist before the child is made; a path that is
    // its own parent (the root) recurses with an empty path and stops.
    create_private_directories(folder.parent_path() == folder ? std::filesystem::path{} : folder.parent_path());
    // EEXIST is accepted because the folder can appear between the is_directory check and mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create folder", folder);
}

}  // namespace qm::shell
