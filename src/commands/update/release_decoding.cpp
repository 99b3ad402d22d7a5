// Reading a release from the feed's body. The JSON reader keeps the last of two equal keys silently, so a first
// pass over the events finds the known members that occur twice, and the assets that give their digest twice; the
// second pass reads the document.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "commands/update/release_feed.hpp"

namespace qm::commands {

namespace {

using FeedJson = nlohmann::json;

constexpr std::array<std::string_view, 5> release_members{"tag_name", "body", "published_at", "html_url", "assets"};
constexpr std::array<std::string_view, 3> asset_members{"name", "size", "browser_download_url"};
// Not one of the asset's members: a digest in any other form than "sha256:" and 64 hex digits, or given twice, is
// read as no digest.
constexpr std::string_view digest_member = "digest";

template <std::size_t Count>
bool is_one_of(const std::array<std::string_view, Count>& names, const std::string& key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

// Walks the parse events and notes a known member that occurs twice in the release or in one of its assets, and
// the positions of the assets that give a digest twice.
class DuplicateMemberFinder : public nlohmann::json_sax<FeedJson> {
public:
    bool found() const { return found_; }
    const std::set<std::size_t>& assets_with_digest_twice() const { return assets_with_digest_twice_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        Frame frame;
        if (open_.empty()) {
            frame.role = Role::release;
        } else if (open_.back().role == Role::asset_list) {
            frame.role = Role::asset;
            frame.index = open_.back().elements;
        }
        if (!open_.empty()) ++open_.back().elements;
        open_.push_back(std::move(frame));
        return true;
    }
    bool key(string_t& name) override {
        Frame& frame = open_.back();
        frame.last_key = name;
        const bool known = (frame.role == Role::release && is_one_of(release_members, name)) ||
                           (frame.role == Role::asset && (is_one_of(asset_members, name) || name == digest_member));
        if (known && !frame.keys.insert(name).second) {
            if (name == digest_member) {
                assets_with_digest_twice_.insert(frame.index);
            } else {
                found_ = true;
            }
        }
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        const bool assets = !open_.empty() && open_.back().role == Role::release && open_.back().last_key == "assets";
        if (!open_.empty()) ++open_.back().elements;
        Frame frame;
        frame.role = assets ? Role::asset_list : Role::other;
        open_.push_back(std::move(frame));
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Role { release, asset_list, asset, other };
    struct Frame {
        Role role = Role::other;
        std::string last_key;
        std::set<std::string> keys;
        std::size_t index = 0;     // an asset's position in the asset list
        std::size_t elements = 0;  // objects and arrays begun inside, so far
    };
    std::vector<Frame> open_;
    bool found_ = false;
    std::set<std::size_t> assets_with_digest_twice_;
};

// A text member that may be absent or null; false when it has another type.
bool read_optional_text(const FeedJson& object, const char* key, std::optional<std::string>& text) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) return true;
    if (!member->is_string()) return false;
    text = member->get<std::string>();
    return true;
}

bool read_required_text(const FeedJson& object, const char* key, std::string& text) {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return false;
    text = member->get<std::string>();
    return true;
}

// The digest when it is one text in the "sha256:" form; none for anything else.
std::optional<Sha256Digest> read_digest(const FeedJson& object, bool given_twice) {
    const auto digest = object.find(digest_member);
    if (given_twice || digest == object.end() || !digest->is_string()) return std::nullopt;
    return parse_sha256_digest(digest->get_ref<const std::string&>());
}

std::optional<GiteaAsset> read_asset(const FeedJson& object, bool digest_given_twice) {
    if (!object.is_object()) return std::nullopt;
    GiteaAsset asset;
    if (!read_required_text(object, "name", asset.name) ||
        !read_required_text(object, "browser_download_url", asset.browser_download_url)) {
        return std::nullopt;
    }
    if (const auto size = object.find("size"); size != object.end() && !size->is_null()) {
        // Only a non-negative integer within 64 bits is read as unsigned; -1, 1.5 and 2^64 are not.
        if (!size->is_number_unsigned()) return std::nullopt;
        asset.size = size->get<std::uint64_t>();
    }
    asset.digest = read_digest(object, digest_given_twice);
    return asset;
}

}  // namespace

std::optional<GiteaRelease> decode_release(std::string_view body) {
    DuplicateMemberFinder duplicates;
    if (!FeedJson::sax_parse(body, &duplicates, nlohmann::detail::input_format_t::json, true) || duplicates.found()) {
        return std::nullopt;
    }
    const FeedJson document = FeedJson::parse(body, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    GiteaRelease release;
    if (!read_required_text(document, "tag_name", release.tag_name) ||
        !read_optional_text(document, "body", release.body) ||
        !read_optional_text(document, "published_at", release.published_at) ||
        !read_optional_text(document, "html_url", release.html_url)) {
        return std::nullopt;
    }
    if (const auto assets = document.find("assets"); assets != document.end()) {
        if (!assets->is_array()) return std::nullopt;
        for (const FeedJson& element : *assets) {
            const bool digest_given_twice = duplicates.assets_with_digest_twice().contains(release.assets.size());
            std::optional<GiteaAsset> asset = read_asset(element, digest_given_twice);
            if (!asset) return std::nullopt;
            release.assets.push_back(std::move(*asset));
        }
    }
    return release;
}

}  // namespace qm::commands
