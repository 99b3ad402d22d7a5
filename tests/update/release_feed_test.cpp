// The release feed against a local HTTPS server with a throw-away CA: how bodies decode, how statuses, redirects
// and transport failures turn into outcomes and texts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "commands/update/release_feed.hpp"
#include "support/tcp_listener.hpp"
#include "update_test_support.hpp"

namespace qm::commands {
namespace {

using testing::ReleaseServerProcess;
using testing::run_to_end;
using testing::test_update_server;

// An outcome as one JSON value that a table can spell out.
Json summary(const FeedOutcome& outcome) {
    // Each alternative becomes a JSON value of its own shape: a failure is an object with one key,
    // no release is a bare string, and a release is an object with the five keys release_summary
    // writes. One EXPECT_EQ can then compare any outcome with any expected value, and a mismatch
    // prints readably.
    if (const auto* failure = std::get_if<FeedFailure>(&outcome)) return Json{{"failure", failure->text}};
    if (std::holds_alternative<NoRelease>(outcome)) return "no release";
    const auto& release = std::get<GiteaRelease>(outcome);
    // An absent optional string becomes JSON null, which is how release_summary writes the members
    // a body leaves out.
    const auto text = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(); };
    Json assets = Json::array();
    for (const GiteaAsset& asset : release.assets) {
        // Each asset becomes a four-element array: name, size or null, download URL, and digest as
        // hex or null. The digest test expects lower-case hex here even when the body sent
        // upper-case digits.
        assets.push_back({asset.name, asset.size ? Json(*asset.size) : Json(), asset.browser_download_url,
                          asset.digest ? Json(sha256_hex(*asset.digest)) : Json()});
    }
    // The key names follow release_summary, not the feed's member names, so both sides of a
    // comparison are built the same way.
    return Json{{"tag", release.tag_name},
                {"body", text(release.body)},
                {"published_at", text(release.published_at)},
                {"html_url", text(release.html_url)},
                {"assets", assets}};
}

// The summary of a release that carries only a tag and the given assets, with body, published_at
// and html_url null. For example, release_summary("v1") equals the summary of the body
// {"tag_name":"v1"}.
Json release_summary(const std::string& tag, Json assets = Json::array()) {
    return Json{{"tag", tag}, {"body", nullptr}, {"published_at", nullptr}, {"html_url", nullptr}, {"assets", assets}};
}

// The one failure that every rejected 200 body leads to. The text names the status and the
// decoding error but not which member was wrong, so the table below can only tell an accepted body
// from a rejected one.
const Json undecodable = Json{{"failure", "unexpected response (200 OK): error decoding response body"}};

class ReleaseFeed : public ::testing::Test {
protected:
    // Points the feed at url through test_update_server and this fixture's server, then drives the
    // returned operation until it ends.
    FeedOutcome fetch(const std::string& url) {
        return run_to_end(fetch_latest_release(test_update_server(server, url)));
    }
    // A non-failure yields a text starting "no failure but" with its summary, so a starts_with
    // check on it fails and shows the actual outcome.
    std::string failure_text(const std::string& url) {
        const FeedOutcome outcome = fetch(url);
        const auto* failure = std::get_if<FeedFailure>(&outcome);
        return failure ? failure->text : "no failure but " + summary(outcome).dump();
    }

