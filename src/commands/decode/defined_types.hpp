#pragma once
// The data types a structure definition reaches, as the server describes them, and how a value of each is encoded.
// Filled by the definition lookup; everything here is pure.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "opcua/generated/types.hpp"

namespace qm::commands {

// Bounds that keep a hostile or cyclic set of definitions finite.
inline constexpr std::uint32_t kMaxStructureNesting = 16;   // lookup levels, and structures decoded inside each other
inline constexpr std::size_t kMaxDefinedTypes = 256;        // distinct types looked up for one value
inline constexpr std::size_t kMaxStructureFields = 1024;    // fields of one definition
inline constexpr std::size_t kMaxDecodedValues = 1u << 20;  // values decoded below the top-level fields, per call

// What the server said of one data type.
struct EnumeratedType {};
// An abstract structure: a field of it holds an ExtensionObject of some concrete subtype.
struct AbstractStructure {};
// A type without a definition of its own, encoded as its supertype.
struct SubtypeOf {
    opcua::NodeId supertype;
};
// A type that could not be resolved (not found, or cut off by the bounds); where its values end is not known.
struct UnknownType {};
using TypeDescription =
    std::variant<opcua::StructureDefinition, EnumeratedType, AbstractStructure, SubtypeOf, UnknownType>;

// How a value of a type is encoded.
struct BuiltinForm {
    std::uint32_t type_id;  // a built-in type: enumerations are Int32, abstract numbers a Variant
};
struct StructureForm {
    const opcua::StructureDefinition* definition;
};
// Not decodable: where the next value starts is not known.
struct UndecodableForm {};
using WireForm = std::variant<BuiltinForm, StructureForm, UndecodableForm>;

class DefinedTypes {
public:
    void add(const opcua::NodeId& type, TypeDescription description);
    // A built-in type, or one added.
    bool knows(const opcua::NodeId& type) const;
    // The description added for the type, or nullptr.
    const TypeDescription* find(const opcua::NodeId& type) const;
    std::size_t size() const { return types_.size(); }
    // Subtypes are followed to a built-in type or an enumeration; a structure reached through a subtype is not
    // decodable (the subtype's own fields are not known).
    WireForm wire_form(const opcua::NodeId& type) const;

private:
    std::map<opcua::NodeId, TypeDescription> types_;
};

// A structure's definition with every type its fields reach.
struct DefinedStructure {
    opcua::NodeId data_type;  // the DataType node the definition was read from
    opcua::StructureDefinition definition;
    DefinedTypes types;
};

// The built-in type that encodes a namespace-0 type with no definition to look up; nullopt for other types.
std::optional<std::uint32_t> builtin_encoding(const opcua::NodeId& type);

// Why a definition is not decoded: "union not decoded", "structure with subtyped values not decoded",
// "structure type {n} not decoded", "too many fields ({n})", "too many optional fields ({n})"; nullopt when it is.
std::optional<std::string> definition_refusal(const opcua::StructureDefinition& definition);

}  // namespace qm::commands
