// Walks a structure body field by field, and decodes the built-in types, Variants and the composite forms.
#include "commands/decode/structure_body_decoding.hpp"

#include <algorithm>
#include <bit>

#include "commands/decode/body_reading.hpp"
#include "convert/data_type_name.hpp"
#include "convert/variant_json.hpp"

namespace qm::commands {
namespace {

using body_reading::read;
using body_reading::remaining;

// An integer of type T: negative values as signed JSON numbers, all others unsigned.
template <class T>
FieldResult decode_integer(BodyBytes body, std::uint64_t position) {
    // Too few bytes gives null and consumes nothing, so the caller's position stays where it was.
    if (remaining(body, position) < sizeof(T)) return {nullptr, 0};
    const T value = read<T>(body, position);
    if constexpr (std::is_signed_v<T>) {
        if (value < 0) return {Json(static_cast<std::int64_t>(value)), sizeof(T)};
    }
    // Non-negative signed values and all unsigned ones go out as uint64, so a UInt64 above the
    // int64 range keeps its value.
    return {Json(static_cast<std::uint64_t>(value)), sizeof(T)};
}

template <class T>
FieldResult decode_floating(BodyBytes body, std::uint64_t position) {
    if (remaining(body, position) < sizeof(T)) return {nullptr, 0};
    // Float is widened to double, so both widths go through the one JSON number conversion.
    return {convert::json_number_from_f64(static_cast<double>(read<T>(body, position))), sizeof(T)};
}

// Consumes nothing: the value's size is not known here, so decode_structure_body reads the next
// field from the same position.
FieldResult unhandled(std::uint32_t type_id) { return {"<unhandled type i=" + std::to_string(type_id) + ">", 0}; }

FieldResult decode_qualified_name(BodyBytes body, std::uint64_t position) {
    // The first 2 bytes are the namespace index, which is skipped. Only the name string is shown,
    // and its consumed count is added to those 2.
    if (remaining(body, position) < 2) return {nullptr, 0};
    FieldResult name = decode_string_field(body, position + 2);
    return {std::move(name.value), 2 + name.consumed};
}

FieldResult decode_localized_text(BodyBytes body, std::uint64_t position) {
    if (remaining(body, position) < 1) return {nullptr, 0};
    // Bit 0x01 marks a locale and 0x02 a text. The locale is passed over by its size and only the
    // text is shown; without the text bit the value is the empty string.
    const std::uint8_t mask = body[position];
    std::uint64_t consumed = 1;
    if (mask & 0x01) consumed += decode_string_field(body, position + consumed).consumed;
    Json text = "";
    if (mask & 0x02) {
        const FieldResult part = decode_string_field(body, position + consumed);
        consumed += part.consumed;
        // A null text (negative length) shows as empty; a text that does not fit stays null.
        const bool null_text = part.consumed == 4 && part.value.is_null();
        text = null_text ? Json("") : part.value;
    }
    return {std::move(text), consumed};
}

FieldResult decode_data_value(BodyBytes body, std::uint64_t position) {
    if (remaining(body, position) < 1) return {nullptr, 0};
    const std::uint8_t mask = body[position];
    // consumed starts at 1 for the mask byte, even when no field follows it.
    FieldResult result{nullptr, 1};
    if (mask & 0x01) {
        FieldResult value = decode_variant_field(body, position + 1);
        result.value = std::move(value.value);
        result.consumed += value.consumed;
    }
    // Status code, source and server timestamps, source and server picoseconds: passed over by their sizes.
    result.consumed += (mask & 0x02 ? 4 : 0) + (mask & 0x04 ? 8 : 0) + (mask & 0x08 ? 8 : 0) + (mask & 0x10 ? 2 : 0) +
                       (mask & 0x20 ? 2 : 0);
    return result;
}

// The wire size of one array element of a type up to String (a String's length prefix for String).
std::uint64_t element_size(std::uint32_t type_id) {
    // Used only to cap an array count. Ids not listed, such as Boolean, SByte and Byte, count 1
    // byte, so the cap never falls below what could fit. A String counts 4, the size of its length
    // prefix and the least it can take.
    switch (type_id) {
        case 4:
        case 5: return 2;
        case 6:
        case 7:
        case 10:
        case 12: return 4;
        case 8:
        case 9:
        case 11: return 8;
        default: return 1;
    }
}

FieldResult decode_variant_array(BodyBytes body, std::uint64_t position, std::uint8_t mask) {
    const std::uint32_t type_id = mask & 0x3F;
    // With fewer than 5 bytes (the mask plus an Int32 length) only the mask is consumed.
    if (remaining(body, position) < 5) return {nullptr, 1};
    const auto length = read<std::int32_t>(body, position + 1);
    // A negative length is a null array: the value is null, with the mask and length consumed.
    if (length < 0) return {nullptr, 5};
    // Example: a length of 1000000 for Int32 with 40 bytes left after the length gives fitting 10,
    // so at most 10 elements are decoded and nothing larger is built.
    const std::uint64_t fitting = remaining(body, position + 5) / element_size(type_id);
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), fitting);
    Json elements = Json::array();
    std::uint64_t consumed = 5;
    for (std::uint64_t index = 0; index < count; ++index) {
        FieldResult element = decode_builtin_field(body, position + consumed, type_id);
        elements.push_back(std::move(element.value));
        consumed += element.consumed;
    }
    // Bit 0x40 marks array dimensions. They are passed over, not shown, so a multi-dimensional
    // array comes out flat.
    if (mask & 0x40) {
        // The dimensions after the array: an Int32 count (a negative one counts as 0) and that many Int32s.
        std::int64_t dimensions = 0;
        if (remaining(body, position + consumed) >= 4)
            dimensions = std::max<std::int32_t>(0, read<std::int32_t>(body, position + consumed));
        // A dimension count larger than the bytes left can push consumed past the body end. Later
        // fields then start past the end and come out null.
        consumed += 4 + 4 * static_cast<std::uint64_t>(dimensions);
    }
    return {std::move(elements), consumed};
}

}  // namespace