    // One release server per test, started when the fixture is built and stopped when it is
    // destroyed.
    ReleaseServerProcess server;
};

// Unknown members are skipped even when repeated, white space around the value is allowed, and the
// tag keeps its spaces (" v1 "). Any of these makes the body undecodable: a known member given
// twice, a wrong type, a missing tag, name or address, a size that is negative, fractional, text
// or 2^64, trailing content, a top-level array, or an empty body.
TEST_F(ReleaseFeed, DecodesTheBodyByTheFeedsRules) {
    struct Case {
        const char* what;
        std::string body;
        Json expected;
    };
    const std::vector<Case> cases{
        {"only the tag", R"({"tag_name":"v0.3.0"})", release_summary("v0.3.0")},
        {"every member, unknown ones skipped, white space around",
         " \n{\"id\":7,\"prerelease\":true,\"author\":{\"login\":\"a\",\"login\":\"b\"},\"id\":8,"
         "\"assets\":[{\"size\":5,\"uuid\":\"x\",\"browser_download_url\":\"https://h/a.msi\",\"name\":\"a.msi\"},"
         "{\"name\":\"b.zip\",\"browser_download_url\":\"https://h/b.zip\"}],"
         "\"body\":\"line 1\\nline 2 <b>\",\"published_at\":\"2026-03-05T10:00:00Z\",\"html_url\":\"https://h/r\","
         "\"tag_name\":\" v1 \"}\r\n\t",
         Json{{"tag", " v1 "},
              {"body", "line 1\nline 2 <b>"},
              {"published_at", "2026-03-05T10:00:00Z"},
              {"html_url", "https://h/r"},
              {"assets", {{"a.msi", 5, "https://h/a.msi", nullptr}, {"b.zip", nullptr, "https://h/b.zip", nullptr}}}}},
        {"optional members null, assets empty",
         R"({"tag_name":"v1","body":null,"published_at":null,"html_url":null,"assets":[]})", release_summary("v1")},
        {"size null and the largest size",
         R"({"tag_name":"v1","assets":[{"name":"a","size":null,"browser_download_url":"u"},)"
         R"({"name":"b","size":18446744073709551615,"browser_download_url":"v"}]})",
         release_summary("v1", {{"a", nullptr, "u", nullptr}, {"b", 18446744073709551615u, "v", nullptr}})},
        {"empty object", "{}", undecodable},
        {"tag null", R"({"tag_name":null})", undecodable},
        {"tag a number", R"({"tag_name":1})", undecodable},
        {"notes a number", R"({"tag_name":"v1","body":2})", undecodable},
        {"assets null", R"({"tag_name":"v1","assets":null})", undecodable},
        {"assets an object", R"({"tag_name":"v1","assets":{}})", undecodable},
        {"an asset not an object", R"({"tag_name":"v1","assets":["a.msi"]})", undecodable},
        {"asset without address", R"({"tag_name":"v1","assets":[{"name":"a.msi"}]})", undecodable},
        {"asset without name", R"({"tag_name":"v1","assets":[{"browser_download_url":"u"}]})", undecodable},
        {"tag twice", R"({"tag_name":"v1","tag_name":"v2"})", undecodable},
        {"assets twice", R"({"tag_name":"v1","assets":[],"assets":[]})", undecodable},
        {"asset name twice", R"({"tag_name":"v1","assets":[{"name":"a","name":"b","browser_download_url":"u"}]})",
         undecodable},
        {"trailing garbage", R"({"tag_name":"v1"} x)", undecodable},
        {"two values", R"({"tag_name":"v1"}{"tag_name":"v2"})", undecodable},
        {"size -1", R"({"tag_name":"v1","assets":[{"name":"a","size":-1,"browser_download_url":"u"}]})", undecodable},
        {"size 1.5", R"({"tag_name":"v1","assets":[{"name":"a","size":1.5,"browser_download_url":"u"}]})", undecodable},
        {"size 2^64",
         R"({"tag_name":"v1","assets":[{"name":"a","size":18446744073709551616,"browser_download_url":"u"}]})",
         undecodable},
        {"size a text", R"({"tag_name":"v1","assets":[{"name":"a","size":"5","browser_download_url":"u"}]})",
         undecodable},
        {"an array", R"([{"tag_name":"v1"}])", undecodable},
        {"empty body", "", undecodable},
    };
    // Every body is served with status 200, so only decoding decides the outcome; the case's
    // description labels a failed expectation.
    for (const Case& test : cases) {
        EXPECT_EQ(summary(fetch(server.respond_url(200, test.body))), test.expected) << test.what;
    }
}

// The digest is no member of the feed's asset: in any form but "sha256:" and 64 hex digits the asset is read
// without one, and the rest of the release stays readable.
TEST_F(ReleaseFeed, ReadsAnAssetsDigestOnlyInTheSha256Form) {
    // The first half is lower case and the second upper case, so the accepted case shows that both
    // are read and that the summary gives them lowered (compare lower).
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    // The second asset's digest shows that each asset is read on its own.
    const std::string other = std::string(64, 'f');
    // Splices the raw JSON text of the first asset's digest member into the body. The same helper
    // can therefore send strings, null, numbers, objects, arrays and repeated members. The second
    // asset always carries a well-formed digest.
    const auto with_digest = [&](const std::string& digest) {
        return R"({"tag_name":"v1","assets":[{"name":"a","browser_download_url":"u","digest":)" + digest +
               R"(},{"name":"b","browser_download_url":"v","digest":"sha256:)" + other + "\"}]}";
    };
    // The expected summary: the first asset's digest is the parameter, and the second's is always
    // other, 64 'f' digits that are already lower case.
    const auto assets_with = [&](Json digest) {
        return release_summary(
            "v1", Json::array({Json::array({"a", nullptr, "u", digest}), Json::array({"b", nullptr, "v", other})}));
    };
    struct Case {
        const char* what;
        std::string body;
        Json expected;
    };
    // A repeated digest member drops the digest, even with the same value twice or with null,
    // where a repeated tag or asset name makes the whole body undecodable.
    std::vector<Case> cases{
        {"hex in either case", with_digest("\"sha256:" + hex + "\""), assets_with(lower)},
        {"twice, the same", with_digest("\"sha256:" + hex + "\",\"digest\":\"sha256:" + hex + "\""),
         assets_with(nullptr)},
        {"twice, once null", with_digest("\"sha256:" + hex + "\",\"digest\":null"), assets_with(nullptr)},
    };
    // Each of these forms is expected to leave the first asset with a null digest while the
    // release and the second asset still decode. This differs from size, where a wrong form
    // rejects the whole body.
    const std::pair<const char*, std::string> no_digest[] = {
        {"null", "null"},
        {"one digit short", "\"sha256:" + hex.substr(1) + "\""},
        {"one digit more", "\"sha256:" + hex + "0\""},
        {"not a hex digit", "\"sha256:" + hex.substr(1) + "g\""},
        {"another algorithm", "\"sha512:" + hex + hex + "\""},
        {"the prefix in capitals", "\"SHA256:" + hex + "\""},
        {"without prefix", "\"" + hex + "\""},
        {"empty", "\"\""},
        {"a number", "1"},
        {"an object", R"({"algorithm":"sha256","value":")" + hex + "\"}"},
        {"an array", "[\"sha256:" + hex + "\"]"},
    };
    // Appends the malformed forms after the three explicit cases, so one loop checks them all.
    for (const auto& [what, digest] : no_digest) cases.push_back({what, with_digest(digest), assets_with(nullptr)});
    for (const Case& test : cases) {
        EXPECT_EQ(summary(fetch(server.respond_url(200, test.body))), test.expected) << test.what;
    }
}

