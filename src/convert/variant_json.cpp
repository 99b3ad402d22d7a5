/*
 * Maps OPC UA variants and data values to JSON through one template mapping written against a
 * sink. write_variant_json passes a JsonWriter that writes text directly, while variant_to_json
 * and data_value_to_json pass a TreeSink that builds a Json tree from the same calls.
 * write_variant dispatches on the alternative the Variant holds: empty gives null, an array gives
 * a flat JSON array of elements, and a scalar goes to write_scalar, which chooses each type's form
 * at compile time. DataValue and nested Variant values recurse back through write_data_value and
 * write_variant.
 */
#include "convert/variant_json.hpp"

#include "convert/date_time_text.hpp"
#include "convert/guid_text.hpp"
#include "convert/node_id_text.hpp"
#include "convert/status_code_text.hpp"
#include "convert/value_text.hpp"

#include <bit>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qm::convert {
namespace {

using namespace qm::opcua;

// Marks Array<T> alternatives so write_variant can send them through the element loop instead of
// write_scalar.
template <class T>
struct IsArray : std::false_type {};
template <class T>
struct IsArray<Array<T>> : std::true_type {};

// The JSON of a value is written as calls on a sink with JsonWriter's calls: a JsonWriter writes the text, a
// TreeSink builds the tree, so that both forms come from the one mapping below.
class TreeSink {
public:
    void begin_object() { open(Json::object()); }
    void begin_array() { open(Json::array()); }
    // The container was placed in its parent when it was opened, so closing only stops appending
    // to it.
    void end_object() { open_.pop_back(); }
    void end_array() { open_.pop_back(); }
    // The mapping's keys are literals: the name outlives the value put under it.
    void key(std::string_view name) { key_ = name; }
    void text(std::string value) { put(Json(std::move(value))); }
    void boolean(bool value) { put(Json(value)); }
    void null() { put(Json(nullptr)); }
    void integer(std::int64_t value) { put(Json(value)); }
    void integer(std::uint64_t value) { put(Json(value)); }
    void number(double value) { put(json_number_from_f64(value)); }

    Json take() { return std::move(root_); }

private:
    // Only the innermost open container grows, so the pointers to the open ones stay valid.
    Json& put(Json value) {
        // With nothing open, the value becomes the root; a second top-level value would replace
        // the first.
        if (open_.empty()) return root_ = std::move(value);
        Json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return container.back();
        }
        // In an object the value goes under the last key given, and a reference to the stored copy
        // is returned so open() can track it.
        return container[key_] = std::move(value);
    }
    // The container is stored in its parent first, then the address of the stored copy is
    // recorded, so later puts go into the tree and not into the temporary.
    void open(Json container) { open_.push_back(&put(std::move(container))); }

    Json root_;
    std::vector<Json*> open_;
    std::string_view key_;
};

template <class Sink>
void write_variant(Sink& sink, const Variant& value);

template <class Sink, class T>
void write_integer(Sink& sink, T value) {
    // Only negative values go out as int64; all others go out as uint64, so a UInt64 above
    // INT64_MAX stays exact. Int32 -5 gives integer(int64 -5), and UInt64 2^63 gives
    // integer(uint64 2^63).
    if constexpr (std::is_signed_v<T>) {
        if (value < 0) {
            sink.integer(static_cast<std::int64_t>(value));
            return;
        }
    }
    sink.integer(static_cast<std::uint64_t>(value));
}

// Members in byte order of their keys.
template <class Sink>
void write_data_value(Sink& sink, const DataValue& value) {
    sink.begin_object();
    if (value.source_timestamp) {
        sink.key("source_timestamp");
        sink.text(datetime_text(*value.source_timestamp));
    }
    sink.key("status");
    // A missing status is written as "Good", and a missing value as null, so "status" and "value"
    // are always present.
    sink.text(value.status ? status_code_text(*value.status) : std::string("Good"));
    sink.key("value");
    if (value.value) {
        write_variant(sink, *value.value);
    } else {
        sink.null();
    }
    sink.end_object();
}

