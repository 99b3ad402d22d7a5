// Walks a structure body by its definition: optional fields by the encoding mask, arrays by their lengths,
// nested structures by their own definitions. Only the top-level values are shown; what lies inside a nested
// structure is passed over.
#include "commands/decode/definition_body_decoding.hpp"

#include <limits>

#include "commands/decode/body_reading.hpp"
#include "commands/decode/builtin_wire_size.hpp"
#include "convert/data_type_name.hpp"
#include "convert/value_text.hpp"

namespace qm::commands {
namespace {

using body_reading::read;
using body_reading::remaining;

std::string field_name(const opcua::StructureField& field) { return convert::string_text(field.name); }

class DefinedBodyDecoder {
public:
    DefinedBodyDecoder(BodyBytes body, const DefinedTypes& types, DecodeBudget& budget)
        : body_(body), types_(types), budget_(budget) {}

    // Calls take(field, value) for every field of an accepted definition, in order.
    template <class Take>
    void shown_fields(const opcua::StructureDefinition& definition, Take take) {
        each_field(definition, [&](const opcua::StructureField& field, bool present) {
            take(field, present ? shown_field(field) : Json(nullptr));
        });
    }

private:
    // Calls visit(field, present) for every field in order; an optional field that the encoding mask leaves out is
    // not present.
    template <class Visit>
    void each_field(const opcua::StructureDefinition& definition, Visit visit) {
        const bool with_mask = definition.structure_type == opcua::StructureType::StructureWithOptionalFields;
        const std::uint32_t mask = with_mask ? read_number<std::uint32_t>().value_or(0) : 0;
        unsigned optional_index = 0;
        for (const opcua::StructureField& field : definition.fields_) {
            const bool left_out = with_mask && field.is_optional && !(mask & (1u << optional_index++));
            visit(field, !left_out);
        }
    }

    // A field is an array for a value rank of 1 or more, else a scalar: servers give scalar fields ranks of -1,
    // and some 0, and encode both the same way.
    static bool is_array(const opcua::StructureField& field) { return field.value_rank >= 1; }

    Json shown_field(const opcua::StructureField& field) {
        if (!is_array(field)) return shown_value(field.data_type);
        const std::optional<std::uint64_t> count = array_count(field.value_rank);
        if (!count) return nullptr;
        // Neither the length nor the dimensions allocate: every element takes a value from the budget, and the
        // loop ends where the body does. The array keeps the elements found, and the value that ended it.
        Json elements = Json::array();
        for (std::uint64_t index = 0; index < *count && !lost_; ++index) {
            Json value = shown_value(field.data_type);
            if (lost_ && value.is_null()) break;
            elements.push_back(std::move(value));
        }
        return elements;
    }

    // What the field-by-field decoder shows for a value of the declared type, then the position past the value.
    Json shown_value(const opcua::NodeId& type) {
        if (lost_) return nullptr;
        if (budget_.values_left == 0 || position_ >= body_.size()) return lose();
        Json shown = decode_declared_field(body_, position_, type).value;
        pass_over(type, 0);
        return shown;
    }

    void pass_over_field(const opcua::StructureField& field, std::uint32_t depth) {
        if (!is_array(field)) return pass_over(field.data_type, depth);
        const std::optional<std::uint64_t> count = array_count(field.value_rank);
        for (std::uint64_t index = 0; count && index < *count && !lost_; ++index) pass_over(field.data_type, depth);
    }

    // Moves the position past one value of the type, as the type's wire form says.
    void pass_over(const opcua::NodeId& type, std::uint32_t depth) {
        if (lost_) return;
        if (budget_.values_left == 0 || position_ >= body_.size()) {
            lose();
            return;
        }
        --budget_.values_left;
        const WireForm form = types_.wire_form(type);
        if (const auto* builtin_form = std::get_if<BuiltinForm>(&form)) {
            const std::optional<std::uint64_t> size = builtin_wire_size(body_, position_, builtin_form->type_id);
            if (size) {
                position_ += *size;
            } else {
                lose();
            }
        } else if (const auto* structure_form = std::get_if<StructureForm>(&form)) {
            pass_over_structure(*structure_form->definition, depth + 1);
        } else {
            lose();
        }
    }

    void pass_over_structure(const opcua::StructureDefinition& definition, std::uint32_t depth) {
        if (depth > kMaxStructureNesting || definition_refusal(definition)) {
            lose();
            return;
        }
        each_field(definition, [&](const opcua::StructureField& field, bool present) {
            if (present) pass_over_field(field, depth);
        });
    }

    // A one-dimensional array: its length, then the elements. More dimensions: an Int32 array of the dimensions,
    // then the product of them in elements, taken as one flat array. None for a null array (a negative length)
    // and for a length that is not there.
    std::optional<std::uint64_t> array_count(std::int32_t value_rank) {
        const std::optional<std::int32_t> length = read_number<std::int32_t>();
        if (!length || *length < 0) return std::nullopt;
        std::uint64_t count = static_cast<std::uint64_t>(*length);
        if (value_rank > 1) {
            std::uint64_t product = count == 0 ? 0 : 1;
            for (std::uint64_t dimension = 0; dimension < count; ++dimension) {
                const std::optional<std::int32_t> size = read_number<std::int32_t>();
                if (!size) return std::nullopt;
                product = multiply_saturating(product, static_cast<std::uint64_t>(std::max<std::int32_t>(0, *size)));
            }
            count = product;
        }
        return count;
    }

    template <class T>
    std::optional<T> read_number() {
        if (lost_ || remaining(body_, position_) < sizeof(T)) {
            lost_ = true;
            return std::nullopt;
        }
        const T value = read<T>(body_, position_);
        position_ += sizeof(T);
        return value;
    }

    Json lose() {
        lost_ = true;
        return nullptr;
    }

    static std::uint64_t multiply_saturating(std::uint64_t a, std::uint64_t b) {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        return b != 0 && a > kMax / b ? kMax : a * b;
    }

    BodyBytes body_;
    const DefinedTypes& types_;
    DecodeBudget& budget_;
    std::uint64_t position_ = 0;
    bool lost_ = false;  // where the next value starts is not known: every later value is null
};

}  // namespace

std::vector<DecodedField> decode_defined_body(BodyBytes body, const opcua::StructureDefinition& definition,
                                              const DefinedTypes& types, DecodeBudget& budget) {
    std::vector<DecodedField> rows;
    if (definition_refusal(definition)) return rows;
    rows.reserve(definition.fields_.size());
    DefinedBodyDecoder decoder(body, types, budget);
    decoder.shown_fields(definition, [&](const opcua::StructureField& field, Json value) {
        rows.push_back({field_name(field), convert::data_type_name(field.data_type), std::move(value)});
    });
    return rows;
}

}  // namespace qm::commands
