#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace qm::opcua {

static_assert(std::endian::native == std::endian::little, "the binary codec assumes a little-endian host");

// Appends OPC UA binary data to a byte vector.
class BinaryWriter {
public:
    explicit BinaryWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    template <class T>
    requires std::is_arithmetic_v<T>
    void write(T value) {
        if constexpr (std::is_same_v<T, bool>) {
            out_.push_back(value ? 1 : 0);
        } else {
            const std::size_t at = out_.size();
            out_.resize(at + sizeof(T));
            std::memcpy(out_.data() + at, &value, sizeof(T));
        }
    }

    void write_bytes(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    // A length prefix; throws OpcUaError(BadEncodingLimitsExceeded) above the Int32 range.
    void write_length(std::size_t length);

    std::size_t size() const { return out_.size(); }
    // Overwrites an Int32 written earlier (a length known only after the body was written).
    void patch_int32(std::size_t at, std::int32_t value) { std::memcpy(out_.data() + at, &value, sizeof value); }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace qm::opcua
