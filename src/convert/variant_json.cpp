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

}  // namespace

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
