#pragma once

#include "base/field.hpp"
#include "opcua/builtin_types.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>

namespace qm::opcua {

class BinaryWriter;
class BinaryReader;

// A member present only when its bit is set in the structure's encoding mask.
template <class S, class M>
struct OptionalField {
    std::string_view name;
    std::optional<M> S::*member;
    unsigned bit;
};
template <class S, class M>
OptionalField(const char*, std::optional<M> S::*, unsigned) -> OptionalField<S, M>;

// A plain struct with a field list and the node ids of its data type and binary encoding.
template <class T>
concept Structure = requires {
    T::fields();
    { T::type_name } -> std::convertible_to<std::string_view>;
    { T::data_type_id } -> std::convertible_to<std::uint32_t>;
    { T::binary_encoding_id } -> std::convertible_to<std::uint32_t>;
};

struct StructureInfo;

// A known structure held behind a type-erased handle (the decoded body of an ExtensionObject).
class StructureValue {
public:
    virtual ~StructureValue() = default;
    virtual const StructureInfo& info() const = 0;
    virtual void encode(BinaryWriter& writer) const = 0;
    virtual bool equals(const StructureValue& other) const = 0;
};

// What the registry knows of one structure.
struct StructureInfo {
    std::string_view name;
    std::uint32_t data_type_id;
    std::uint32_t binary_encoding_id;
    std::shared_ptr<const StructureValue> (*decode)(BinaryReader& reader);
    std::shared_ptr<const StructureValue> (*make_default)();
};

// Every generated structure, sorted by binary encoding id.
std::span<const StructureInfo> generated_structures();

// The structure with this binary encoding node id (namespace 0, numeric), or nullptr.
const StructureInfo* find_structure_by_encoding_id(const NodeId& encoding_id);
const StructureInfo* find_structure_by_encoding_id(std::uint32_t encoding_id);

}  // namespace qm::opcua
