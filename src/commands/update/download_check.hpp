#pragma once
// Whether a downloaded installer is the asset the feed describes: its SHA-256 must equal the feed's digest, and
// its length the feed's size when the feed gives one. An asset with neither is never downloaded.
#include <cstdint>

#include "commands/update/release_feed.hpp"
#include "commands/update/sha256_digest.hpp"

namespace qm::commands {

struct DownloadedFile {
    std::uint64_t size = 0;
    Sha256Digest digest{};
};

// Throws CommandError when the feed gives the asset neither a digest nor a size.
void require_checkable(const GiteaAsset& asset);

// Throws CommandError naming the difference when the download is not the asset.
void check_download(const GiteaAsset& asset, const DownloadedFile& file);

}  // namespace qm::commands
