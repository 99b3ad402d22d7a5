#include "storage/data_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/storage_error.hpp"

namespace qm::storage {

namespace {

[[noreturn]] void refuse(const std::filesystem::path& dir, int error) {
    if (error == EWOULDBLOCK) {
        throw StorageError("the data folder '" + dir.string() + "' is in use by another running copy of Quill Marden");
    }
    throw StorageError("the data folder '" + dir.string() + "' cannot be locked: " + std::strerror(error));
}

}  // namespace

// Read-only is enough for flock, and it also works on a lock file left read-only.
DataFolderLock::DataFolderLock(const std::filesystem::path& dir)
    : file_(::open((dir / kLockFileName).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (file_.get() < 0) {
        refuse(dir, errno);
    }
    if (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
        refuse(dir, errno);
    }
}

}  // namespace qm::storage
