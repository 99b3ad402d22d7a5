/*
 * Serves embedded front-end files: assets are stored under absolute-path keys, and resolve turns a
 * browser request path into the key to serve, falling back to "/index.html" for paths without a
 * file. decompress checks the decoded length against the size recorded with the asset,
 * percent_decode undoes URL escapes before lookup, and content_type_for picks a MIME type by the
 * name's extension.
 */
#include "shell/asset_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/hex.hpp"
#include "shell/brotli_codec.hpp"
#include "shell/shell_error.hpp"

namespace qm::shell {
namespace {

// "" becomes "/", "app.js" becomes "/app.js", and "/x" stays as it is.
std::string with_leading_slash(std::string_view key) {
    std::string result;
    result.reserve(key.size() + 1);
    if (key.empty() || key.front() != '/') result.push_back('/');
    result.append(key);
    return result;
}

}  // namespace

void AssetTable::insert(std::string key, Asset asset) {
    // Keys are normalised first, so "a" and "/a" are the same entry and the later insert replaces
    // the earlier one.
    entries_.insert_or_assign(with_leading_slash(key), std::move(asset));
}

const Asset* AssetTable::find(std::string_view key) const {
    // The transparent comparator lets a string_view be looked up without building a string.
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::string AssetTable::resolve(std::string_view request_path) const {
    std::string_view trimmed = request_path;
    // Only one trailing slash is dropped before decoding: "/docs/" becomes "/docs", and "/"
    // becomes empty.
    if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');

    const std::string page = "/index.html";
    // An empty path, from "" or "/", goes straight to the page.
    if (path.empty()) return find(page) ? page : std::string{};
    // "/about" tries "/about", "/about.html" and "/about/index.html" in that order.
    for (std::string candidate : {path, path + ".html", path + "/index.html"}) {
        if (find(candidate)) return candidate;
    }
    // Any path without a file gets the page itself, or empty when the table has no page.
    return find(page) ? page : std::string{};
}

std::vector<std::uint8_t> decompress(const Asset& asset) {
    auto bytes = brotli_decompress(asset.compressed, asset.size);
    // The decoder already throws on a stream longer than the size; this catches one that decodes
    // shorter.
    if (bytes.size() != asset.size) throw ShellError("corrupt compressed asset");
    return bytes;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after "%", so a "%4" at the end is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            if (const std::optional<std::uint8_t> byte = next_hex_byte(text.substr(i + 1))) {
                out.push_back(static_cast<char>(*byte));
                // Skips the two hex digits; the loop's own increment passes the "%" position.
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {"html", "text/html"},        {"htm", "text/html"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"webp", "image/webp"},       {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},      {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
        {"otf", "font/otf"},          {"txt", "text/plain"},
        {"wasm", "application/wasm"}, {"xml", "application/xml"},
    }};
    // Only the last path segment counts, so "/a.b/file" has no extension and gets octet-stream.
    const auto slash = path.find_last_of('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension(name.substr(dot + 1));
    // Extensions are compared in lower case: "LOGO.PNG" gives image/png, while "x.tar.gz" looks up
    // only "gz".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : types) {
        if (ext == extension) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace qm::shell
