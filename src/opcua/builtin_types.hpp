/*
 * Declares the OPC UA built-in types as C++ values: scalar aliases, String and ByteString as
 * optionals so that null differs from empty, and structs for ids, names, texts, diagnostics and
 * timestamps. Variant holds one scalar or one array in a std::variant that lists the scalars first
 * and the arrays after, an order is_array relies on. Recursive nesting goes through Boxed, with
 * DataValue inside Variant and DiagnosticInfo inside itself. ExtensionObject keeps its body as
 * absent, raw bytes or a shared decoded structure. Defaulted comparisons give value equality, plus
 * ordering for ids, Guid and DateTime.
 */
#pragma once

#include "opcua/array.hpp"
#include "opcua/boxed.hpp"
#include "opcua/status_code.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace qm::opcua {

using Boolean = bool;
using SByte = std::int8_t;
using Byte = std::uint8_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using Float = float;
using Double = double;

// Null (std::nullopt) and empty stay distinct for String and ByteString.
using String = std::optional<std::string>;
using ByteString = std::optional<std::vector<std::uint8_t>>;

struct XmlElement {
    String xml;
    friend bool operator==(const XmlElement&, const XmlElement&) = default;
};

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    // Compares data1, then data2 and data3, then data4 bytewise, so Guids can be ordered and used
    // as map keys.
    auto operator<=>(const Guid&) const = default;
};

// 100-nanosecond ticks since 1601-01-01 00:00 UTC.
struct DateTime {
    std::int64_t ticks = 0;

    static constexpr std::int64_t kTicksPerSecond = 10'000'000;
    // The offset that both now() and from_unix_seconds add Unix time onto.
    static constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;  // 1970-01-01

    static DateTime now();
    // For example, 1 second gives 116'444'736'010'000'000 ticks, and negative seconds give times
    // before 1970.
    static constexpr DateTime from_unix_seconds(std::int64_t seconds) {
        return DateTime{kUnixEpochTicks + seconds * kTicksPerSecond};
    }
    auto operator<=>(const DateTime&) const = default;
};

struct NodeId {
    using Identifier = std::variant<UInt32, String, Guid, ByteString>;

    UInt16 namespace_index = 0;
    // A default NodeId is namespace 0 with numeric identifier 0, which is_null reports as null.
    Identifier identifier = UInt32{0};

    NodeId() = default;
    NodeId(UInt16 ns, UInt32 id) : namespace_index(ns), identifier(id) {}
    // The identifier made here always holds a set String, never a null one.
    NodeId(UInt16 ns, std::string id) : namespace_index(ns), identifier(String{std::move(id)}) {}
    NodeId(UInt16 ns, Guid id) : namespace_index(ns), identifier(id) {}
    // Sets a ByteString identifier and keeps a null or empty one as given.
    static NodeId opaque(UInt16 ns, ByteString id) {
        NodeId node;
        node.namespace_index = ns;
        node.identifier = std::move(id);
        return node;
    }

    // Namespace 0 with numeric identifier 0.
    bool is_null() const;
    // Null for any non-numeric identifier; the pointer stays valid only while identifier keeps
    // holding a UInt32.
    const UInt32* numeric() const { return std::get_if<UInt32>(&identifier); }

    // Compares namespace_index first, then the identifier's kind by its position in Identifier
    // (numeric, string, Guid, ByteString), then its value.
    auto operator<=>(const NodeId&) const = default;
};

struct ExpandedNodeId {
    NodeId node_id;
    String namespace_uri;
    UInt32 server_index = 0;
    auto operator<=>(const ExpandedNodeId&) const = default;
};

struct QualifiedName {
    UInt16 namespace_index = 0;
    String name;
    friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

struct LocalizedText {
    String locale;
    String text;
    friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

struct DiagnosticInfo {
    std::optional<Int32> symbolic_id;
    std::optional<Int32> namespace_uri;
    std::optional<Int32> locale;
    std::optional<Int32> localized_text;
    String additional_info;
    std::optional<StatusCode> inner_status_code;
    // Lets DiagnosticInfo nest itself; an empty box means no inner info, and == compares nested
    // infos by content.
    Boxed<DiagnosticInfo> inner_diagnostic_info;
    friend bool operator==(const DiagnosticInfo&, const DiagnosticInfo&) = default;
};

class StructureValue;

enum class BodyEncoding : std::uint8_t { Binary = 1, Xml = 2 };

// A structure carried with the node id of its encoding. Bodies of structures this stack knows are decoded;
// all others are kept as the raw bytes received.
struct ExtensionObject {
    struct NoBody {
        NodeId type_id;
        friend bool operator==(const NoBody&, const NoBody&) = default;
    };
    struct RawBody {
        NodeId encoding_id;
        BodyEncoding encoding = BodyEncoding::Binary;
        ByteString bytes;
        friend bool operator==(const RawBody&, const RawBody&) = default;
    };
    using DecodedBody = std::shared_ptr<const StructureValue>;

