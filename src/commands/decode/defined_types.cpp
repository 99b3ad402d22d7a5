/*
 * Maps server data types to the way their values are laid out on the wire. builtin_encoding covers
 * namespace-0 types with a fixed encoding, and DefinedTypes stores what the lookup found for other
 * types. wire_form walks supertype links from a type until it reaches a known encoding, bounded by
 * the nesting limit. definition_refusal separately checks whether a structure's layout is one the
 * decoder handles.
 */
#include "commands/decode/defined_types.hpp"

namespace qm::commands {
namespace {

constexpr std::uint32_t kExtensionObject = 22;
constexpr std::uint32_t kInt32 = 6;
constexpr std::uint32_t kVariant = 24;

}  // namespace

std::optional<std::uint32_t> builtin_encoding(const opcua::NodeId& type) {
    const std::uint32_t* id = type.numeric();
    if (type.namespace_index != 0 || id == nullptr) return std::nullopt;
    if (*id >= 1 && *id <= 25) return *id;
    if (*id >= 26 && *id <= 28) return kVariant;  // Number, Integer, UInteger
    if (*id == 29) return kInt32;                 // Enumeration
    return std::nullopt;
}

void DefinedTypes::add(const opcua::NodeId& type, TypeDescription description) {
    types_.insert_or_assign(type, std::move(description));
}

bool DefinedTypes::knows(const opcua::NodeId& type) const {
    return builtin_encoding(type).has_value() || types_.contains(type);
}

const TypeDescription* DefinedTypes::find(const opcua::NodeId& type) const {
    const auto found = types_.find(type);
    return found == types_.end() ? nullptr : &found->second;
}

WireForm DefinedTypes::wire_form(const opcua::NodeId& type) const {
    const opcua::NodeId* current = &type;
    // Hop 0 is the type itself and each later hop follows one SubtypeOf link, so at most
    // kMaxStructureNesting links are followed. A cycle of supertypes therefore ends as undecodable
    // instead of looping.
    for (std::uint32_t hop = 0; hop <= kMaxStructureNesting; ++hop) {
        const bool through_subtype = hop > 0;
        if (const std::optional<std::uint32_t> builtin = builtin_encoding(*current)) {
            if (through_subtype && *builtin == kExtensionObject) return UndecodableForm{};
            return BuiltinForm{*builtin};
        }
        const TypeDescription* found = find(*current);
        if (found == nullptr) return UndecodableForm{};
        const TypeDescription& description = *found;
        if (const auto* definition = std::get_if<opcua::StructureDefinition>(&description)) {
            if (through_subtype) return UndecodableForm{};
            return StructureForm{definition};
        }
        if (std::holds_alternative<EnumeratedType>(description)) return BuiltinForm{kInt32};
        // Only a field typed directly as an abstract structure carries an ExtensionObject. For
        // example, a type A that is SubtypeOf an abstract B gives undecodable at hop 1.
        if (std::holds_alternative<AbstractStructure>(description)) {
            if (through_subtype) return UndecodableForm{};
            return BuiltinForm{kExtensionObject};
        }
        if (std::holds_alternative<UnknownType>(description)) return UndecodableForm{};
        // SubtypeOf is the only alternative left at this point, so std::get cannot throw. The
        // pointer refers into the map, which the walk does not change.
        current = &std::get<SubtypeOf>(description).supertype;
    }
    return UndecodableForm{};
}

std::optional<std::string> definition_refusal(const opcua::StructureDefinition& definition) {
    using opcua::StructureType;
    switch (definition.structure_type) {
        case StructureType::Structure:
        case StructureType::StructureWithOptionalFields: break;
        case StructureType::Union:
        case StructureType::UnionWithSubtypedValues: return "union not decoded";
        case StructureType::StructureWithSubtypedValues: return "structure with subtyped values not decoded";
        // Values outside the named cases are reported by their integer.
        default:
            return "structure type " + std::to_string(static_cast<std::int32_t>(definition.structure_type)) +
                   " not decoded";
    }
    if (definition.fields_.size() > kMaxStructureFields)
        return "too many fields (" + std::to_string(definition.fields_.size()) + ")";
    if (definition.structure_type == StructureType::StructureWithOptionalFields) {
        // Counted only for this structure type; a plain Structure's is_optional flags play no
        // part.
        std::size_t optional_fields = 0;
        for (const opcua::StructureField& field : definition.fields_) optional_fields += field.is_optional ? 1 : 0;
        // The encoding mask is a UInt32: one bit per optional field.
        if (optional_fields > 32) return "too many optional fields (" + std::to_string(optional_fields) + ")";
    }
    return std::nullopt;
}

}  // namespace qm::commands
