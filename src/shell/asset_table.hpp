#pragma once
// The embedded front-end files: brotli-compressed bytes keyed by absolute path ("/index.html").
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shell {

struct Asset {
    std::string content_type;
    std::vector<std::uint8_t> compressed;  // one brotli stream
    std::size_t size = 0;                  // bytes after decompression
};

class AssetTable {
public:
    // Adds or replaces an entry; a key without a leading "/" gets one.
    void insert(std::string key, Asset asset);
    const Asset* find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    const std::map<std::string, Asset, std::less<>>& entries() const { return entries_; }

    // The key that answers a request path: trailing "/" dropped, percent-decoded, then the path itself,
    // path + ".html", path + "/index.html", and finally "/index.html". Empty when even the page is missing.
    std::string resolve(std::string_view request_path) const;

private:
    std::map<std::string, Asset, std::less<>> entries_;
};

// The bytes of an asset, decompressed; throws ShellError when the stream is corrupt or its size is wrong.
std::vector<std::uint8_t> decompress(const Asset& asset);

// "%41" -> "A"; malformed escapes are kept as they are.
std::string percent_decode(std::string_view text);

// The content type for a file name by its extension; "application/octet-stream" when unknown.
std::string content_type_for(std::string_view path);

}  // namespace qm::shell
