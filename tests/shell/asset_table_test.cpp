/*
 * Tests the lookup that maps request paths to embedded, Brotli-compressed assets, plus the helpers
 * around it. Each asset holds its content type, its compressed bytes and its uncompressed size.
 * `resolve` turns a request path into a table key and falls back to /index.html. `decompress`
 * checks the stream against the stored size. Percent-decoding and extension-based content types
 * are tested separately.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/asset_table.hpp"
#include "shell/brotli_codec.hpp"
#include "shell/shell_error.hpp"

namespace qm::shell {
namespace {

// The recorded size is the uncompressed byte count, which `decompress` later checks the stream
// against.
Asset make_asset(const std::string& text, const std::string& type) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return Asset{type, brotli_compress(bytes), bytes.size()};
}

AssetTable fixture_table() {
    AssetTable table;
    table.insert("/index.html", make_asset("<!doctype html><div id=root></div>", "text/html"));
    table.insert("/assets/x.js", make_asset("console.log(1)", "text/javascript"));
    table.insert("/about.html", make_asset("about", "text/html"));
    table.insert("/foo/index.html", make_asset("foo", "text/html"));
    table.insert("/a b.txt", make_asset("spaced", "text/plain"));
    table.insert("assets/no-slash.css", make_asset("body{}", "text/css"));  // key gets its leading "/"
    return table;
}

// As the cases show, an empty path or "/" gives the page and a trailing slash is dropped. A bare
// name tries ".html", then "/index.html". Escapes are decoded before lookup, and a "../" segment
// does not climb above the root. Anything unknown, including a path with a malformed escape, falls
// back to /index.html.
TEST(AssetTable, ResolvesRequestPaths) {
    const auto table = fixture_table();
    const struct {
        const char* request;
        const char* key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/x.js", "/assets/x.js"},
        {"/assets/x.js/", "/assets/x.js"},
        {"/about", "/about.html"},
        {"/foo", "/foo/index.html"},
        {"/foo/", "/foo/index.html"},
        {"/a%20b.txt", "/a b.txt"},
        {"/%61ssets/x%2Ejs", "/assets/x.js"},
        {"/assets/no-slash.css", "/assets/no-slash.css"},
        {"/servers", "/index.html"},  // a view name answers with the page
        {"/assets/missing.js", "/index.html"},
        {"/%zz", "/index.html"},  // malformed escape kept, unknown path
        {"/../index.html", "/index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(table.resolve(c.request), c.key) << "request " << c.request;
}

// Without /index.html there is no fallback, so unknown paths resolve to the empty string while
// exact keys still match.
TEST(AssetTable, ResolvesToNothingWithoutPage) {
    AssetTable table;
    table.insert("/assets/x.js", make_asset("x", "text/javascript"));
    EXPECT_EQ(table.resolve("/"), "");
    EXPECT_EQ(table.resolve("/unknown"), "");
    EXPECT_EQ(table.resolve("/assets/x.js"), "/assets/x.js");
}

TEST(AssetTable, DecompressesStoredBytes) {
    const auto table = fixture_table();
    const auto bytes = decompress(*table.find("/assets/x.js"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "console.log(1)");
}

TEST(AssetTable, RefusesCorruptOrMislabelledStreams) {
    auto asset = make_asset("some longer text that compresses into a few bytes", "text/plain");
    Asset truncated = asset;
    // Halving the compressed stream cuts it mid-way, so the decoder cannot reach the stream's end.
    truncated.compressed.resize(truncated.compressed.size() / 2);
    EXPECT_THROW(decompress(truncated), ShellError);

    Asset too_long = asset;
    too_long.size -= 1;  // the stream holds more than announced
    EXPECT_THROW(decompress(too_long), ShellError);

    Asset too_short = asset;
    // Announcing one byte more than the stream yields must fail just as announcing one fewer does.
    too_short.size += 1;
    EXPECT_THROW(decompress(too_short), ShellError);

    // Four 0xff bytes are not a valid stream, so they must be refused rather than decoded into
    // anything.
    Asset garbage{"text/plain", {0xff, 0xff, 0xff, 0xff}, 10};
    EXPECT_THROW(decompress(garbage), ShellError);
}

TEST(AssetTable, PercentDecoding) {
    // Each well-formed %XX becomes one byte, with hex digits of either case. A '%' without two hex
    // digits after it is kept as it is. Decoded bytes are not reinterpreted, so an escaped UTF-8
    // pair stays two bytes.
    EXPECT_EQ(percent_decode("%41%2f%2F"), "A//");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%g1x"), "%g1x");
    EXPECT_EQ(percent_decode("%C3%BC"), "\xC3\xBC");
}

TEST(AssetTable, ContentTypesByExtension) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-BJNlqiTa.js", "text/javascript"},
        {"/assets/index-Da-A5SL9.css", "text/css"},
        {"/logo.PNG", "image/png"},
        {"/icon.svg", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/font.woff2", "font/woff2"},
        {"/dir.with.dot/README", "application/octet-stream"},
        {"/noext", "application/octet-stream"},
    };
    // The type follows the file name's last extension, ignoring case (".PNG" still gives
    // image/png). A dot in a folder name does not count, and a name without an extension gives
    // application/octet-stream.
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace qm::shell
