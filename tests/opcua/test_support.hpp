#pragma once

#include "opcua/codec.hpp"
#include "opcua/generated/types.hpp"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qm::opcua::test {

using Bytes = std::vector<std::uint8_t>;

// One row of a codec table: a value and its bytes on the wire, checked in both directions.
struct CodecCase {
    std::string name;
    std::function<Bytes()> encode;
    std::function<bool(const Bytes&)> decodes_to_value;  // throws OpcUaError when decoding fails
    Bytes bytes;
};

inline void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

template <class T>
CodecCase codec_case(std::string name, T value, Bytes bytes) {
    return CodecCase{std::move(name), [value] { return encode_binary(value); },
                     [value](const Bytes& b) { return decode_binary<T>(b) == value; }, std::move(bytes)};
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace qm::opcua::test
