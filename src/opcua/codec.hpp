/*
 * Encodes and decodes OPC UA binary values through overloads chosen by type. Built-in types are
 * declared here and defined in codec_builtin.cpp. Numbers and enumerations write their bytes
 * directly, arrays carry an Int32 length with -1 for null, and structures walk their fields()
 * tuple, preceded by an encoding mask when the type declares encoding_mask_bits. Decoding reports
 * problems by failing the BinaryReader, not by throwing, and decode_binary turns a failed or
 * unfinished reader into an OpcUaError. StructureValueOf wraps a known structure so that an
 * ExtensionObject can hold it decoded and re-encode or compare it.
 */
#pragma once

// The OPC UA binary codec: one encode/decode overload set for the built-in types, and one template that
// walks the field list of every structure.

#include "opcua/binary_reader.hpp"
#include "opcua/binary_writer.hpp"
#include "opcua/builtin_types.hpp"
#include "opcua/decode_limits.hpp"
#include "opcua/error.hpp"
#include "opcua/structure.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace qm::opcua {

// ---- Built-in types (codec_builtin.cpp) ----

void encode(BinaryWriter& w, const String& v);
void encode(BinaryWriter& w, const ByteString& v);
void encode(BinaryWriter& w, const XmlElement& v);
void encode(BinaryWriter& w, const Guid& v);
void encode(BinaryWriter& w, const DateTime& v);
void encode(BinaryWriter& w, const StatusCode& v);
void encode(BinaryWriter& w, const NodeId& v);
void encode(BinaryWriter& w, const ExpandedNodeId& v);
void encode(BinaryWriter& w, const QualifiedName& v);
void encode(BinaryWriter& w, const LocalizedText& v);
void encode(BinaryWriter& w, const ExtensionObject& v);
void encode(BinaryWriter& w, const Variant& v);
void encode(BinaryWriter& w, const DataValue& v);
void encode(BinaryWriter& w, const DiagnosticInfo& v);

void decode(BinaryReader& r, String& v);
void decode(BinaryReader& r, ByteString& v);
void decode(BinaryReader& r, XmlElement& v);
void decode(BinaryReader& r, Guid& v);
void decode(BinaryReader& r, DateTime& v);
void decode(BinaryReader& r, StatusCode& v);
void decode(BinaryReader& r, NodeId& v);
void decode(BinaryReader& r, ExpandedNodeId& v);
void decode(BinaryReader& r, QualifiedName& v);
void decode(BinaryReader& r, LocalizedText& v);
void decode(BinaryReader& r, ExtensionObject& v);
void decode(BinaryReader& r, Variant& v);
void decode(BinaryReader& r, DataValue& v);
void decode(BinaryReader& r, DiagnosticInfo& v);

// ---- Numbers and enumerations ----

template <class T>
requires std::is_arithmetic_v<T>
void encode(BinaryWriter& w, T v) { w.write(v); }
template <class T>
requires std::is_arithmetic_v<T>
void decode(BinaryReader& r, T& v) { v = r.read<T>(); }

template <class T>
requires std::is_enum_v<T>
void encode(BinaryWriter& w, T v) { w.write(static_cast<std::underlying_type_t<T>>(v)); }
template <class T>
requires std::is_enum_v<T>
void decode(BinaryReader& r, T& v) { v = static_cast<T>(r.read<std::underlying_type_t<T>>()); }

// ---- Smallest encoding of each type, to reject array lengths the bytes left cannot hold ----

template <class T>
constexpr std::size_t min_encoded_size();

// A mandatory field always appears on the wire, so it adds the smallest encoding of its member
// type.
template <class S, class M>
constexpr std::size_t field_min_size(const Field<S, M>&) {
    return min_encoded_size<M>();
}
// An optional field may be left out by its mask bit, so it adds nothing to the lower bound.
template <class S, class M>
constexpr std::size_t field_min_size(const OptionalField<S, M>&) {
    return 0;
}

// Lets min_encoded_size count every Array<T> as its 4-byte length prefix, whatever T is.
template <class T>
struct IsArray : std::false_type {};
template <class T>
struct IsArray<Array<T>> : std::true_type {};

