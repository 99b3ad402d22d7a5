// Definition-driven body decoding fuzz target: the first two bytes (little-endian) give the length of a
// StructureDefinition in the binary encoding, which follows; the rest is the body. The definition is known as
// ns=2;i=1 (so a field of that type nests it in itself), beside ns=2;i=2 an enumeration, ns=2;i=3 an abstract
// structure and ns=2;i=4 a subtype of itself. The decoder must answer one row per field of an accepted definition,
// with JSON that can be written, within the budget, and never allocate beyond what the input allows.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "commands/decode/definition_body_decoding.hpp"
#include "opcua/codec.hpp"
#include "opcua/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace commands = qm::commands;
    using qm::opcua::NodeId;
    if (size < 2) return 0;
    const std::size_t length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    qm::opcua::StructureDefinition definition;
    try {
        definition = qm::opcua::decode_binary<qm::opcua::StructureDefinition>(std::span(data + 2, length));
    } catch (const qm::opcua::OpcUaError&) {
        return 0;
    }
    commands::DefinedTypes types;
    types.add(NodeId(2, 1), definition);
    types.add(NodeId(2, 2), commands::EnumeratedType{});
    types.add(NodeId(2, 3), commands::AbstractStructure{});
    types.add(NodeId(2, 4), commands::SubtypeOf{NodeId(2, 4)});
    commands::DecodeBudget budget{1u << 16};
    const std::span<const std::uint8_t> body(data + 2 + length, size - 2 - length);
    const auto rows = commands::decode_defined_body(body, definition, types, budget);
    const bool refused = commands::definition_refusal(definition).has_value();
    if (rows.size() != (refused ? 0 : definition.fields_.size())) std::abort();
    for (const auto& row : rows) (void)qm::to_json_text(row.value);
    return 0;
}