// Only 404 is decided by status alone, giving no release whatever the body. Any other status, 503
// and 599 included, is judged by whether its body decodes. The failure text carries the code and
// its reason phrase, or "<unknown status code>".
TEST_F(ReleaseFeed, TurnsStatusesIntoOutcomes) {
    const std::string release = R"({"tag_name":"v0.3.0"})";
    struct Case {
        int status;
        std::string body;
        Json expected;
    };
    const std::vector<Case> cases{
        {404, release, "no release"},  // whatever the body
        {500, "<html><body>boom</body></html>",
         Json{{"failure", "unexpected response (500 Internal Server Error): error decoding response body"}}},
        {503, release, release_summary("v0.3.0")},  // an error status whose body decodes is taken
        {599, "nope",
         Json{{"failure", "unexpected response (599 <unknown status code>): error decoding response body"}}},
        {204, "", Json{{"failure", "unexpected response (204 No Content): error decoding response body"}}},
    };
    // The status labels a failed expectation, so a mismatch names its case.
    for (const Case& test : cases) {
        EXPECT_EQ(summary(fetch(server.respond_url(test.status, test.body))), test.expected) << test.status;
    }
}

TEST_F(ReleaseFeed, FollowsAtMostTenRedirectsAndOnlyToHttps) {
    // The final target is a path on the same server, so a chain of redirects ends at a 200 answer
    // with tag v2.
    const std::string release_path = "/respond?status=200&body=" + testing::base64url(R"({"tag_name":"v2"})");
    // count is sent as n minus 1; with the test's name, redirects(n) stands for n redirects in
    // all. So 10 still reach the release and 11 end in a transport failure.
    const auto redirects = [&](int count) {
        return server.url("/redirect?count=" + std::to_string(count - 1) + "&then=" + testing::base64url(release_path));
    };
    EXPECT_EQ(summary(fetch(redirects(1))), release_summary("v2"));
    EXPECT_EQ(summary(fetch(redirects(10))), release_summary("v2"));
    // The eleventh hop fails as a failure to reach the server, not as an unexpected response; the
    // text is repeated in the message so it shows when the check fails.
    EXPECT_TRUE(failure_text(redirects(11)).starts_with("could not reach the update server: "))
        << failure_text(redirects(11));

    // The http listener would answer with the release: only the scheme refuses it.
    const std::string to_http = server.url("/redirect-to?url=" + testing::base64url(server.http_url(release_path)));
    // A redirect from https to the http listener is refused with the same transport failure as a
    // direct http URL on the next line.
    EXPECT_TRUE(failure_text(to_http).starts_with("could not reach the update server: ")) << failure_text(to_http);
    EXPECT_TRUE(failure_text(server.http_url(release_path)).starts_with("could not reach the update server: "));
}

