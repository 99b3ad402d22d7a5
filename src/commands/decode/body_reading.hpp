#pragma once
// Little-endian reads at a 64-bit position of a structure body, for the field decoders.
#include <cstdint>
#include <cstring>
#include <span>

namespace qm::commands::body_reading {

// The bytes left from the position; 0 when it is at or past the end.
inline std::uint64_t remaining(std::span<const std::uint8_t> body, std::uint64_t position) {
    return position < body.size() ? body.size() - position : 0;
}

// Only when remaining(body, position) >= sizeof(T).
template <class T>
T read(std::span<const std::uint8_t> body, std::uint64_t position) {
    T value;
    std::memcpy(&value, body.data() + position, sizeof(T));
    return value;
}

}  // namespace qm::commands::body_reading
