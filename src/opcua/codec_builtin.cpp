/*
 * Defines the binary encoding of the built-in OPC UA types that codec.hpp declares. NodeId takes
 * the most compact form its namespace and identifier allow, and ExpandedNodeId reuses that body
 * with two flag bits added to the encoding byte. Variant maps the C++ type it holds to a type id
 * through BuiltinTypeOf on encoding and dispatches on that id through a switch on decoding.
 * ExtensionObject bodies with a known binary encoding id are decoded through their StructureInfo;
 * the others are kept as raw bytes. Decoders fail the reader with BadDecodingError and an offset,
 * while encoders throw OpcUaError when a value cannot be written.
 */
#include "opcua/codec.hpp"
#include "opcua/generated/status_codes.hpp"

#include <string>

namespace qm::opcua {
namespace {

// NodeId encoding byte: the identifier form in the low bits, ExpandedNodeId flags in the high two.
constexpr std::uint8_t kTwoByte = 0x00;
constexpr std::uint8_t kFourByte = 0x01;
constexpr std::uint8_t kNumeric = 0x02;
constexpr std::uint8_t kStringId = 0x03;
constexpr std::uint8_t kGuidId = 0x04;
constexpr std::uint8_t kByteStringId = 0x05;
constexpr std::uint8_t kNamespaceUriFlag = 0x80;
constexpr std::uint8_t kServerIndexFlag = 0x40;

// Variant encoding byte: the type id in the low six bits, 0x40 for dimensions following the value,
// 0x80 for an array.
constexpr std::uint8_t kVariantTypeMask = 0x3F;
constexpr std::uint8_t kVariantDimensionsFlag = 0x40;
constexpr std::uint8_t kVariantArrayFlag = 0x80;

// The reader's offset when the message is built, which is after the bytes already read.
std::string offset_text(const BinaryReader& r) { return " at offset " + std::to_string(r.offset()); }

// Bytes is optional-like: an absent value is written as length -1 and a present empty one as
// length 0, so null and empty stay apart.
template <class Bytes>
void encode_bytes(BinaryWriter& w, const Bytes& bytes) {
    if (!bytes) {
        w.write(std::int32_t{-1});
        return;
    }
    w.write_length(bytes->size());
    w.write_bytes({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

// Chooses the smallest numeric form. Example: ns 0, id 85 gives two bytes; ns 2, id 1000 gives
// four (encoding byte, namespace byte, UInt16 id); ns 300 gives the full seven. flags are ORed
// into the encoding byte so ExpandedNodeId shares this body.
void encode_node_id_body(BinaryWriter& w, const NodeId& v, std::uint8_t flags) {
    const UInt16 ns = v.namespace_index;
    if (const UInt32* id = v.numeric()) {
        if (ns == 0 && *id <= 0xFF) {
            w.write(static_cast<std::uint8_t>(kTwoByte | flags));
            w.write(static_cast<std::uint8_t>(*id));
        } else if (ns <= 0xFF && *id <= 0xFFFF) {
            w.write(static_cast<std::uint8_t>(kFourByte | flags));
            w.write(static_cast<std::uint8_t>(ns));
            w.write(static_cast<std::uint16_t>(*id));
        } else {
            w.write(static_cast<std::uint8_t>(kNumeric | flags));
            w.write(ns);
            w.write(*id);
        }
    } else if (const String* s = std::get_if<String>(&v.identifier)) {
        w.write(static_cast<std::uint8_t>(kStringId | flags));
        w.write(ns);
        encode(w, *s);
    } else if (const Guid* g = std::get_if<Guid>(&v.identifier)) {
        w.write(static_cast<std::uint8_t>(kGuidId | flags));
        w.write(ns);
        encode(w, *g);
    } else {
        // The remaining identifier alternative is a ByteString.
        w.write(static_cast<std::uint8_t>(kByteStringId | flags));
        w.write(ns);
        encode(w, std::get<ByteString>(v.identifier));
    }
}

// Decodes the identifier part after the encoding byte.
void decode_node_id_body(BinaryReader& r, NodeId& v, std::uint8_t form) {
    // Reset first so the two-byte form leaves namespace_index at 0.
    v = NodeId{};
    switch (form) {
        case kTwoByte: v.identifier = UInt32{r.read<std::uint8_t>()}; return;
        case kFourByte:
            v.namespace_index = r.read<std::uint8_t>();
            v.identifier = UInt32{r.read<std::uint16_t>()};
            return;
        case kNumeric:
            v.namespace_index = r.read<UInt16>();
            v.identifier = r.read<UInt32>();
            return;
        case kStringId: {
            v.namespace_index = r.read<UInt16>();
            String s;
            decode(r, s);
            v.identifier = std::move(s);
            return;
        }
        case kGuidId: {
            v.namespace_index = r.read<UInt16>();
            Guid g;
            decode(r, g);
            v.identifier = g;
            return;
        }
        case kByteStringId: {
            v.namespace_index = r.read<UInt16>();
            ByteString b;
            decode(r, b);
            v.identifier = std::move(b);
            return;
        }
        // An unknown form fails the reader and leaves v as a default NodeId.
        default: r.fail(status::BadDecodingError, "unknown NodeId encoding " + std::to_string(form) + offset_text(r));
    }
}

// ---- Variant helpers ----

template <class T>
struct BuiltinTypeOf;
// Maps each C++ built-in type to its Variant type id; both the encoder's mask and Variant::type()
// read this table.
#define QM_BUILTIN_TYPE(T, ID)                 \
    template <>                                \
    struct BuiltinTypeOf<T> {                  \
        static constexpr std::uint8_t id = ID; \
    };
QM_BUILTIN_TYPE(Boolean, 1)
QM_BUILTIN_TYPE(SByte, 2)
QM_BUILTIN_TYPE(Byte, 3)
QM_BUILTIN_TYPE(Int16, 4)
QM_BUILTIN_TYPE(UInt16, 5)
QM_BUILTIN_TYPE(Int32, 6)
QM_BUILTIN_TYPE(UInt32, 7)
QM_BUILTIN_TYPE(Int64, 8)
QM_BUILTIN_TYPE(UInt64, 9)
QM_BUILTIN_TYPE(Float, 10)
QM_BUILTIN_TYPE(Double, 11)
QM_BUILTIN_TYPE(String, 12)
QM_BUILTIN_TYPE(DateTime, 13)
QM_BUILTIN_TYPE(Guid, 14)
QM_BUILTIN_TYPE(ByteString, 15)
QM_BUILTIN_TYPE(XmlElement, 16)
QM_BUILTIN_TYPE(NodeId, 17)
QM_BUILTIN_TYPE(ExpandedNodeId, 18)
QM_BUILTIN_TYPE(StatusCode, 19)
QM_BUILTIN_TYPE(QualifiedName, 20)
QM_BUILTIN_TYPE(LocalizedText, 21)
QM_BUILTIN_TYPE(ExtensionObject, 22)
QM_BUILTIN_TYPE(DataValue, 23)
QM_BUILTIN_TYPE(Variant, 24)
QM_BUILTIN_TYPE(DiagnosticInfo, 25)
#undef QM_BUILTIN_TYPE

template <class T>
struct ElementOf {
    using type = T;
    // ElementOf unwraps Array and Boxed to the element type used for the id lookup, and is_array
    // sets the array flag.
    static constexpr bool is_array = false;
};
template <class T>
struct ElementOf<Array<T>> {
    using type = T;
    static constexpr bool is_array = true;
};
template <class T>
struct ElementOf<Boxed<T>> {
    using type = T;
    static constexpr bool is_array = false;
};

// An empty box is written as an empty DataValue, a single zero mask byte, so the Variant stays
// decodable.
void encode_scalar(BinaryWriter& w, const Boxed<DataValue>& v) {
    if (v) {
        encode(w, *v);
    } else {
        encode(w, DataValue{});
    }
}
template <class T>
void encode_scalar(BinaryWriter& w, const T& v) {
    encode(w, v);
}

// A scalar DataValue is decoded into a Boxed value. A scalar Variant produces nothing here and
// leaves out as it was, as decode rejects that case before calling.
template <class T>
void decode_variant_value(BinaryReader& r, Variant::Value& out, bool array) {
    if (array) {
        Array<T> values;
        decode(r, values);
        out = std::move(values);
    } else if constexpr (std::is_same_v<T, DataValue>) {
        // The box is charged before it is allocated; on refusal out is left unchanged and the
        // reader has failed.
        if (!r.charge(sizeof(DataValue))) return;
        Boxed<DataValue> value(DataValue{});
        decode(r, *value);
        out = std::move(value);
    } else if constexpr (!std::is_same_v<T, Variant>) {
        T value{};
        decode(r, value);
        out = std::move(value);
    }
}

// The ids match the BuiltinTypeOf table. The default case does nothing, since decode has already
// brought the type into 1 to 25.
void decode_variant_value_of_type(BinaryReader& r, Variant::Value& out, std::uint8_t type, bool array) {
    switch (type) {
        case 1: return decode_variant_value<Boolean>(r, out, array);
        case 2: return decode_variant_value<SByte>(r, out, array);
        case 3: return decode_variant_value<Byte>(r, out, array);
        case 4: return decode_variant_value<Int16>(r, out, array);
        case 5: return decode_variant_value<UInt16>(r, out, array);
        case 6: return decode_variant_value<Int32>(r, out, array);
        case 7: return decode_variant_value<UInt32>(r, out, array);
        case 8: return decode_variant_value<Int64>(r, out, array);
        case 9: return decode_variant_value<UInt64>(r, out, array);
        case 10: return decode_variant_value<Float>(r, out, array);
        case 11: return decode_variant_value<Double>(r, out, array);
        case 12: return decode_variant_value<String>(r, out, array);
        case 13: return decode_variant_value<DateTime>(r, out, array);
        case 14: return decode_variant_value<Guid>(r, out, array);
        case 15: return decode_variant_value<ByteString>(r, out, array);
        case 16: return decode_variant_value<XmlElement>(r, out, array);
        case 17: return decode_variant_value<NodeId>(r, out, array);
        case 18: return decode_variant_value<ExpandedNodeId>(r, out, array);
        case 19: return decode_variant_value<StatusCode>(r, out, array);
        case 20: return decode_variant_value<QualifiedName>(r, out, array);
        case 21: return decode_variant_value<LocalizedText>(r, out, array);
        case 22: return decode_variant_value<ExtensionObject>(r, out, array);
        case 23: return decode_variant_value<DataValue>(r, out, array);
        case 24: return decode_variant_value<Variant>(r, out, array);
        case 25: return decode_variant_value<DiagnosticInfo>(r, out, array);
        default: return;
    }
}

// Arrays count their elements; every scalar, the empty monostate included, counts as 1.
std::size_t variant_array_length(const Variant::Value& value) {
    return std::visit(
        [](const auto& v) -> std::size_t {
            if constexpr (ElementOf<std::remove_cvref_t<decltype(v)>>::is_array) {
                return v.size();
            } else {
                return 1;
            }
        },
        value);
}

// Product of the dimensions; UINT64_MAX once it passes the UInt32 range.
std::uint64_t dimensions_product(const std::vector<UInt32>& dimensions) {
    // A zero anywhere gives 0 even when the others overflow: for {65536, 65536, 0} the loop alone
    // would return UINT64_MAX at the second factor.
    if (std::find(dimensions.begin(), dimensions.end(), 0u) != dimensions.end()) return 0;
    std::uint64_t product = 1;
    for (UInt32 d : dimensions) {
        product *= d;
        // Example: {3, 4} gives 12, while {65536, 65536} passes UINT32_MAX, so the comparison with
        // any array length fails.
        if (product > UINT32_MAX) return UINT64_MAX;
    }
    return product;
}

}  // namespace

// ---- Small built-in types ----

// The type id table lives with the Variant codec.
BuiltinType Variant::type() const {
    // An empty Variant is Null; otherwise the id of the element type, the same for a scalar and an
    // array.
    return std::visit(
        [](const auto& v) -> BuiltinType {
            using T = typename ElementOf<std::remove_cvref_t<decltype(v)>>::type;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return BuiltinType::Null;
            } else {
                return static_cast<BuiltinType>(BuiltinTypeOf<T>::id);
            }
        },
        value);
}

void encode(BinaryWriter& w, const String& v) { encode_bytes(w, v); }
void encode(BinaryWriter& w, const ByteString& v) { encode_bytes(w, v); }
void encode(BinaryWriter& w, const XmlElement& v) { encode_bytes(w, v.xml); }

void decode(BinaryReader& r, String& v) {
    // Reset first so a null length (-1), a refused charge or a failed read leaves the string null.
    v.reset();
    const std::int64_t length = r.read_byte_length("String");
    if (length < 0 || !r.charge(static_cast<std::size_t>(length))) return;
    const auto bytes = r.read_bytes(static_cast<std::size_t>(length));
    // A length of 0 yields a present empty string, kept apart from null.
    v.emplace(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void decode(BinaryReader& r, ByteString& v) {
    v.reset();
    const std::int64_t length = r.read_byte_length("ByteString");
    if (length < 0 || !r.charge(static_cast<std::size_t>(length))) return;
    const auto bytes = r.read_bytes(static_cast<std::size_t>(length));
    v.emplace(bytes.begin(), bytes.end());
}

void decode(BinaryReader& r, XmlElement& v) { decode(r, v.xml); }

void encode(BinaryWriter& w, const Guid& v) {
    w.write(v.data1);
    w.write(v.data2);
    w.write(v.data3);
    w.write_bytes(v.data4);
}
// The first three fields are read as integers; data4 is copied only when all eight bytes came
// back.
void decode(BinaryReader& r, Guid& v) {
    v.data1 = r.read<std::uint32_t>();
    v.data2 = r.read<std::uint16_t>();
    v.data3 = r.read<std::uint16_t>();
    const auto bytes = r.read_bytes(8);
    if (bytes.size() == 8) std::copy(bytes.begin(), bytes.end(), v.data4.begin());
}

void encode(BinaryWriter& w, const DateTime& v) { w.write(v.ticks); }
void decode(BinaryReader& r, DateTime& v) { v.ticks = r.read<std::int64_t>(); }

void encode(BinaryWriter& w, const StatusCode& v) { w.write(v.value); }
void decode(BinaryReader& r, StatusCode& v) { v.value = r.read<std::uint32_t>(); }

void encode(BinaryWriter& w, const NodeId& v) { encode_node_id_body(w, v, 0); }
void decode(BinaryReader& r, NodeId& v) {
    const std::uint8_t form = r.read<std::uint8_t>();
    // A plain NodeId has no place for a namespace URI or server index, so either flag fails the
    // reader.
    if (form & (kNamespaceUriFlag | kServerIndexFlag)) {
        r.fail(status::BadDecodingError, "NodeId with ExpandedNodeId flags" + offset_text(r));
        return;
    }
    decode_node_id_body(r, v, form);
}

// A server index of 0 writes neither the flag nor the field, and a missing namespace URI writes
// neither.
void encode(BinaryWriter& w, const ExpandedNodeId& v) {
    std::uint8_t flags = 0;
    if (v.namespace_uri) flags |= kNamespaceUriFlag;
    if (v.server_index != 0) flags |= kServerIndexFlag;
    encode_node_id_body(w, v.node_id, flags);
    if (v.namespace_uri) encode(w, v.namespace_uri);
    if (v.server_index != 0) w.write(v.server_index);
}
void decode(BinaryReader& r, ExpandedNodeId& v) {
    v = ExpandedNodeId{};
    const std::uint8_t form = r.read<std::uint8_t>();
    // The two flag bits are stripped so the form matches the constants; the flags then decide
    // which trailing fields follow, in the order encode writes them.
    decode_node_id_body(r, v.node_id, form & 0x3F);
    if (form & kNamespaceUriFlag) decode(r, v.namespace_uri);
    if (form & kServerIndexFlag) v.server_index = r.read<UInt32>();
}

void encode(BinaryWriter& w, const QualifiedName& v) {
    w.write(v.namespace_index);
    encode(w, v.name);
}
void decode(BinaryReader& r, QualifiedName& v) {
    v.namespace_index = r.read<UInt16>();
    decode(r, v.name);
}

void encode(BinaryWriter& w, const LocalizedText& v) {
    // Bit 0x01 marks the locale and 0x02 the text; an absent part is left out of the bytes.
    w.write(static_cast<std::uint8_t>((v.locale ? 0x01 : 0) | (v.text ? 0x02 : 0)));
    if (v.locale) encode(w, v.locale);
    if (v.text) encode(w, v.text);
}
void decode(BinaryReader& r, LocalizedText& v) {
    v = LocalizedText{};
    const std::uint8_t mask = r.read<std::uint8_t>();
    // Any bit other than the two defined ones fails the reader.
    if (mask & ~0x03) {
        r.fail(status::BadDecodingError, "LocalizedText with reserved mask bits" + offset_text(r));
        return;
    }
    if (mask & 0x01) decode(r, v.locale);
    if (mask & 0x02) decode(r, v.text);
}

// ---- ExtensionObject ----

const StructureValue* ExtensionObject::decoded() const {
    // Null when the body holds another alternative or an empty decoded pointer.
    const auto* body_ptr = std::get_if<DecodedBody>(&body);
    return body_ptr ? body_ptr->get() : nullptr;
}

// NoBody and raw bodies keep the id they were read with; a decoded body reports namespace 0 with
// its structure's binary encoding id, and an empty one a default NodeId.
NodeId ExtensionObject::encoding_id() const {
    if (const auto* none = std::get_if<NoBody>(&body)) return none->type_id;
    if (const auto* raw_body = raw()) return raw_body->encoding_id;
    const StructureValue* value = decoded();
    return value ? NodeId(0, value->info().binary_encoding_id) : NodeId{};
}

bool operator==(const ExtensionObject& a, const ExtensionObject& b) {
    const StructureValue* da = a.decoded();
    const StructureValue* db = b.decoded();
    // When either side is decoded, both must be decoded and equal by value, so a decoded body
    // never equals a raw body even when the bytes match.
    if (da || db) return da && db && da->equals(*db);
    return a.body == b.body;
}

void encode(BinaryWriter& w, const ExtensionObject& v) {
    if (const auto* none = std::get_if<ExtensionObject::NoBody>(&v.body)) {
        encode(w, none->type_id);
        w.write(std::uint8_t{0});
    } else if (const auto* raw = v.raw()) {
        encode(w, raw->encoding_id);
        w.write(static_cast<std::uint8_t>(raw->encoding));
        encode(w, raw->bytes);
    } else if (const StructureValue* value = v.decoded()) {
        encode(w, NodeId(0, value->info().binary_encoding_id));
        w.write(std::uint8_t{static_cast<std::uint8_t>(BodyEncoding::Binary)});
        // The length is written as a placeholder and patched afterwards. Example: a 12-byte body
        // makes the size grow by 4 + 12 after length_at, so 12 is written back.
        const std::size_t length_at = w.size();
        w.write(std::int32_t{0});
        value->encode(w);
        const std::size_t length = w.size() - length_at - sizeof(std::int32_t);
        if (length > static_cast<std::size_t>(INT32_MAX)) {
            throw OpcUaError(status::BadEncodingLimitsExceeded, "ExtensionObject body exceeds Int32");
        }
        w.patch_int32(length_at, static_cast<std::int32_t>(length));
    } else {
        // A decoded handle holding no value is written as a null NodeId with encoding byte 0.
        encode(w, NodeId{});  // an empty decoded handle encodes as no body
        w.write(std::uint8_t{0});
    }
}

void decode(BinaryReader& r, ExtensionObject& v) {
    // A Nesting guard stays on the reader for the whole call, as in Variant, DataValue and
    // DiagnosticInfo, which can contain one another.
    BinaryReader::Nesting nesting(r);
    v = ExtensionObject{};
    NodeId type_id;
    decode(r, type_id);
    const std::uint8_t encoding = r.read<std::uint8_t>();
    // Stops before the encoding byte is used when the type id or that byte could not be read.
    if (!r.ok()) return;
    if (encoding == 0) {
        v.body = ExtensionObject::NoBody{std::move(type_id)};
        return;
    }
    if (encoding != 1 && encoding != 2) {
        r.fail(status::BadDecodingError,
               "unknown ExtensionObject encoding " + std::to_string(encoding) + offset_text(r));
        return;
    }
    const std::int64_t length = r.read_byte_length("ExtensionObject body");
    if (!r.ok()) return;
    // A negative length keeps the encoding and the type id with no bytes at all.
    if (length < 0) {
        v.body = ExtensionObject::RawBody{std::move(type_id), static_cast<BodyEncoding>(encoding), std::nullopt};
        return;
    }
    const std::size_t body_offset = r.offset();
    // Only binary bodies (encoding 1) are looked up; XML bodies (2) are always kept raw.
    const StructureInfo* known = encoding == 1 ? find_structure_by_encoding_id(type_id) : nullptr;
    // Raw bodies are charged here because their bytes are copied; known structures are charged
    // inside decode_structure_value.
    if (!known && !r.charge(static_cast<std::size_t>(length))) return;  // kept as a copy of the bytes
    const auto bytes = r.read_bytes(static_cast<std::size_t>(length));
    if (!known) {
        v.body = ExtensionObject::RawBody{std::move(type_id), static_cast<BodyEncoding>(encoding),
                                          std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        return;
    }
    // A reader over the body's bytes alone, created from r, so a structure cannot read past its
    // declared length.
    BinaryReader body_reader(bytes, r);
    auto value = known->decode(body_reader);
    // Bytes left inside a body after its structure count as an error, as in finish_decoding.
    if (body_reader.ok() && body_reader.remaining() != 0) {
        body_reader.fail(status::BadDecodingError,
                         std::to_string(body_reader.remaining()) + " bytes left over after the structure");
    }
    // A body error is passed on to the outer reader with the structure's name and the offset where
    // the body began.
    if (!body_reader.ok()) {
        r.fail(body_reader.status(), std::string(known->name) + " body at offset " + std::to_string(body_offset) +
                                         ": " + body_reader.error());
        return;
    }
    v.body = std::move(value);
}

// ---- Variant ----

void encode(BinaryWriter& w, const Variant& v) {
    std::visit(
        [&](const auto& value) {
            using Held = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Held, std::monostate>) {
                w.write(std::uint8_t{0});
            } else {
                using Element = typename ElementOf<Held>::type;
                constexpr bool is_array = ElementOf<Held>::is_array;
                std::uint8_t mask = BuiltinTypeOf<Element>::id;
                if constexpr (is_array) mask |= kVariantArrayFlag;
                // Dimensions are only allowed on arrays, and their product must equal the element
                // count: {2, 3} needs 6 elements.
                if (!v.array_dimensions.empty()) {
                    if (!is_array) throw OpcUaError(status::BadEncodingError, "array dimensions on a scalar Variant");
                    if (dimensions_product(v.array_dimensions) != variant_array_length(v.value)) {
                        throw OpcUaError(status::BadEncodingError, "Variant array dimensions do not match its length");
                    }
                    mask |= kVariantDimensionsFlag;
                }
                // The encoding byte comes first, then the value, then the dimensions, the order
                // decode reads them in.
                w.write(mask);
                encode_scalar(w, value);
                if (!v.array_dimensions.empty()) {
                    w.write_length(v.array_dimensions.size());
                    for (UInt32 d : v.array_dimensions) {
                        // Dimensions are Int32 on the wire, so any value above INT32_MAX is
                        // refused.
                        if (d > static_cast<UInt32>(INT32_MAX)) {
                            throw OpcUaError(status::BadEncodingError, "array dimension exceeds Int32");
                        }
                        w.write(static_cast<std::int32_t>(d));
                    }
                }
            }
        },
        v.value);
}

void decode(BinaryReader& r, Variant& v) {
    BinaryReader::Nesting nesting(r);
    v = Variant{};
    const std::size_t at = r.offset();
    const std::uint8_t mask = r.read<std::uint8_t>();
    // A zero mask byte is an empty Variant; a failed read also leaves v empty.
    if (!r.ok() || mask == 0) return;
    std::uint8_t type = mask & kVariantTypeMask;
    const bool array = mask & kVariantArrayFlag;
    const bool has_dimensions = mask & kVariantDimensionsFlag;
    const std::string where = " at offset " + std::to_string(at);
    // Six bits allow ids up to 63, but only 1 to 31 are accepted.
    if (type == 0 || type > 31) {
        r.fail(status::BadDecodingError, "Variant of unknown type " + std::to_string(type) + where);
        return;
    }
    // Ids 26 to 31 are decoded as a ByteString and read back as type 15.
    if (type >= 26) type = 15;  // reserved type ids carry a ByteString
    // An array of Variants is accepted, a scalar Variant is not.
    if (type == 24 && !array) {
        r.fail(status::BadDecodingError, "scalar Variant inside a Variant" + where);
        return;
    }
    if (has_dimensions && !array) {
        r.fail(status::BadDecodingError, "array dimensions on a scalar Variant" + where);
        return;
    }
    decode_variant_value_of_type(r, v.value, type, array);
    if (!has_dimensions || !r.ok()) return;

    Array<Int32> dimensions;
    decode(r, dimensions);
    if (!r.ok()) return;
    // A dimensions list with no entries fails the reader.
    if (dimensions.empty()) {
        r.fail(status::BadDecodingError, "Variant with an empty dimensions list" + where);
        return;
    }
    // The vector of dimensions is charged to the memory budget before it is reserved.
    if (!r.charge(dimensions.size() * sizeof(UInt32))) return;
    v.array_dimensions.reserve(dimensions.size());
    for (Int32 d : dimensions) {
        if (d < 0) {
            r.fail(status::BadDecodingError, "negative array dimension " + std::to_string(d) + where);
            return;
        }
        v.array_dimensions.push_back(static_cast<UInt32>(d));
    }
    const std::size_t length = variant_array_length(v.value);
    // Example: 6 elements with dimensions {2, 3} pass; {2, 4} fail with the length 6 in the
    // message.
    if (dimensions_product(v.array_dimensions) != length) {
        r.fail(status::BadDecodingError,
               "Variant array dimensions do not match its length " + std::to_string(length) + where);
    }
}

// ---- DataValue ----

void encode(BinaryWriter& w, const DataValue& v) {
    // Bits 0x01 to 0x20 mark value, status, source and server timestamps, then source and server
    // picoseconds.
    std::uint8_t mask = 0;
    if (v.value) mask |= 0x01;
    if (v.status) mask |= 0x02;
    if (v.source_timestamp) mask |= 0x04;
    if (v.server_timestamp) mask |= 0x08;
    if (v.source_picoseconds) mask |= 0x10;
    if (v.server_picoseconds) mask |= 0x20;
    w.write(mask);
    if (v.value) encode(w, *v.value);
    if (v.status) encode(w, *v.status);
    if (v.source_timestamp) encode(w, *v.source_timestamp);
    // Each picoseconds field follows its own timestamp, so the write order differs from the bit
    // order.
    if (v.source_picoseconds) w.write(*v.source_picoseconds);
    if (v.server_timestamp) encode(w, *v.server_timestamp);
    if (v.server_picoseconds) w.write(*v.server_picoseconds);
}

void decode(BinaryReader& r, DataValue& v) {
    BinaryReader::Nesting nesting(r);
    v = DataValue{};
    const std::uint8_t mask = r.read<std::uint8_t>();
    // Bits 0x40 and 0x80 are not used, so either one fails the reader.
    if (mask & 0xC0) {
        r.fail(status::BadDecodingError, "DataValue with reserved mask bits" + offset_text(r));
        return;
    }
    if (mask & 0x01) decode(r, v.value.emplace());
    if (mask & 0x02) decode(r, v.status.emplace());
    if (mask & 0x04) decode(r, v.source_timestamp.emplace());
    // The read order mirrors encode: source picoseconds after the source timestamp, before the
    // server timestamp.
    if (mask & 0x10) v.source_picoseconds = r.read<UInt16>();
    if (mask & 0x08) decode(r, v.server_timestamp.emplace());
    if (mask & 0x20) v.server_picoseconds = r.read<UInt16>();
}

// ---- DiagnosticInfo ----

void encode(BinaryWriter& w, const DiagnosticInfo& v) {
    std::uint8_t mask = 0;
    if (v.symbolic_id) mask |= 0x01;
    if (v.namespace_uri) mask |= 0x02;
    if (v.localized_text) mask |= 0x04;
    if (v.locale) mask |= 0x08;
    if (v.additional_info) mask |= 0x10;
    if (v.inner_status_code) mask |= 0x20;
    if (v.inner_diagnostic_info) mask |= 0x40;
    w.write(mask);
    if (v.symbolic_id) w.write(*v.symbolic_id);
    if (v.namespace_uri) w.write(*v.namespace_uri);
    // Locale (0x08) is written before localized text (0x04), against the bit order; decode reads
    // in the same order.
    if (v.locale) w.write(*v.locale);
    if (v.localized_text) w.write(*v.localized_text);
    if (v.additional_info) encode(w, v.additional_info);
    if (v.inner_status_code) encode(w, *v.inner_status_code);
    if (v.inner_diagnostic_info) encode(w, *v.inner_diagnostic_info);
}

void decode(BinaryReader& r, DiagnosticInfo& v) {
    BinaryReader::Nesting nesting(r);
    v = DiagnosticInfo{};
    const std::uint8_t mask = r.read<std::uint8_t>();
    // Only bit 0x80 is reserved here, as bits 0x01 to 0x40 all carry fields.
    if (mask & 0x80) {
        r.fail(status::BadDecodingError, "DiagnosticInfo with reserved mask bits" + offset_text(r));
        return;
    }
    if (mask & 0x01) v.symbolic_id = r.read<Int32>();
    if (mask & 0x02) v.namespace_uri = r.read<Int32>();
    if (mask & 0x08) v.locale = r.read<Int32>();
    if (mask & 0x04) v.localized_text = r.read<Int32>();
    if (mask & 0x10) decode(r, v.additional_info);
    if (mask & 0x20) decode(r, v.inner_status_code.emplace());
    // The inner DiagnosticInfo is charged before it is created; on refusal it stays absent and the
    // reader has failed.
    if ((mask & 0x40) && r.charge(sizeof(DiagnosticInfo))) decode(r, v.inner_diagnostic_info.emplace());
}

// ---- Whole values ----

void finish_decoding(BinaryReader& reader, std::string_view what) {
    // Trailing bytes after a value count as a failure too, then any failure is thrown with the
    // status and what names the value.
    if (reader.ok() && reader.remaining() != 0) {
        reader.fail(status::BadDecodingError, std::to_string(reader.remaining()) + " trailing bytes");
    }
    if (!reader.ok()) throw OpcUaError(reader.status(), "decoding " + std::string(what) + ": " + reader.error());
}

void check_message_size(std::size_t size, const DecodeLimits& limits) {
    // A size equal to the limit is accepted; only a larger one throws.
    if (size > limits.max_message_size) {
        throw OpcUaError(status::BadEncodingLimitsExceeded, "message of " + std::to_string(size) +
                                                                " bytes exceeds the limit of " +
                                                                std::to_string(limits.max_message_size));
    }
}

}  // namespace qm::opcua
