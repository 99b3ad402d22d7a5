/*
 * POSIX file helpers for the certificate store: whole-file reads, writes through a temporary file
 * renamed into place, folder creation and an flock-based lock. Descriptor closes a descriptor on
 * every exit path, including exceptions. write_file_atomically writes a uniquely named temporary
 * file beside the target, flushes and closes it, renames it over the target, then syncs the folder
 * so the rename is on disk too. Failures throw std::system_error with errno and the path;
 * read_whole_file instead returns nothing.
 */
#include "opcua/pki/store_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace qm::opcua::pki {
namespace {

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
    // errno is read here, so callers must call this right after the failing system call, before
    // anything else can change errno.
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }
    // Closes now and reports whether the close succeeded (a failed close can mean lost data).
    bool close() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0;
    }

private:
    int descriptor_;
};

// A name no other writer uses at the same moment: the process id and a counter of this process.
std::filesystem::path temporary_name_beside(const std::filesystem::path& path) {
    // The counter is atomic, so two threads of one process never draw the same number. With the
    // process id a name looks like ".key.pem.tmp-1234-0", and the next is "-1".
    static std::atomic<unsigned long> counter{0};
    return path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1)));
}

void write_all(int descriptor, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        // A write cut short by a signal is retried. A partial write only advances the span: 10000
        // bytes with 4096 written leaves 5904 to go.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw_errno("cannot write", path);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void sync_folder(const std::filesystem::path& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened is not synced, and no error is raised.
    if (descriptor.get() >= 0) ::fsync(descriptor.get());
}

}  // namespace

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor.get() < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        // A read of zero bytes is the end of the file; an empty file gives an empty vector, which
        // is distinct from nothing.
        if (count == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    const std::filesystem::path temporary = temporary_name_beside(path);
    // O_EXCL makes the creation fail rather than open a file that already has this name.
    Descriptor descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (descriptor.get() < 0) throw_errno("cannot create", temporary);
    try {
        // The umask may have taken rights away; set exactly the rights asked for.
        if (::fchmod(descriptor.get(), mode) != 0) throw_errno("cannot set the mode of", temporary);
        write_all(descriptor.get(), bytes, temporary);
        if (::fsync(descriptor.get()) != 0) throw_errno("cannot flush", temporary);
        // Closing explicitly makes a close error visible before the rename; Descriptor then holds
        // -1, so its destructor does not close again.
        if (!descriptor.close()) throw_errno("cannot close", temporary);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throw_errno("cannot rename into", path);
    } catch (...) {
        ::unlink(temporary.c_str());
        // Every failure in the block, including a failed rename, removes the temporary file before
        // the error travels on.
        throw;
    }
    // Outside the try: by now the rename has happened, so there is no temporary file left to
    // remove.
    sync_folder(path.parent_path());
}

void create_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw std::system_error(error, "cannot create the folder " + folder.string());
}

void create_private_folder(const std::filesystem::path& folder) {
    create_folder(folder.parent_path());
    // An existing folder (EEXIST) is accepted. The chmod that follows sets 0700 in both cases and
    // also restores rights the umask took from mkdir. The parents are made by create_folder with
    // ordinary rights.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("cannot create the folder", folder);
    if (::chmod(folder.c_str(), 0700) != 0) throw_errno("cannot set the mode of", folder);
}

FileLock::FileLock(const std::filesystem::path& path)
    : descriptor_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (descriptor_ < 0) throw_errno("cannot open the lock file", path);
    // The wait is retried when a signal interrupts it. On any other error the descriptor is closed
    // here, because the destructor does not run for a constructor that throws.
    while (::flock(descriptor_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(descriptor_);
        throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
    }
}

FileLock::~FileLock() { ::close(descriptor_); }

}  // namespace qm::opcua::pki
