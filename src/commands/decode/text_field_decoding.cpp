// The field decoders whose value is a text: strings, byte strings, GUIDs, date-times and node ids.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands/decode/body_reading.hpp"
#include "commands/decode/structure_body_decoding.hpp"
#include "convert/civil_date.hpp"
#include "convert/guid_text.hpp"
#include "convert/utf8.hpp"

namespace qm::commands {
namespace {

using body_reading::read;
using body_reading::remaining;

constexpr const char* kTruncated = "<truncated>";

// A length-prefixed run of bytes turned into text by `to_text`: null when the length does not fit or is
// negative, "<truncated>" (only the length consumed) when it announces more bytes than remain.
template <class ToText>
FieldResult decode_length_prefixed(BodyBytes body, std::uint64_t position, ToText to_text) {
    if (remaining(body, position) < 4) return {nullptr, 0};
    const auto length = read<std::int32_t>(body, position);
    if (length < 0) return {nullptr, 4};
    const auto count = static_cast<std::uint64_t>(length);
    if (count > remaining(body, position + 4)) return {kTruncated, 4};
    return {to_text(body.subspan(position + 4, count)), 4 + count};
}

std::string hex_text(BodyBytes bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

opcua::Guid read_guid(BodyBytes body, std::uint64_t position) {
    opcua::Guid guid;
    guid.data1 = read<std::uint32_t>(body, position);
    guid.data2 = read<std::uint16_t>(body, position + 4);
    guid.data3 = read<std::uint16_t>(body, position + 6);
    std::memcpy(guid.data4.data(), body.data() + position + 8, guid.data4.size());
    return guid;
}

std::string namespaced(std::uint16_t namespace_index, const std::string& identifier) {
    return "ns=" + std::to_string(namespace_index) + ";" + identifier;
}

// The text of a String or ByteString part of a node id: "?" when it is null.
std::string part_text(const Json& value) { return value.is_null() ? "?" : value.get<std::string>(); }

}  // namespace

FieldResult decode_string_field(BodyBytes body, std::uint64_t position) {
    return decode_length_prefixed(body, position, [](BodyBytes bytes) {
        return convert::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
}

FieldResult decode_byte_string_field(BodyBytes body, std::uint64_t position) {
    return decode_length_prefixed(body, position, hex_text);
}

FieldResult decode_guid_field(BodyBytes body, std::uint64_t position) {
    if (remaining(body, position) < 16) return {nullptr, 0};
    return {convert::guid_text(read_guid(body, position)), 16};
}

FieldResult decode_datetime_field(BodyBytes body, std::uint64_t position) {
    if (remaining(body, position) < 8) return {nullptr, 0};
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kSecondsPerDay = 86'400;
    const std::int64_t seconds = convert::floor_div(read<std::int64_t>(body, position), kTicksPerSecond);
    const std::int64_t days = convert::floor_div(seconds, kSecondsPerDay);
    const std::int64_t second_of_day = seconds - days * kSecondsPerDay;
    const convert::CivilDate date = convert::civil_from_days(days + convert::kOpcUaEpochDays);
    char text[48];
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02uT%02d:%02d:%02dZ", date.year, date.month, date.day,
                  static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                  static_cast<int>(second_of_day % 60));
    return {std::string(text), 8};
}

FieldResult decode_node_id_field(BodyBytes body, std::uint64_t position) {
    const std::uint64_t left = remaining(body, position);
    if (left < 1) return {nullptr, 0};
    const std::uint8_t encoding = body[position];
    const std::uint64_t after = position + 1;
    switch (encoding) {
        case 0:
            if (left < 2) return {nullptr, 0};
            return {namespaced(0, "i=" + std::to_string(body[after])), 2};
        case 1:
            if (left < 4) return {nullptr, 0};
            return {namespaced(body[after], "i=" + std::to_string(read<std::uint16_t>(body, after + 1))), 4};
        case 2:
            if (left < 7) return {nullptr, 0};
            return {namespaced(read<std::uint16_t>(body, after),
                               "i=" + std::to_string(read<std::uint32_t>(body, after + 2))),
                    7};
        case 3: {
            if (left < 7) return {nullptr, 0};
            const FieldResult text = decode_string_field(body, after + 2);
            return {namespaced(read<std::uint16_t>(body, after), part_text(text.value)), 3 + text.consumed};
        }
        case 4:
            if (left < 19) return {nullptr, 0};
            return {namespaced(read<std::uint16_t>(body, after), convert::guid_text(read_guid(body, after + 2))), 19};
        case 5: {
            if (left < 7) return {nullptr, 0};
            const FieldResult bytes = decode_byte_string_field(body, after + 2);
            return {namespaced(read<std::uint16_t>(body, after), "b=" + part_text(bytes.value)), 3 + bytes.consumed};
        }
        default: {
            char text[40];
            std::snprintf(text, sizeof text, "<unknown NodeId encoding 0x%x>", encoding);
            return {std::string(text), 0};
        }
    }
}

}  // namespace qm::commands
