/*
 * Checks a downloaded installer against the release asset's size and SHA-256 digest, and throws
 * CommandError naming the first difference found.
 */
#include "commands/update/download_check.hpp"

#include <string>

#include "commands/support/command_error.hpp"

namespace qm::commands {

namespace {

[[noreturn]] void mismatch(const std::string& expected, const std::string& got) {
    throw CommandError("the download does not match the release (expected " + expected + ", got " + got + ")");
}

}  // namespace

void require_checkable(const GiteaAsset& asset) {
    // This passes when either field is present; check_download then compares only the fields the
    // asset has.
    if (!asset.digest && !asset.size) {
        throw CommandError(
            "the newest release's installer cannot be checked: the release gives neither its "
            "SHA-256 digest nor its size");
    }
}

void check_download(const GiteaAsset& asset, const DownloadedFile& file) {
    // Size is compared first, so a short download reports two byte counts rather than two digests.
    if (asset.size && *asset.size != file.size) {
        mismatch(std::to_string(*asset.size) + " bytes", std::to_string(file.size));
    }
    if (asset.digest && *asset.digest != file.digest) {
        mismatch("SHA-256 " + sha256_hex(*asset.digest), sha256_hex(file.digest));
    }
}

}  // namespace qm::commands
