#include "commands/update/download_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "commands/support/command_error.hpp"

namespace qm::commands {

namespace {

[[noreturn]] void folder_failure(const std::string& reason) {
    throw CommandError("could not prepare a download folder: " + reason);
}

// A real folder (not a link to one) that belongs to this user.
bool is_own_folder(const struct stat& status) { return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid(); }

}  // namespace

std::filesystem::path download_folder_path(const std::filesystem::path& temporary_folder) {
    return temporary_folder / ("quillmarden-update-" + std::to_string(::getpid()));
}

void prepare_download_folder(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0) {
        if (!is_own_folder(status)) folder_failure(folder.string() + " exists and is not a folder of this user");
        std::error_code ignored;  // a removal that fails shows below, when the folder cannot be made afresh
        std::filesystem::remove_all(folder, ignored);
    }
    std::error_code parents_failure;
    std::filesystem::create_directories(folder.parent_path(), parents_failure);
    if (parents_failure) folder_failure(parents_failure.message());
    if (::mkdir(folder.c_str(), 0700) != 0) folder_failure(std::system_category().message(errno));
    // mkdir applies the umask, which can only take rights away; the folder is ours alone.
    if (::lstat(folder.c_str(), &status) != 0 || !is_own_folder(status) || (status.st_mode & 077) != 0) {
        folder_failure(folder.string() + " is not a private folder of this user");
    }
}

UniqueDescriptor create_download_file(const std::filesystem::path& file) {
    UniqueDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (descriptor.get() < 0)
        throw CommandError(std::string("could not create the download file: ") + std::system_category().message(errno));
    return descriptor;
}

}  // namespace qm::commands
