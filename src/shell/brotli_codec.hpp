#pragma once
// Brotli streams for the embedded assets (compressed when the program is built, decoded when served).
#include <cstdint>
#include <span>
#include <vector>

namespace qm::shell {

// Highest quality; used at build time only.
std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> data);
// Throws ShellError when the stream is corrupt, truncated or longer than max_size.
std::vector<std::uint8_t> brotli_decompress(std::span<const std::uint8_t> data, std::size_t max_size);

}  // namespace qm::shell