// A lower bound in bytes, never the exact size. Example: a structure with an 8-bit mask, a Field
// of UInt32 and an OptionalField of String gives 1 + 4 + 0 = 5.
template <class T>
constexpr std::size_t min_encoded_size() {
    if constexpr (std::is_arithmetic_v<T>) {
        return sizeof(T);
    } else if constexpr (std::is_enum_v<T>) {
        return sizeof(std::underlying_type_t<T>);
    } else if constexpr (std::is_same_v<T, String> || std::is_same_v<T, ByteString> || std::is_same_v<T, XmlElement> ||
                         std::is_same_v<T, StatusCode> || IsArray<T>::value) {
        // An Int32 length prefix (-1 for null) for strings, byte strings, XML and arrays, or the
        // UInt32 of a StatusCode.
        return 4;
    } else if constexpr (std::is_same_v<T, Guid>) {
        return 16;
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return 8;
    } else if constexpr (std::is_same_v<T, NodeId> || std::is_same_v<T, ExpandedNodeId>) {
        // The two-byte NodeId form: the encoding byte and a one-byte identifier.
        return 2;
    } else if constexpr (std::is_same_v<T, QualifiedName>) {
        // A UInt16 namespace index and the 4-byte length of the name.
        return 6;
    } else if constexpr (std::is_same_v<T, ExtensionObject>) {
        // A two-byte NodeId for the type id and the encoding byte.
        return 3;
    } else if constexpr (Structure<T>) {
        std::size_t total = 0;
        // The mask occupies encoding_mask_bits / 8 bytes ahead of the fields, e.g. 2 for a 16-bit
        // mask.
        if constexpr (requires { T::encoding_mask_bits; }) total += T::encoding_mask_bits / 8;
        std::apply([&](const auto&... f) { ((total += field_min_size(f)), ...); }, T::fields());
        return total;
    } else {
        return 1;  // LocalizedText, Variant, DataValue, DiagnosticInfo: a mask byte
    }
}

// ---- Arrays ----

template <class T>
void encode(BinaryWriter& w, const Array<T>& a) {
    // A null array is written as length -1, which the decoder keeps apart from an empty array of
    // length 0.
    if (a.is_null()) {
        w.write(std::int32_t{-1});
        return;
    }
    w.write_length(a.size());
    // The cast makes overload resolution pick the encode for T itself, whatever type the iteration
    // yields.
    for (const auto& element : a) encode(w, static_cast<const T&>(element));
}

template <class T>
void decode(BinaryReader& r, Array<T>& a) {
    // Starts from a default Array, which stays null unless a non-negative length is read, as
    // set_null(false) below shows.
    a = Array<T>{};
    // A negative length means null. The element's minimum size lets the reader refuse a count that
    // the bytes left cannot hold, e.g. a length of 3 for UInt32 elements with 10 bytes left.
    const std::int64_t length = r.read_array_length(min_encoded_size<T>());
    if (length < 0) return;
    a.set_null(false);
    // The length is already bounded by the bytes left, so the whole array is reserved at once, charged to the
    // reader's memory budget first.
    const auto count = static_cast<std::size_t>(length);
    // The charge is in memory bytes, count * sizeof(T), not wire bytes. On refusal the array stays
    // empty but non-null and the reader has failed.
    if (!r.charge(count * sizeof(T))) return;
    a.reserve(count);
    // Stops as soon as the reader fails, so a bad element does not make the loop run on to count.
    for (std::size_t index = 0; index < count && r.ok(); ++index) {
        T element{};
        decode(r, element);
        a.push_back(std::move(element));
    }
}

// ---- Structures: one walk over the field list ----

template <class S, class M>
void encode_field(BinaryWriter& w, const S& s, const Field<S, M>& f) {
    encode(w, s.*f.member);
}
template <class S, class M>
void encode_field(BinaryWriter& w, const S& s, const OptionalField<S, M>& f) {
    // Writes the member only when it is set; add_mask_bit already recorded the same presence in
    // the mask.
    if (const auto& member = s.*f.member) encode(w, *member);
}
template <class S, class M>
void decode_field(BinaryReader& r, S& s, const Field<S, M>& f, std::uint32_t) {
    decode(r, s.*f.member);
}
template <class S, class M>
void decode_field(BinaryReader& r, S& s, const OptionalField<S, M>& f, std::uint32_t mask) {
    auto& member = s.*f.member;
    // Cleared first so a member left from an earlier value does not survive when its mask bit is
    // clear.
    member.reset();
    if (mask & (1u << f.bit)) decode(r, member.emplace());
}

// Mandatory fields have no mask bit.
template <class S, class M>
void add_mask_bit(const S&, const Field<S, M>&, std::uint32_t&) {}
template <class S, class M>
void add_mask_bit(const S& s, const OptionalField<S, M>& f, std::uint32_t& mask) {
    if (s.*f.member) mask |= 1u << f.bit;
}

// Writes the mask at the width the structure declares; a width other than 8, 16 or 32 writes
// nothing.
template <class T>
void write_mask(BinaryWriter& w, std::uint32_t mask) {
    if constexpr (T::encoding_mask_bits == 8) w.write(static_cast<std::uint8_t>(mask));
    if constexpr (T::encoding_mask_bits == 16) w.write(static_cast<std::uint16_t>(mask));
    if constexpr (T::encoding_mask_bits == 32) w.write(mask);
}
template <class T>
std::uint32_t read_mask(BinaryReader& r) {
    if constexpr (T::encoding_mask_bits == 8) return r.read<std::uint8_t>();
    if constexpr (T::encoding_mask_bits == 16) return r.read<std::uint16_t>();
    if constexpr (T::encoding_mask_bits == 32) return r.read<std::uint32_t>();
}

