#pragma once
// The release feed: the newest published release of the program, read from the update server's release
// interface (one resource, the latest release of one repository).
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/update/sha256_digest.hpp"
#include "commands/update/update_server.hpp"

namespace qm::commands {

struct GiteaAsset {
    std::string name;
    std::optional<std::uint64_t> size;
    std::string browser_download_url;
    std::optional<Sha256Digest> digest{};  // the feed's "sha256:<hex>"; none for a digest in any other form
};

struct GiteaRelease {
    std::string tag_name;
    std::optional<std::string> body;
    std::optional<std::string> published_at;
    std::optional<std::string> html_url;
    std::vector<GiteaAsset> assets;  // in the server's order
};

// The feed answered 404: the repository has no published release.
struct NoRelease {};

struct FeedFailure {
    std::string text;
};

using FeedOutcome = std::variant<GiteaRelease, NoRelease, FeedFailure>;

// Reads one release from a response body; none when the body is not exactly one valid release object (members
// in any order, unknown members skipped, a known member twice invalid, white space around the value only).
std::optional<GiteaRelease> decode_release(std::string_view body);

// The longest feed body that is read; a longer one fails as an unexpected response.
inline constexpr std::size_t feed_body_limit = 1024 * 1024;

// Asks the server for the newest release; never throws.
asio::awaitable<FeedOutcome> fetch_latest_release(UpdateServer server);

}  // namespace qm::commands
