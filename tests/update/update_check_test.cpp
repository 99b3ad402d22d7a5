// The update check's reply for every outcome of the feed: status, version, nulls and the fixed key order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/update/update_check.hpp"
#include "update_test_support.hpp"

namespace qm::commands {
namespace {

// Builds the reply for running version 0.2.0 and serializes it, so the expectations compare the
// exact text, key order included.
std::string reply_text(const FeedOutcome& feed) { return to_json_text(update_info_json(update_info("0.2.0", feed))); }

// A release with only a tag; the other members keep their defaults, which the reply writes as null
// and an empty assets array.
GiteaRelease release(std::string tag) {
    GiteaRelease release;
    release.tag_name = std::move(tag);
    return release;
}

// Leading v's are dropped (vv0.2.1 gives 0.2.1) and the rest is compared with 0.2.0. Only a newer
// version is offered: 0.2 counts as equal, 0.1.9 as older, and a bare v gives an empty latest
// version that is up to date.
TEST(UpdateCheck, ComparesTheTagWithTheRunningVersion) {
    struct Case {
        const char* tag;
        const char* status;
        const char* latest;
    };
    const std::vector<Case> cases{
        {"v0.3.0", "update-available", "0.3.0"},  {"v0.2.0", "up-to-date", "0.2.0"}, {"0.2", "up-to-date", "0.2"},
        {"v0.1.9", "up-to-date", "0.1.9"},  // an older release is not offered
        {"vv0.2.1", "update-available", "0.2.1"}, {"v", "up-to-date", ""},
    };
    for (const Case& test : cases) {
        const UpdateInfo info = update_info("0.2.0", release(test.tag));
        EXPECT_EQ(info.status, test.status) << test.tag;
        // has_update has to agree with the status in every case.
        EXPECT_EQ(info.has_update, std::string(test.status) == "update-available") << test.tag;
        EXPECT_EQ(info.latest_version, test.latest) << test.tag;
    }
}

// A failure maps to offline, with its text as error, and no release maps to no-releases. Every
// reply holds all nine keys in one order, with absent values as null and no assets as [].
TEST(UpdateCheck, WritesEveryKeyInOrder) {
    EXPECT_EQ(reply_text(FeedFailure{"could not reach the update server: Could not resolve host"}),
              R"({"current_version":"0.2.0","latest_version":null,"has_update":false,"status":"offline",)"
              R"("notes":null,"published_at":null,"release_url":null,"assets":[],)"
              R"("error":"could not reach the update server: Could not resolve host"})");
    EXPECT_EQ(reply_text(NoRelease{}),
              R"({"current_version":"0.2.0","latest_version":null,"has_update":false,"status":"no-releases",)"
              R"("notes":null,"published_at":null,"release_url":null,"assets":[],"error":null})");

    GiteaRelease full = release("v0.3.0");
    full.body = "notes";
    full.published_at = "2026-03-05T10:00:00Z";
    full.html_url = "https://host/release";
    full.assets = {{"app.zip", std::nullopt, "https://host/app.zip"}, {"app.msi", 24117248, "https://host/app.msi"}};
    // The body becomes notes and html_url becomes release_url. Each asset is written as name, url,
    // size, with size null when the feed gave none, and assets keep the feed's order.
    EXPECT_EQ(reply_text(full),
              R"({"current_version":"0.2.0","latest_version":"0.3.0","has_update":true,"status":"update-available",)"
              R"("notes":"notes","published_at":"2026-03-05T10:00:00Z","release_url":"https://host/release",)"
              R"("assets":[{"name":"app.zip","url":"https://host/app.zip","size":null},)"
              R"({"name":"app.msi","url":"https://host/app.msi","size":24117248}],"error":null})");
    EXPECT_EQ(reply_text(release("v0.2.0")),
              R"({"current_version":"0.2.0","latest_version":"0.2.0","has_update":false,"status":"up-to-date",)"
              R"("notes":null,"published_at":null,"release_url":null,"assets":[],"error":null})");
}

// Runs the check through the real feed against the release server. Statuses map as in the table
// tests, and a transport failure comes back as an offline reply carrying an error instead of an
// exception.
TEST(UpdateCheck, AsksTheFeedAndNeverFails) {
    const testing::ReleaseServerProcess server;
    const auto check = [&](const std::string& url) {
        return testing::run_to_end(check_for_updates("0.2.0", testing::test_update_server(server, url)));
    };
    const UpdateInfo available = check(server.respond_url(200, R"({"tag_name":"v0.3.0","assets":[]})"));
    EXPECT_EQ(available.status, "update-available");
    EXPECT_EQ(check(server.respond_url(404, "")).status, "no-releases");
    // An asset's digest in a form the program does not read leaves the release readable.
    const UpdateInfo odd_digest = check(server.respond_url(
        200,
        R"({"tag_name":"v0.3.0","assets":[{"name":"app.msi","size":7,"browser_download_url":"u","digest":"md5:0"}]})"));
    // The error is printed only when present, to show why the status differs.
    EXPECT_EQ(odd_digest.status, "update-available") << (odd_digest.error ? *odd_digest.error : "");
    ASSERT_EQ(odd_digest.assets.size(), 1u);
    EXPECT_EQ(odd_digest.assets[0].name, "app.msi");
    // The foreign CA's certificate is not accepted, so this is a transport failure and the reply
    // is offline.
    const UpdateInfo offline = check(server.foreign_url("/respond?status=200"));
    EXPECT_EQ(offline.status, "offline");
    EXPECT_TRUE(offline.error && offline.error->starts_with("could not reach the update server: ")) << *offline.error;
}

}  // namespace
}  // namespace qm::commands
