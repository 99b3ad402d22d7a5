#include "convert/variant_json.hpp"

#include "convert/date_time_text.hpp"
#include "convert/guid_text.hpp"
#include "convert/node_id_text.hpp"
#include "convert/status_code_text.hpp"
#include "convert/value_text.hpp"

#include <bit>
#include <type_traits>

namespace qm::convert {
namespace {

using namespace qm::opcua;

template <class T>
struct IsArray : std::false_type {};
template <class T>
struct IsArray<Array<T>> : std::true_type {};

template <class T>
Json integer_json(T value) {
    if constexpr (std::is_signed_v<T>) {
        if (value < 0) return Json(static_cast<std::int64_t>(value));
    }
    return Json(static_cast<std::uint64_t>(value));
}

// The JSON form of one scalar (also of one element of an array).
template <class T>
Json scalar_json(const T& value) {
    if constexpr (std::is_same_v<T, Boolean>) {
        return Json(value);
    } else if constexpr (std::is_integral_v<T>) {
        return integer_json(value);
    } else if constexpr (std::is_same_v<T, Float> || std::is_same_v<T, Double>) {
        return json_number_from_f64(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, String>) {
        return Json(string_text(value));
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return Json(datetime_text(value));
    } else if constexpr (std::is_same_v<T, Guid>) {
        return Json(guid_text(value));
    } else if constexpr (std::is_same_v<T, StatusCode>) {
        return Json(status_code_text(value));
    } else if constexpr (std::is_same_v<T, ByteString>) {
        return Json(byte_string_text(value));
    } else if constexpr (std::is_same_v<T, XmlElement>) {
        return Json("<xml element>");
    } else if constexpr (std::is_same_v<T, QualifiedName>) {
        return Json(qualified_name_text(value));
    } else if constexpr (std::is_same_v<T, LocalizedText>) {
        return Json(string_text(value.text));
    } else if constexpr (std::is_same_v<T, NodeId>) {
        return Json(node_id_text(value));
    } else if constexpr (std::is_same_v<T, ExpandedNodeId>) {
        return Json(expanded_node_id_text(value));
    } else if constexpr (std::is_same_v<T, ExtensionObject>) {
        return Json(extension_object_text(value));
    } else if constexpr (std::is_same_v<T, DataValue>) {
        return data_value_to_json(value);
    } else if constexpr (std::is_same_v<T, Boxed<DataValue>>) {
        return value ? data_value_to_json(*value) : data_value_to_json(DataValue{});
    } else if constexpr (std::is_same_v<T, DiagnosticInfo>) {
        return Json("<diagnostic info>");
    } else if constexpr (std::is_same_v<T, Variant>) {
        return variant_to_json(value);
    } else {
        static_assert(!sizeof(T), "a built-in type without a JSON form");
    }
}

template <class T>
Json array_json(const Array<T>& elements) {
    Json out = Json::array();
    if constexpr (std::is_same_v<T, Boolean>) {
        for (const bool element : elements) out.push_back(Json(element));
    } else {
        for (const T& element : elements) out.push_back(scalar_json(element));
    }
    return out;
}

template <class T>
void write_integer(JsonWriter& json, T value) {
    if constexpr (std::is_signed_v<T>) {
        if (value < 0) {
            json.integer(static_cast<std::int64_t>(value));
            return;
        }
    }
    json.integer(static_cast<std::uint64_t>(value));
}

void write_data_value(JsonWriter& json, const DataValue& value) {
    json.begin_object();
    if (value.source_timestamp) {
        json.key("source_timestamp");
        json.text(datetime_text(*value.source_timestamp));
    }
    json.key("status");
    json.text(value.status ? status_code_text(*value.status) : std::string("Good"));
    json.key("value");
    write_variant_json(json, value.value);
    json.end_object();
}

// The text form of one scalar, as scalar_json gives it.
template <class T>
void write_scalar(JsonWriter& json, const T& value) {
    if constexpr (std::is_same_v<T, Boolean>) {
        json.boolean(value);
    } else if constexpr (std::is_integral_v<T>) {
        write_integer(json, value);
    } else if constexpr (std::is_same_v<T, Float> || std::is_same_v<T, Double>) {
        json.number(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, String>) {
        json.text(string_text(value));
    } else if constexpr (std::is_same_v<T, DateTime>) {
        json.text(datetime_text(value));
    } else if constexpr (std::is_same_v<T, Guid>) {
        json.text(guid_text(value));
    } else if constexpr (std::is_same_v<T, StatusCode>) {
        json.text(status_code_text(value));
    } else if constexpr (std::is_same_v<T, ByteString>) {
        json.text(byte_string_text(value));
    } else if constexpr (std::is_same_v<T, XmlElement>) {
        json.text("<xml element>");
    } else if constexpr (std::is_same_v<T, QualifiedName>) {
        json.text(qualified_name_text(value));
    } else if constexpr (std::is_same_v<T, LocalizedText>) {
        json.text(string_text(value.text));
    } else if constexpr (std::is_same_v<T, NodeId>) {
        json.text(node_id_text(value));
    } else if constexpr (std::is_same_v<T, ExpandedNodeId>) {
        json.text(expanded_node_id_text(value));
    } else if constexpr (std::is_same_v<T, ExtensionObject>) {
        json.text(extension_object_text(value));
    } else if constexpr (std::is_same_v<T, DataValue>) {
        write_data_value(json, value);
    } else if constexpr (std::is_same_v<T, Boxed<DataValue>>) {
        if (value) {
            write_data_value(json, *value);
        } else {
            write_data_value(json, DataValue{});
        }
    } else if constexpr (std::is_same_v<T, DiagnosticInfo>) {
        json.text("<diagnostic info>");
    } else if constexpr (std::is_same_v<T, Variant>) {
        write_variant_json(json, value);
    } else {
        static_assert(!sizeof(T), "a built-in type without a JSON form");
    }
}

}  // namespace

void write_variant_json(JsonWriter& json, const std::optional<Variant>& value) {
    if (value) {
        write_variant_json(json, *value);
    } else {
        json.null();
    }
}

void write_variant_json(JsonWriter& json, const Variant& value) {
    std::visit(
        [&json](const auto& held) {
            using T = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                json.null();
            } else if constexpr (IsArray<T>::value) {
                json.begin_array();  // flat in stored order, as array_json
                if constexpr (std::is_same_v<typename T::value_type, Boolean>) {
                    for (const bool element : held) json.boolean(element);
                } else {
                    for (const auto& element : held) write_scalar(json, element);
                }
                json.end_array();
            } else {
                write_scalar(json, held);
            }
        },
        value.value);
}

Json json_number_from_f64(double x) {
    constexpr std::uint64_t kExponentBits = 0x7FF0'0000'0000'0000;
    if ((std::bit_cast<std::uint64_t>(x) & kExponentBits) == kExponentBits) return Json(nullptr);
    return Json(x);
}

Json variant_to_json(const std::optional<Variant>& value) { return value ? variant_to_json(*value) : Json(nullptr); }

Json variant_to_json(const Variant& value) {
    return std::visit(
        [](const auto& held) -> Json {
            using T = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return Json(nullptr);
            } else if constexpr (IsArray<T>::value) {
                return array_json(held);  // dimensions are dropped: a matrix comes out flat in stored order
            } else {
                return scalar_json(held);
            }
        },
        value.value);
}

Json data_value_to_json(const DataValue& value) {
    // Members in byte order of their keys.
    Json out = Json::object();
    if (value.source_timestamp) out["source_timestamp"] = datetime_text(*value.source_timestamp);
    out["status"] = value.status ? status_code_text(*value.status) : std::string("Good");
    out["value"] = variant_to_json(value.value);
    return out;
}

}  // namespace qm::convert
