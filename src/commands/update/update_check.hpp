#pragma once
// check_for_updates: whether the feed's newest release is newer than the running version. Never fails: every
// problem with the feed becomes an "offline" answer holding the feed's text.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "commands/update/release_feed.hpp"

namespace qm::commands {

struct UpdateAsset {
    std::string name;
    std::string url;
    std::optional<std::uint64_t> size;
};

struct UpdateInfo {
    std::string current_version;
    std::optional<std::string> latest_version;
    bool has_update = false;
    std::string status;  // "update-available", "up-to-date", "no-releases" or "offline"
    std::optional<std::string> notes;
    std::optional<std::string> published_at;
    std::optional<std::string> release_url;
    std::vector<UpdateAsset> assets;
    std::optional<std::string> error;
};

// The answer for one outcome of the feed.
UpdateInfo update_info(const std::string& current_version, const FeedOutcome& feed);

// Every key always present, in the reply's order; absent values as null.
Json update_info_json(const UpdateInfo& info);

asio::awaitable<UpdateInfo> check_for_updates(std::string current_version, UpdateServer server);

}  // namespace qm::commands