    // When default-constructed, the body is NoBody with a default NodeId as type_id.
    std::variant<NoBody, RawBody, DecodedBody> body;

    // True for raw and decoded bodies alike.
    bool has_body() const { return !std::holds_alternative<NoBody>(body); }
    const RawBody* raw() const { return std::get_if<RawBody>(&body); }
    const StructureValue* decoded() const;
    // The decoded structure when it is a T (defined in opcua/structure.hpp).
    template <class T>
    const T* get_if() const;
    // The node id the body is (or would be) encoded with.
    NodeId encoding_id() const;

    friend bool operator==(const ExtensionObject& a, const ExtensionObject& b);
};

// Null is 0 and each later enumerator counts up by one, so DiagnosticInfo is 25.
enum class BuiltinType : std::uint8_t {
    Null = 0,
    Boolean,
    SByte,
    Byte,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    String,
    DateTime,
    Guid,
    ByteString,
    XmlElement,
    NodeId,
    ExpandedNodeId,
    StatusCode,
    QualifiedName,
    LocalizedText,
    ExtensionObject,
    DataValue,
    Variant,
    DiagnosticInfo,
};

struct DataValue;

// A scalar or an array of one built-in type, with optional array dimensions. A Variant never holds a
// scalar Variant (the wire forbids it); an array of Variants is allowed.
struct Variant {
    using Value =
        std::variant<std::monostate, Boolean, SByte, Byte, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double,
                     String, DateTime, Guid, ByteString, XmlElement, NodeId, ExpandedNodeId, StatusCode, QualifiedName,
                     LocalizedText, ExtensionObject, Boxed<DataValue>, DiagnosticInfo, Array<Boolean>, Array<SByte>,
                     Array<Byte>, Array<Int16>, Array<UInt16>, Array<Int32>, Array<UInt32>, Array<Int64>, Array<UInt64>,
                     Array<Float>, Array<Double>, Array<String>, Array<DateTime>, Array<Guid>, Array<ByteString>,
                     Array<XmlElement>, Array<NodeId>, Array<ExpandedNodeId>, Array<StatusCode>, Array<QualifiedName>,
                     Array<LocalizedText>, Array<ExtensionObject>, Array<DataValue>, Array<Variant>,
                     Array<DiagnosticInfo>>;

    // The alternative's index is the type tag: 0 is empty, 1 to 24 are the scalars Boolean through
    // DiagnosticInfo, and 25 onward are arrays.
    Value value;
    // Dimensions of a multi-dimensional array, higher rank first; empty for scalars and plain arrays.
    std::vector<UInt32> array_dimensions;

    Variant() = default;
    // Accepts any value a Value alternative can be built from. Variant and DataValue arguments are
    // left to the copy, move and boxing constructors, and const char* is not accepted here.
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Variant> && !std::is_same_v<std::remove_cvref_t<T>, DataValue> &&
             std::is_constructible_v<Value, T> && !std::is_same_v<std::remove_cvref_t<T>, const char*>) Variant(T&& v)
        : value(std::forward<T>(v)) {}
    Variant(DataValue v);

    bool is_empty() const { return std::holds_alternative<std::monostate>(value); }
    // For example, Int32{5} has index 6 and is a scalar, while Array<Int32> has index 30 and is an
    // array.
    bool is_array() const { return value.index() > 24; }
    BuiltinType type() const;
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const Variant&, const Variant&) = default;
};

struct DataValue {
    // Every field is optional, so an absent value, status or timestamp differs from a present
    // default one.
    std::optional<Variant> value;
    std::optional<StatusCode> status;
    std::optional<DateTime> source_timestamp;
    std::optional<UInt16> source_picoseconds;
    std::optional<DateTime> server_timestamp;
    std::optional<UInt16> server_picoseconds;
    friend bool operator==(const DataValue&, const DataValue&) = default;
};

// Defined here because DataValue must be complete before it can be moved into the box.
inline Variant::Variant(DataValue v) : value(Boxed<DataValue>(std::move(v))) {}

}  // namespace qm::opcua
