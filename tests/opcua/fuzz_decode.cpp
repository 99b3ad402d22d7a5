// Codec fuzz target: the first two bytes name a type, the rest is decoded as that type. Whatever decodes
// must re-encode, decode again, and re-encode to the same bytes.

#include "opcua/codec.hpp"
#include "opcua/generated/types.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

using qm::opcua::BinaryReader;
using qm::opcua::BinaryWriter;
using qm::opcua::DecodeLimits;
using Bytes = std::vector<std::uint8_t>;

// Tight limits keep single runs fast; the checks are the same.
DecodeLimits fuzz_limits() {
    DecodeLimits limits;
    limits.max_depth = 32;
    limits.max_array_length = 4096;
    limits.max_string_bytes = 64 * 1024;
    limits.max_message_size = 1 << 20;
    limits.decoded_bytes_base = 4u << 20;
    return limits;
}

using RoundTrip = std::optional<Bytes> (*)(std::span<const std::uint8_t>);

template <class T>
std::optional<Bytes> round_trip_builtin(std::span<const std::uint8_t> input) {
    try {
        return qm::opcua::encode_binary(qm::opcua::decode_binary<T>(input, fuzz_limits()));
    } catch (const qm::opcua::OpcUaError&) {
        return std::nullopt;
    }
}

std::optional<Bytes> round_trip_structure(const qm::opcua::StructureInfo& info, std::span<const std::uint8_t> input) {
    const DecodeLimits limits = fuzz_limits();
    BinaryReader reader(input, limits);
    const auto value = info.decode(reader);
    if (!reader.ok() || reader.remaining() != 0) return std::nullopt;
    Bytes out;
    BinaryWriter writer(out);
    try {
        value->encode(writer);
    } catch (const qm::opcua::OpcUaError&) {
        return std::nullopt;
    }
    return out;
}

struct Builtin {
    std::uint16_t type_id;  // the built-in type's id on the wire
    const char* name;
    RoundTrip round_trip;
};

constexpr Builtin kBuiltins[] = {
    {24, "Variant", &round_trip_builtin<qm::opcua::Variant>},
    {23, "DataValue", &round_trip_builtin<qm::opcua::DataValue>},
    {25, "DiagnosticInfo", &round_trip_builtin<qm::opcua::DiagnosticInfo>},
    {22, "ExtensionObject", &round_trip_builtin<qm::opcua::ExtensionObject>},
    {17, "NodeId", &round_trip_builtin<qm::opcua::NodeId>},
    {18, "ExpandedNodeId", &round_trip_builtin<qm::opcua::ExpandedNodeId>},
    {21, "LocalizedText", &round_trip_builtin<qm::opcua::LocalizedText>},
    {20, "QualifiedName", &round_trip_builtin<qm::opcua::QualifiedName>},
};

// The decoder an input is for: its first two bytes (little endian) name the type by a stable id, the
// built-in type id or the structure's binary encoding id, so that saved inputs keep testing the type they
// were made for whatever is added to the registry.
struct Target {
    const char* name = nullptr;
    RoundTrip builtin = nullptr;
    const qm::opcua::StructureInfo* structure = nullptr;
};

Target exact_target(std::uint16_t type_id) {
    for (const Builtin& builtin : kBuiltins) {
        if (builtin.type_id == type_id) return {builtin.name, builtin.round_trip, nullptr};
    }
    if (const auto* structure = qm::opcua::find_structure_by_encoding_id(type_id)) {
        return {structure->name.data(), nullptr, structure};
    }
    return {};
}

// Ids that name no type still reach one (by their position among all types), so that mutated ids are not
// wasted on nothing; saved inputs use exact ids.
Target target_for(std::uint16_t type_id) {
    if (Target exact = exact_target(type_id); exact.name) return exact;
    const std::size_t count = std::size(kBuiltins) + qm::opcua::generated_structures().size();
    const std::size_t index = type_id % count;
    if (index < std::size(kBuiltins)) return {kBuiltins[index].name, kBuiltins[index].round_trip, nullptr};
    const auto& structure = qm::opcua::generated_structures()[index - std::size(kBuiltins)];
    return {structure.name.data(), nullptr, &structure};
}

std::optional<Bytes> round_trip(const Target& target, std::span<const std::uint8_t> input) {
    return target.builtin ? target.builtin(input) : round_trip_structure(*target.structure, input);
}

std::uint16_t type_id_of(const std::uint8_t* data) { return static_cast<std::uint16_t>(data[0] | (data[1] << 8)); }

}  // namespace

// For the corpus replay: the type an input names exactly, or nullptr when its id names none.
extern "C" const char* qm_fuzz_input_type(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return nullptr;
    return exact_target(type_id_of(data)).name;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Target target = target_for(type_id_of(data));
    const auto first = round_trip(target, std::span(data + 2, size - 2));
    if (!first) return 0;
    const auto second = round_trip(target, *first);
    if (!second || *second != *first) std::abort();  // our own encoding must decode to the same value
    return 0;
}