// The test reads the request's headers back from the release body. It expects exactly host and
// accept, so any header the client adds on its own breaks the comparison.
TEST_F(ReleaseFeed, SendsAPlainGetWithoutHeadersOfItsOwn) {
    const FeedOutcome outcome = fetch(server.url("/headers"));
    ASSERT_TRUE(std::holds_alternative<GiteaRelease>(outcome)) << summary(outcome);
    // No user agent, no request for compressed bodies: only the host and the client's default Accept.
    const std::string port = server.url("").substr(server.url("").rfind(':') + 1);
    EXPECT_EQ(Json::parse(*std::get<GiteaRelease>(outcome).body),
              Json({{"host", "127.0.0.1:" + port}, {"accept", "*/*"}}));
}

// The prefix separates failures before a response head ("could not reach the update server") from
// those after one ("unexpected response" with the status). The second check requires the client's
// own description after the prefix.
TEST_F(ReleaseFeed, SplitsTransportFailuresAtTheResponseHead) {
    // The listener is a temporary, so its socket is closed at the end of this statement; the last
    // case then connects to a port with nothing listening.
    const int closed_port = testing::TcpListener("127.0.0.1", 0).port();  // closed again at once
    struct Case {
        const char* what;
        std::string url;
        std::string prefix;
    };
    const std::vector<Case> cases{
        {"silence until the time-out", server.url("/silent"), "could not reach the update server: "},
        {"a head, then a stall until the time-out", server.url("/stall"), "unexpected response (200 OK): "},
        {"a certificate of a foreign CA", server.foreign_url("/respond?status=200"),
         "could not reach the update server: "},
        {"a body cut short", server.url("/file?size=1000&mode=short"), "unexpected response (200 OK): "},
        {"nothing listening", "https://127.0.0.1:" + std::to_string(closed_port) + "/",
         "could not reach the update server: "},
    };
    for (const Case& test : cases) {
        const std::string text = failure_text(test.url);
        EXPECT_TRUE(text.starts_with(test.prefix)) << test.what << ": " << text;
        EXPECT_GT(text.size(), test.prefix.size()) << test.what << ": the client's description is missing";
    }
}

// The highest memory use of this process so far, in KiB.
long peak_memory_kib() {
    // ru_maxrss is the peak resident set size, reported in KiB on Linux. A peak never goes down,
    // so a difference of two readings measures only new growth.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The limit is inclusive: a body of exactly 1048576 bytes decodes and one byte more fails, whether
// or not its length was announced in advance.
TEST_F(ReleaseFeed, StopsReadingABodyLongerThanOneMebibyte) {
    constexpr std::size_t limit = 1024 * 1024;
    const Json too_large = Json{{"failure", "unexpected response (200 OK): the body is larger than 1048576 bytes"}};
    // The case names call omitLength=1 "not announced"; without it the length is announced before
    // the body.
    const auto padded = [&](std::size_t size, const char* more) {
        return server.url("/padded?size=" + std::to_string(size) + more);
    };
    struct Case {
        const char* what;
        std::string url;
        Json expected;
    };
    const std::vector<Case> cases{
        {"exactly the limit, announced", padded(limit, ""), release_summary("v1")},
        {"exactly the limit, not announced", padded(limit, "&omitLength=1"), release_summary("v1")},
        {"one byte more, announced", padded(limit + 1, ""), too_large},
        {"one byte more, not announced", padded(limit + 1, "&omitLength=1"), too_large},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(summary(fetch(test.url)), test.expected) << test.what;
    }

    // A body without end is left at the limit: neither the time-out nor the memory it would fill comes.
    const long before = peak_memory_kib();
    // A body without end must give the same too_large failure as limit + 1, not a time-out.
    EXPECT_EQ(summary(fetch(server.url("/endless"))), too_large);
    EXPECT_LT(peak_memory_kib() - before, 32 * 1024);
}

}  // namespace
}  // namespace qm::commands