FieldResult decode_variant_field(BodyBytes body, std::uint64_t position) {
    if (remaining(body, position) < 1) return {nullptr, 0};
    const std::uint8_t mask = body[position];
    const std::uint32_t type_id = mask & 0x3F;
    // Type id 0 is the null Variant: null, taking only the mask byte.
    if (type_id == 0) return {nullptr, 1};
    // Ids above 12 count only the mask byte, so the next field is read from just after it.
    if (type_id > 12) return {"<variant type " + std::to_string(type_id) + ">", 1};
    // Bit 0x80 marks an array.
    if (mask & 0x80) return decode_variant_array(body, position, mask);
    FieldResult scalar = decode_builtin_field(body, position + 1, type_id);
    return {std::move(scalar.value), 1 + scalar.consumed};
}

FieldResult decode_builtin_field(BodyBytes body, std::uint64_t position, std::uint32_t type_id) {
    switch (type_id) {
        case 1:
            if (remaining(body, position) < 1) return {nullptr, 0};
            // Any nonzero byte is true.
            return {body[position] != 0, 1};
        case 2: return decode_integer<std::int8_t>(body, position);
        case 3: return decode_integer<std::uint8_t>(body, position);
        case 4: return decode_integer<std::int16_t>(body, position);
        case 5: return decode_integer<std::uint16_t>(body, position);
        case 6: return decode_integer<std::int32_t>(body, position);
        case 7: return decode_integer<std::uint32_t>(body, position);
        case 8: return decode_integer<std::int64_t>(body, position);
        case 9: return decode_integer<std::uint64_t>(body, position);
        case 10: return decode_floating<float>(body, position);
        case 11: return decode_floating<double>(body, position);
        case 12:
        case 16:  // XmlElement: the element's text
            return decode_string_field(body, position);
        case 13: return decode_datetime_field(body, position);
        case 14: return decode_guid_field(body, position);
        case 15: return decode_byte_string_field(body, position);
        case 17:
        case 18: return decode_node_id_field(body, position);
        case 20: return decode_qualified_name(body, position);
        case 21: return decode_localized_text(body, position);
        case 23: return decode_data_value(body, position);
        case 24: return decode_variant_field(body, position);
        default: return unhandled(type_id);
    }
}

FieldResult decode_declared_field(BodyBytes body, std::uint64_t position, const opcua::NodeId& data_type) {
    // A NodeId with a string, GUID or opaque identifier has no numeric id and gets the
    // unknown-type marker.
    const std::uint32_t* type_id = data_type.numeric();
    if (type_id == nullptr) return {"<unknown type>", 0};
    if (data_type.namespace_index != 0) return {"<nested structure>", 0};
    return decode_builtin_field(body, position, *type_id);
}

std::vector<DecodedField> decode_structure_body(BodyBytes body, const std::vector<ComponentField>& fields) {
    std::vector<DecodedField> decoded;
    decoded.reserve(fields.size());
    std::uint64_t position = 0;
    for (const ComponentField& field : fields) {
        FieldResult result;
        // Once the position reaches or passes the end, every remaining field is null, including
        // after an earlier value ran past the end.
        if (position >= body.size()) {
            result = {nullptr, 0};
        } else {
            result = decode_declared_field(body, position, field.data_type);
        }
        decoded.push_back({field.name, convert::data_type_name(field.data_type), std::move(result.value)});
        // A field that took 0 bytes (a marker, or a value too short to fit) leaves the position
        // unchanged, so the next field reads those same bytes.
        position += result.consumed;
    }
    return decoded;
}

}  // namespace qm::commands
