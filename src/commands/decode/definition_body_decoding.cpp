// Walks a structure body by its definition: optional fields by the encoding mask, arrays by their lengths,
// nested structures by their own definitions.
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
    void fields(const opcua::StructureDefinition& definition, std::uint32_t depth, Take take) {
        const bool with_mask = definition.structure_type == opcua::StructureType::StructureWithOptionalFields;
        const std::uint32_t mask = with_mask ? read_number<std::uint32_t>().value_or(0) : 0;
        unsigned optional_index = 0;
        for (const opcua::StructureField& field : definition.fields_) {
            if (with_mask && field.is_optional && !(mask & (1u << optional_index++))) {
                take(field, Json(nullptr));
                continue;
            }
            take(field, field_value(field, depth));
        }
    }

private:
    // A field is an array for a value rank of 1 or more, else a scalar: servers give scalar fields ranks of -1,
    // and some 0, and encode both the same way.
    Json field_value(const opcua::StructureField& field, std::uint32_t depth) {
        if (field.value_rank >= 1) return array(field.data_type, field.value_rank, depth);
        return element(field.data_type, depth);
    }

    // A one-dimensional array: its length, then the elements. More dimensions: an Int32 array of the dimensions,
    // then the product of them in elements, given as one flat array.
    Json array(const opcua::NodeId& type, std::int32_t value_rank, std::uint32_t depth) {
        const std::optional<std::int32_t> length = read_number<std::int32_t>();
        if (!length || *length < 0) return nullptr;
        std::uint64_t count = static_cast<std::uint64_t>(*length);
        if (value_rank > 1) {
            std::uint64_t product = count == 0 ? 0 : 1;
            for (std::uint64_t dimension = 0; dimension < count; ++dimension) {
                const std::optional<std::int32_t> size = read_number<std::int32_t>();
                if (!size) return nullptr;
                product = multiply_saturating(product, static_cast<std::uint64_t>(std::max<std::int32_t>(0, *size)));
            }
            count = product;
        }
        // Neither the length nor the dimensions allocate: every element takes a value from the budget, and the
        // loop ends where the body does. The array keeps the elements found, and a marker that ended it.
        Json elements = Json::array();
        for (std::uint64_t index = 0; index < count && !lost_; ++index) {
            Json value = element(type, depth);
            if (lost_ && value.is_null()) break;
            elements.push_back(std::move(value));
        }
        return elements;
    }

    Json element(const opcua::NodeId& type, std::uint32_t depth) {
        if (lost_) return nullptr;
        if (budget_.values_left == 0 || position_ >= body_.size()) return lose(nullptr);
        --budget_.values_left;
        const WireForm form = types_.wire_form(type);
        if (const auto* builtin_form = std::get_if<BuiltinForm>(&form)) return builtin(builtin_form->type_id);
        if (const auto* structure_form = std::get_if<StructureForm>(&form))
            return structure(*structure_form->definition, depth + 1);
        return lose(std::get<MarkerForm>(form).marker);
    }

    Json structure(const opcua::StructureDefinition& definition, std::uint32_t depth) {
        if (depth > kMaxStructureNesting) return lose("<nesting too deep>");
        if (const std::optional<std::string> refusal = definition_refusal(definition))
            return lose("<" + *refusal + ">");
        Json object = Json::object();
        fields(definition, depth,
               [&](const opcua::StructureField& field, Json value) { object[field_name(field)] = std::move(value); });
        return object;
    }

    // What the field-by-field decoder shows, moved on by the value's exact size.
    Json builtin(std::uint32_t type_id) {
        FieldResult shown = decode_builtin_field(body_, position_, type_id);
        const std::optional<std::uint64_t> size = builtin_wire_size(body_, position_, type_id);
        if (!size) return lose(std::move(shown.value));
        position_ += *size;
        return std::move(shown.value);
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

    Json lose(Json shown) {
        lost_ = true;
        return shown;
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
    decoder.fields(definition, 0, [&](const opcua::StructureField& field, Json value) {
        rows.push_back({field_name(field), convert::data_type_name(field.data_type), std::move(value)});
    });
    return rows;
}

}  // namespace qm::commands