// One scalar, also one element of an array.
template <class Sink, class T>
void write_scalar(Sink& sink, const T& value) {
    // This branch must stay ahead of the is_integral branch; if Boolean were bool, that branch
    // would write it as a number.
    if constexpr (std::is_same_v<T, Boolean>) {
        sink.boolean(value);
    } else if constexpr (std::is_integral_v<T>) {
        write_integer(sink, value);
    } else if constexpr (std::is_same_v<T, Float> || std::is_same_v<T, Double>) {
        sink.number(static_cast<double>(value));  // a Float widens exactly
    } else if constexpr (std::is_same_v<T, String>) {
        sink.text(string_text(value));
    } else if constexpr (std::is_same_v<T, DateTime>) {
        sink.text(datetime_text(value));
    } else if constexpr (std::is_same_v<T, Guid>) {
        sink.text(guid_text(value));
    } else if constexpr (std::is_same_v<T, StatusCode>) {
        sink.text(status_code_text(value));
    } else if constexpr (std::is_same_v<T, ByteString>) {
        sink.text(byte_string_text(value));
    } else if constexpr (std::is_same_v<T, XmlElement>) {
        sink.text("<xml element>");
    } else if constexpr (std::is_same_v<T, QualifiedName>) {
        sink.text(qualified_name_text(value));
    } else if constexpr (std::is_same_v<T, LocalizedText>) {
        sink.text(string_text(value.text));
    } else if constexpr (std::is_same_v<T, NodeId>) {
        sink.text(node_id_text(value));
    } else if constexpr (std::is_same_v<T, ExpandedNodeId>) {
        sink.text(expanded_node_id_text(value));
    } else if constexpr (std::is_same_v<T, ExtensionObject>) {
        sink.text(extension_object_text(value));
    } else if constexpr (std::is_same_v<T, DataValue>) {
        write_data_value(sink, value);
    } else if constexpr (std::is_same_v<T, Boxed<DataValue>>) {
        if (value) {
            write_data_value(sink, *value);
        } else {
            // A null box is written as a default DataValue, so it still comes out as an object
            // rather than null.
            write_data_value(sink, DataValue{});
        }
    } else if constexpr (std::is_same_v<T, DiagnosticInfo>) {
        sink.text("<diagnostic info>");
    } else if constexpr (std::is_same_v<T, Variant>) {
        write_variant(sink, value);
    } else {
        // The condition depends on T, so it fires only when an unmapped type is instantiated: a
        // Variant alternative with no branch here stops the build.
        static_assert(!sizeof(T), "a built-in type without a JSON form");
    }
}

template <class Sink>
void write_variant(Sink& sink, const Variant& value) {
    std::visit(
        [&sink](const auto& held) {
            using T = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                sink.null();
            } else if constexpr (IsArray<T>::value) {
                // dimensions are dropped: a matrix comes out flat in stored order
                sink.begin_array();
                if constexpr (std::is_same_v<typename T::value_type, Boolean>) {
                    // Boolean elements are read as bool and passed straight to boolean().
                    for (const bool element : held) sink.boolean(element);
                } else {
                    // Variant elements recurse through write_variant, so an array of variants can
                    // hold nested arrays and objects.
                    for (const auto& element : held) write_scalar(sink, element);
                }
                sink.end_array();
            } else {
                write_scalar(sink, held);
            }
        },
        value.value);
}

}  // namespace

void write_variant_json(JsonWriter& json, const std::optional<Variant>& value) {
    if (value) {
        write_variant(json, *value);
    } else {
        // An absent value writes null, the same as variant_to_json gives for nullopt.
        json.null();
    }
}

void write_variant_json(JsonWriter& json, const Variant& value) { write_variant(json, value); }

Json json_number_from_f64(double x) {
    constexpr std::uint64_t kExponentBits = 0x7FF0'0000'0000'0000;
    // All exponent bits set means infinity or NaN: 1.0/0.0 has bits 0x7FF0000000000000 and gives
    // null, while 1.5 stays a number.
    if ((std::bit_cast<std::uint64_t>(x) & kExponentBits) == kExponentBits) return Json(nullptr);
    return Json(x);
}

Json variant_to_json(const std::optional<Variant>& value) { return value ? variant_to_json(*value) : Json(nullptr); }

Json variant_to_json(const Variant& value) {
    // Each call builds its tree in a fresh sink, and take() moves the root out.
    TreeSink tree;
    write_variant(tree, value);
    return tree.take();
}

Json data_value_to_json(const DataValue& value) {
    TreeSink tree;
    write_data_value(tree, value);
    return tree.take();
}

}  // namespace qm::convert
