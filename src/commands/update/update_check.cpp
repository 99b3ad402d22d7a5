/*
 * Turns a feed outcome into the update answer and its JSON. A release gives "update-available" or
 * "up-to-date" from a version comparison, NoRelease gives "no-releases", and a FeedFailure gives
 * "offline" with the failure's text. check_for_updates fetches the feed and then converts the
 * outcome.
 */
#include "commands/update/update_check.hpp"

#include "commands/update/version_compare.hpp"

namespace qm::commands {

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

UpdateInfo from_release(const std::string& current_version, const GiteaRelease& release) {
    UpdateInfo info;
    info.current_version = current_version;
    info.latest_version = version_of_tag(release.tag_name);
    // latest_version was set on the line above, so the dereference is valid; the comparison uses
    // the value derived from the tag, not the raw tag.
    info.has_update = is_newer_version(*info.latest_version, current_version);
    info.status = info.has_update ? "update-available" : "up-to-date";
    info.notes = release.body;
    info.published_at = release.published_at;
    info.release_url = release.html_url;
    for (const GiteaAsset& asset : release.assets) {
        // Only the name, the download URL and the size carry over; the asset's digest stays out of
        // the answer.
        info.assets.push_back({asset.name, asset.browser_download_url, asset.size});
    }
    return info;
}

}  // namespace

UpdateInfo update_info(const std::string& current_version, const FeedOutcome& feed) {
    if (const auto* release = std::get_if<GiteaRelease>(&feed)) return from_release(current_version, *release);
    UpdateInfo info;
    info.current_version = current_version;
    if (const auto* failure = std::get_if<FeedFailure>(&feed)) {
        info.status = "offline";
        info.error = failure->text;
    } else {
        info.status = "no-releases";
    }
    return info;
}

Json update_info_json(const UpdateInfo& info) {
    Json assets = Json::array();
    for (const UpdateAsset& asset : info.assets) {
        Json entry = Json::object();
        entry["name"] = asset.name;
        entry["url"] = asset.url;
        entry["size"] = asset.size ? Json(*asset.size) : Json();
        assets.push_back(std::move(entry));
    }
    Json reply = Json::object();
    reply["current_version"] = info.current_version;
    reply["latest_version"] = text_or_null(info.latest_version);
    reply["has_update"] = info.has_update;
    reply["status"] = info.status;
    reply["notes"] = text_or_null(info.notes);
    reply["published_at"] = text_or_null(info.published_at);
    reply["release_url"] = text_or_null(info.release_url);
    reply["assets"] = std::move(assets);
    reply["error"] = text_or_null(info.error);
    return reply;
}

asio::awaitable<UpdateInfo> check_for_updates(std::string current_version, UpdateServer server) {
    // fetch_latest_release catches its own exceptions, so every outcome, failures included,
    // reaches update_info.
    const FeedOutcome feed = co_await fetch_latest_release(std::move(server));
    co_return update_info(current_version, feed);
}

}  // namespace qm::commands