// The mask comes first because decode reads it before any field, and both sides walk fields() in
// the same order.
template <Structure T>
void encode(BinaryWriter& w, const T& v) {
    if constexpr (requires { T::encoding_mask_bits; }) {
        std::uint32_t mask = 0;
        std::apply([&](const auto&... f) { (add_mask_bit(v, f, mask), ...); }, T::fields());
        write_mask<T>(w, mask);
    }
    std::apply([&](const auto&... f) { (encode_field(w, v, f), ...); }, T::fields());
}

template <Structure T>
void decode(BinaryReader& r, T& v) {
    std::uint32_t mask = 0;
    // Structures without a mask leave it 0, which only OptionalField consults.
    if constexpr (requires { T::encoding_mask_bits; }) mask = read_mask<T>(r);
    std::apply([&](const auto&... f) { (decode_field(r, v, f, mask), ...); }, T::fields());
}

// ---- Known structures behind ExtensionObject ----

template <Structure T>
class StructureValueOf;

// Used through StructureInfo when an ExtensionObject body carries a known binary encoding id.
template <Structure T>
std::shared_ptr<const StructureValue> decode_structure_value(BinaryReader& r) {
    // After a refused charge the reader has failed, so decode reads nothing and a default value comes back:
    // callers always get a value and check the reader.
    r.charge(sizeof(StructureValueOf<T>));
    T value{};
    decode(r, value);
    return std::make_shared<const StructureValueOf<T>>(std::move(value));
}

// A default-constructed T wrapped the same way as a decoded one.
template <Structure T>
std::shared_ptr<const StructureValue> make_default_structure_value() {
    return std::make_shared<const StructureValueOf<T>>(T{});
}

// Bundles the name, the ids and both factory functions, so code holding only a StructureInfo can
// decode or create T.
template <Structure T>
constexpr StructureInfo structure_info_for() {
    return StructureInfo{T::type_name, T::data_type_id, T::binary_encoding_id, &decode_structure_value<T>,
                         &make_default_structure_value<T>};
}

template <Structure T>
class StructureValueOf final : public StructureValue {
public:
    explicit StructureValueOf(T value) : value_(std::move(value)) {}
    const T& get() const { return value_; }
    const StructureInfo& info() const override { return kInfo; }
    void encode(BinaryWriter& writer) const override { qm::opcua::encode(writer, value_); }
    // A StructureValueOf of another T fails the cast, so structures of different types never
    // compare equal.
    bool equals(const StructureValue& other) const override {
        const auto* same = dynamic_cast<const StructureValueOf*>(&other);
        return same != nullptr && same->value_ == value_;
    }

private:
    // One constant per structure type, returned by reference from info().
    static constexpr StructureInfo kInfo = structure_info_for<T>();
    T value_;
};

// Null when the body is not decoded or holds a different structure type.
template <class T>
const T* ExtensionObject::get_if() const {
    const auto* held = dynamic_cast<const StructureValueOf<T>*>(decoded());
    return held ? &held->get() : nullptr;
}

// An ExtensionObject whose body is the given known structure.
template <Structure T>
ExtensionObject make_extension_object(T value) {
    ExtensionObject object;
    object.body = std::make_shared<const StructureValueOf<T>>(std::move(value));
    return object;
}

// ---- Whole values ----

template <class T>
void encode_binary(std::vector<std::uint8_t>& out, const T& value) {
    BinaryWriter writer(out);
    encode(writer, value);
}

template <class T>
std::vector<std::uint8_t> encode_binary(const T& value) {
    std::vector<std::uint8_t> out;
    encode_binary(out, value);
    return out;
}

// Throws OpcUaError when the reader failed, or when bytes are left over.
void finish_decoding(BinaryReader& reader, std::string_view what);
// Throws OpcUaError(BadEncodingLimitsExceeded) when the input exceeds the message size limit.
void check_message_size(std::size_t size, const DecodeLimits& limits);

// Decodes exactly one T from the bytes; throws OpcUaError on malformed input or trailing bytes.
template <class T>
T decode_binary(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}) {
    // The size is checked before a single byte is read.
    check_message_size(bytes.size(), limits);
    BinaryReader reader(bytes, limits);
    T value{};
    decode(reader, value);
    // Structures name their type in the error text; any other value is called "value".
    if constexpr (Structure<T>) {
        finish_decoding(reader, T::type_name);
    } else {
        finish_decoding(reader, "value");
    }
    return value;
}

}  // namespace qm::opcua
