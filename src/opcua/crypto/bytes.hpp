#pragma once

// The byte buffers the crypto functions take and give.

#include <cstdint>
#include <span>
#include <vector>

namespace qm::opcua::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace qm::opcua::crypto
