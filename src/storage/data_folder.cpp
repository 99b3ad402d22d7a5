/*
 * Chooses and prepares the folder for the program's files. A folder named by the shell is created
 * and tightened on a best-effort basis. The fallback under the temporary folder is judged through
 * an open descriptor and refused with StorageError when it is not private. prepare_data_dir picks
 * between the two, and create_private_dir is the mkdir step both share.
 */
#include "storage/data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/file_descriptor.hpp"
#include "base/storage_error.hpp"

namespace qm::storage {

namespace {

constexpr mode_t kPrivateDirMode = 0700;

[[noreturn]] void refuse(const std::filesystem::path& dir, const std::string& reason) {
    throw StorageError("failed to open database: data folder '" + dir.string() + "' " + reason);
}

}  // namespace

std::filesystem::path fallback_data_dir() {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    // An error or an empty result falls back to "/tmp", so a path is always returned.
    if (error || temp.empty()) {
        temp = "/tmp";
    }
    return temp / "quillmarden";
}

// An existing folder makes mkdir fail with EEXIST, which is the usual case. The umask may narrow
// the mode, and the chmod steps that follow restore 0700.
void create_private_dir(const std::filesystem::path& dir) { ::mkdir(dir.c_str(), kPrivateDirMode); }

void prepare_app_data_dir(const std::filesystem::path& dir) {
    std::error_code ignored;
    if (dir.has_parent_path()) {
        std::filesystem::create_directories(dir.parent_path(), ignored);
    }
    create_private_dir(dir);
    struct stat status {};
    // Only a folder this user owns is changed; a failed stat, a non-folder or another owner's
    // folder is left as it is.
    if (::stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 07777) != kPrivateDirMode) {
        ::chmod(dir.c_str(), kPrivateDirMode);
    }
}

void prepare_fallback_data_dir(const std::filesystem::path& dir) {
    create_private_dir(dir);
    // O_NOFOLLOW: a symbolic link planted under this name is refused rather than followed.
    const FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // Saved before lstat, which may overwrite errno.
        const int error = errno;
        struct stat link_status {};
        // lstat looks at the name itself, not at a link's target, and serves only to give a
        // clearer reason; otherwise the open's own error is reported.
        if (::lstat(dir.c_str(), &link_status) == 0) {
            if (S_ISLNK(link_status.st_mode)) {
                refuse(dir, "is a symbolic link");
            }
            if (!S_ISDIR(link_status.st_mode)) {
                refuse(dir, "is not a folder");
            }
        }
        refuse(dir, std::string("cannot be opened: ") + std::strerror(error));
    }
    struct stat status {};
    // fstat on the descriptor examines the very folder that was opened without following links, so
    // a name swapped afterwards does not change what is judged.
    if (::fstat(folder.get(), &status) != 0) {
        refuse(dir, std::string("cannot be examined: ") + std::strerror(errno));
    }
    if (status.st_uid != ::geteuid()) {
        refuse(dir, "belongs to another user");
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refuse(dir, "can be changed by other users");
    }
    // A folder of mode 0755 passes the write checks above and is narrowed to 0700 here; one of
    // 0775 was already refused.
    if ((status.st_mode & 07777) != kPrivateDirMode && ::fchmod(folder.get(), kPrivateDirMode) != 0) {
        refuse(dir, std::string("cannot be made private: ") + std::strerror(errno));
    }
}

std::filesystem::path prepare_data_dir(const std::optional<std::filesystem::path>& app_data_dir) {
    if (app_data_dir) {
        prepare_app_data_dir(*app_data_dir);
        return *app_data_dir;
    }
    std::filesystem::path dir = fallback_data_dir();
    prepare_fallback_data_dir(dir);
    return dir;
}

}  // namespace qm::storage
