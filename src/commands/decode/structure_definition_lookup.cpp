/*
 * Finds the structure definition for a type node and then, level by level, the descriptions of
 * every type its fields lead to. It reads the DataTypeDefinition and IsAbstract attributes in
 * batched Reads, and browses inverse references for types that have neither. The root is the
 * node's own definition, or the definition of the DataType the node is an encoding of. Each later
 * level holds the field types and supertypes that the previous level named and that DefinedTypes
 * does not know yet. The walk stops past kMaxStructureNesting levels or at kMaxDefinedTypes
 * entries, and each type cut off is recorded as UnknownType.
 */
#include "commands/decode/structure_definition_lookup.hpp"

#include <set>

#include "commands/browse/node_browsing.hpp"
#include "opcua/codec.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/services.hpp"

namespace qm::commands {
namespace {

template <class T>
const T* definition_as(const opcua::DataValue& definition) {
    // A DataValue without a value, or one holding anything but an ExtensionObject of type T, gives
    // nullptr.
    if (!definition.value) return nullptr;
    const auto* object = definition.value->get_if<opcua::ExtensionObject>();
    return object ? object->get_if<T>() : nullptr;
}

// The DataTypeDefinition and IsAbstract of every node in one Read: two results per node, a missing one empty.
asio::awaitable<std::vector<opcua::DataValue>> read_definitions(const opcua::Session& session,
                                                                const std::vector<opcua::NodeId>& nodes) {
    std::vector<opcua::ReadValueId> reads;
    reads.reserve(2 * nodes.size());
    for (const opcua::NodeId& node : nodes) {
        reads.push_back({node, static_cast<opcua::UInt32>(opcua::AttributeId::DataTypeDefinition), {}, {}});
        reads.push_back({node, static_cast<opcua::UInt32>(opcua::AttributeId::IsAbstract), {}, {}});
    }
    opcua::ReadResponse response = co_await opcua::read(session, opcua::fresh_read_request(std::move(reads)));
    std::vector<opcua::DataValue> results = std::move(response.results);
    // Padding to two entries per node lets callers index results[2 * i] and results[2 * i + 1]
    // even when the server returns fewer. Padded entries have no value and read as having no
    // definition.
    results.resize(2 * nodes.size());
    co_return results;
}

// For every node, the target of its first inverse reference of the given type on this server; nullopt for none.
asio::awaitable<std::vector<std::optional<opcua::NodeId>>> inverse_targets(const opcua::Session& session,
                                                                           const std::vector<opcua::NodeId>& nodes,
                                                                           std::uint32_t reference_type) {
    opcua::BrowseRequest request;
    // 0 asks the server for no limit on references per node.
    request.requested_max_references_per_node = 0;
    request.nodes_to_browse = opcua::Array<opcua::BrowseDescription>::empty_array();
    for (const opcua::NodeId& node : nodes) {
        opcua::BrowseDescription description = browse_description(node, reference_type);
        description.browse_direction = opcua::BrowseDirection::Inverse;
        request.nodes_to_browse.push_back(std::move(description));
    }
    const opcua::BrowseResponse response = co_await opcua::browse(session, std::move(request));
    std::vector<std::optional<opcua::NodeId>> targets(nodes.size());
    // Results are matched to nodes by index; nodes beyond a short response keep nullopt.
    for (std::size_t index = 0; index < targets.size() && index < response.results.size(); ++index) {
        const auto& references = response.results[index].references;
        // Only the first reference counts. A target on another server (server_index not 0) counts
        // as none.
        if (!references.empty() && references.front().node_id.server_index == 0)
            targets[index] = references.front().node_id.node_id;
    }
    co_return targets;
}

// The structure definition of the type node itself, or of the DataType that the node is an encoding of.
asio::awaitable<std::optional<DefinedStructure>> root_definition(const opcua::Session& session,
                                                                 opcua::NodeId type_node) {
    const std::vector<opcua::NodeId> own_node(1, type_node);
    const std::vector<opcua::DataValue> own = co_await read_definitions(session, own_node);
    // A node that carries a StructureDefinition itself is the root, under its own id.
    if (const auto* definition = definition_as<opcua::StructureDefinition>(own[0]))
        co_return DefinedStructure{std::move(type_node), *definition, {}};
    // Otherwise the node is taken as an encoding, and HasEncoding is followed backward to its
    // DataType, whose definition is read next.
    const std::vector<std::optional<opcua::NodeId>> encoded =
        co_await inverse_targets(session, own_node, opcua::node_ids::HasEncoding);
    if (!encoded[0]) co_return std::nullopt;
    const std::vector<opcua::NodeId> data_type_node(1, *encoded[0]);
    const std::vector<opcua::DataValue> of_data_type = co_await read_definitions(session, data_type_node);
    if (const auto* definition = definition_as<opcua::StructureDefinition>(of_data_type[0]))
        co_return DefinedStructure{*encoded[0], *definition, {}};
    co_return std::nullopt;
}

// The types the descriptions of `looked_up` lead to that are not known yet: field types of the accepted structure
// definitions, and supertypes.
std::vector<opcua::NodeId> next_level(const std::vector<opcua::NodeId>& looked_up, const DefinedTypes& types) {
    std::vector<opcua::NodeId> next;
    std::set<opcua::NodeId> seen;
    // seen keeps each type once within the level; types.knows drops types that are already
    // described.
    const auto take = [&](const opcua::NodeId& type) {
        if (!types.knows(type) && seen.insert(type).second) next.push_back(type);
    };
    for (const opcua::NodeId& type : looked_up) {
        const TypeDescription* description = types.find(type);
        if (const auto* definition = std::get_if<opcua::StructureDefinition>(description)) {
            // The field types of a refused definition are not followed, because
            // pass_over_structure gives up on such a definition anyway.
            if (!definition_refusal(*definition))
                for (opcua::NodeId& field_type : unknown_field_types(*definition, types)) take(field_type);
        } else if (const auto* subtype = std::get_if<SubtypeOf>(description)) {
            // A subtype leads only to its supertype, which is described on the next level.
            take(subtype->supertype);
        }
    }
    return next;
}

// Entries from index `from` on are recorded as UnknownType, so they are never read.
void mark_unknown(DefinedTypes& types, const std::vector<opcua::NodeId>& nodes, std::size_t from) {
    for (std::size_t index = from; index < nodes.size(); ++index) types.add(nodes[index], UnknownType{});
}

}  // namespace

std::optional<TypeDescription> describe_type(const opcua::DataValue& definition, const opcua::DataValue& is_abstract) {
    if (const auto* structure = definition_as<opcua::StructureDefinition>(definition)) {
        // An IsAbstract value that is missing or not a Boolean counts as not abstract.
        const opcua::Boolean* abstract = is_abstract.value ? is_abstract.value->get_if<opcua::Boolean>() : nullptr;
        if (abstract && *abstract) return AbstractStructure{};
        return *structure;
    }
    // An enumeration is only marked; its values are not kept.
    if (definition_as<opcua::EnumDefinition>(definition)) return EnumeratedType{};
    // Anything else, including a missing attribute, is left to the supertype browse.
    return std::nullopt;
}

std::vector<opcua::NodeId> unknown_field_types(const opcua::StructureDefinition& definition,
                                               const DefinedTypes& types) {
    std::vector<opcua::NodeId> unknown;
    std::set<opcua::NodeId> seen;
    for (const opcua::StructureField& field : definition.fields_) {
        if (!types.knows(field.data_type) && seen.insert(field.data_type).second) unknown.push_back(field.data_type);
    }
    return unknown;
}

asio::awaitable<std::optional<DefinedStructure>> lookup_structure_definition(const opcua::Session& session,
                                                                             opcua::NodeId type_node) {
    std::optional<DefinedStructure> root = co_await root_definition(session, std::move(type_node));
    // A missing or refused root is returned as it is, with no types looked up. decoded_value_json
    // then reports the refusal.
    if (!root || definition_refusal(root->definition)) co_return root;
    DefinedTypes& types = root->types;
    types.add(root->data_type, root->definition);  // a field may hold the structure's own type again
    std::vector<opcua::NodeId> pending = unknown_field_types(root->definition, types);
    for (std::uint32_t level = 1; !pending.empty(); ++level) {
        // Levels 1 to kMaxStructureNesting are read. Types still pending after that become
        // UnknownType.
        if (level > kMaxStructureNesting) {
            mark_unknown(types, pending, 0);
            break;
        }
        // room is how many entries DefinedTypes may still take. A size at or over kMaxDefinedTypes
        // gives 0 instead of wrapping around.
        const std::size_t room = types.size() < kMaxDefinedTypes ? kMaxDefinedTypes - types.size() : 0;
        // Example: with room 3 and 5 types pending, the last 2 are marked unknown and the first 3
        // are read.
        if (pending.size() > room) {
            mark_unknown(types, pending, room);
            pending.resize(room);
            if (pending.empty()) break;
        }
        const std::vector<opcua::DataValue> results = co_await read_definitions(session, pending);
        std::vector<opcua::NodeId> without_definition;
        for (std::size_t index = 0; index < pending.size(); ++index) {
            // Results come in pairs per pending node, definition at 2 * index and IsAbstract at 2
            // * index + 1, the order in which read_definitions wrote them.
            if (std::optional<TypeDescription> description = describe_type(results[2 * index], results[2 * index + 1]))
                types.add(pending[index], std::move(*description));
            else
                without_definition.push_back(pending[index]);
        }
        // Types with no usable definition are described by the supertype that an inverse
        // HasSubtype browse finds, or as UnknownType when none is found.
        if (!without_definition.empty()) {
            const std::vector<std::optional<opcua::NodeId>> supertypes =
                co_await inverse_targets(session, without_definition, opcua::node_ids::HasSubtype);
            for (std::size_t index = 0; index < without_definition.size(); ++index) {
                if (supertypes[index])
                    types.add(without_definition[index], SubtypeOf{*supertypes[index]});
                else
                    types.add(without_definition[index], UnknownType{});
            }
        }
        // Every pending type is described by now, so next_level can read each one's description.
        pending = next_level(pending, types);
    }
    co_return root;
}

}  // namespace qm::commands
