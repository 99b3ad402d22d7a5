#pragma once
// The lock that makes one running program the only user of a data folder.
#include <filesystem>

#include "base/file_descriptor.hpp"

namespace qm::storage {

inline constexpr const char* kLockFileName = "quillmarden.lock";

// An advisory lock (flock) on "quillmarden.lock" in the folder, held while the object lives. The system drops it
// when the process ends in any way, a kill included, so a crash never leaves the folder locked. The file is
// opened close-on-exec: programs this one starts do not keep the lock alive. The file stays in the folder.
class DataFolderLock {
public:
    // Creates the lock file (0600) in the existing folder when missing and takes the lock. Throws StorageError
    // "the data folder '{}' is in use by another running copy of Quill Marden" when another holder has it, or
    // "the data folder '{}' cannot be locked: {reason}".
    explicit DataFolderLock(const std::filesystem::path& dir);

    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    FileDescriptor file_;
};

}  // namespace qm::storage
