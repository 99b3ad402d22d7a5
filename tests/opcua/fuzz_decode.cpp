// Codec fuzz target: the first two bytes pick a type, the rest is decoded as that type. Whatever decodes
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

constexpr RoundTrip kBuiltins[] = {
    &round_trip_builtin<qm::opcua::Variant>,        &round_trip_builtin<qm::opcua::DataValue>,
    &round_trip_builtin<qm::opcua::DiagnosticInfo>, &round_trip_builtin<qm::opcua::ExtensionObject>,
    &round_trip_builtin<qm::opcua::NodeId>,         &round_trip_builtin<qm::opcua::ExpandedNodeId>,
    &round_trip_builtin<qm::opcua::LocalizedText>,  &round_trip_builtin<qm::opcua::QualifiedName>,
};
constexpr std::size_t kBuiltinCount = std::size(kBuiltins);

std::optional<Bytes> round_trip(std::size_t selector, std::span<const std::uint8_t> input) {
  if (selector < kBuiltinCount) return kBuiltins[selector](input);
  return round_trip_structure(qm::opcua::generated_structures()[selector - kBuiltinCount], input);
}

}  // namespace

// Number of types the selector chooses from: the built-ins above, then the structure registry in order.
extern "C" std::size_t qm_fuzz_type_count() { return kBuiltinCount + qm::opcua::generated_structures().size(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t selector = (data[0] | (std::size_t{data[1]} << 8)) % qm_fuzz_type_count();
  const auto first = round_trip(selector, std::span(data + 2, size - 2));
  if (!first) return 0;
  const auto second = round_trip(selector, *first);
  if (!second || *second != *first) std::abort();  // our own encoding must decode to the same value
  return 0;
}
