// Structure bodies decoded by a DataTypeDefinition: a definition as a server sends it, a table of body fixtures
// over a small set of types (a field after the one under test shows where the position stands), and hostile
// definitions and bodies (cycles, deep nesting, huge counts).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/decode/definition_body_decoding.hpp"
#include "commands/decode/node_value_decoding.hpp"
#include "commands/decode/structure_definition_lookup.hpp"
#include "commands/support/command_error.hpp"
#include "hex_bytes.hpp"
#include "opcua/codec.hpp"
#include "opcua/error.hpp"
#include "type_ids.hpp"

namespace qm::commands {
namespace {

using testing::bytes;
using testing::t;
using Kind = opcua::StructureType;

// own builds a namespace-2 numeric NodeId for the test's own types.
opcua::NodeId own(std::uint32_t id) { return opcua::NodeId(2, id); }

// By default a field is a non-optional scalar (value rank -1). The tests use rank 1 for arrays, 2
// for matrices and 0, which is read as a scalar.
opcua::StructureField field(std::string name, opcua::NodeId type, std::int32_t value_rank = -1, bool optional = false) {
    opcua::StructureField made;
    made.name = std::move(name);
    made.data_type = std::move(type);
    made.value_rank = value_rank;
    made.is_optional = optional;
    return made;
}

// The kind defaults to a plain Structure; optional fields are honoured only under
// StructureWithOptionalFields.
opcua::StructureDefinition structure(std::vector<opcua::StructureField> fields, Kind kind = Kind::Structure) {
    opcua::StructureDefinition made;
    made.structure_type = kind;
    made.fields_ = opcua::Array<opcua::StructureField>(std::move(fields));
    return made;
}

// The rows as one JSON object, value by field name.
std::string rows_text(const std::vector<DecodedField>& rows) {
    Json object = Json::object();
    for (const DecodedField& row : rows) object[row.name] = row.value;
    return to_json_text(object);
}

// Each call gets a fresh default budget, and by default no defined types, so any nested type is
// then not looked up.
std::string decoded(const std::string& body, const opcua::StructureDefinition& definition,
                    const DefinedTypes& types = {}) {
    DecodeBudget budget;
    return rows_text(decode_defined_body(bytes(body), definition, types, budget));
}

// A StructureDefinition as the Read of a DataTypeDefinition carries it: an ExtensionObject with binary encoding
// i=122. Fields: Id (UInt32), Values (Double[], dimensions [0]) and the optional Note (String).
TEST(DefinitionBodyDecoding, DefinitionFromTheWireDecodesBodies) {
    const std::string definition_body =
        "01 02 8813  00 16  01000000  03000000"                       // ns=2;i=5000, i=22, optional fields
        "02000000 4964  00  00 07  ffffffff  ffffffff  00000000  00"  // Id: UInt32
        "06000000 56616c756573  00  00 0b  01000000  01000000 00000000  00000000  00"  // Values: Double[]
        "04000000 4e6f7465  00  00 0c  ffffffff  ffffffff  00000000  01";              // Note: String, optional
    // These bytes head the ExtensionObject before its body length. The loop below appends the
    // length as four bytes, low byte first, shifting by 0, 8, 16 and 24.
    std::vector<std::uint8_t> wire = bytes("00 7a 01");
    const std::vector<std::uint8_t> body = bytes(definition_body);
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8) wire.push_back(static_cast<std::uint8_t>(length >> shift));
    wire.insert(wire.end(), body.begin(), body.end());

    // get_if gives null unless the body was decoded as a StructureDefinition; the assert guards
    // the dereferences below.
    const auto object = opcua::decode_binary<opcua::ExtensionObject>(wire);
    const auto* definition = object.get_if<opcua::StructureDefinition>();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->default_encoding_id, own(5000));
    ASSERT_EQ(definition->fields_.size(), 3u);
    // The Values field is declared as a one-dimensional array.
    EXPECT_EQ(definition->fields_[1].value_rank, 1);

    DecodeBudget budget;
    // The body opens with the optional-field mask, which here includes Note; the second decode
    // shows a zero mask leaving Note null.
    const std::vector<DecodedField> rows = decode_defined_body(
        bytes("01000000 2a000000 02000000 000000000000f83f 000000000000f0bf 02000000 6869"), *definition, {}, budget);
    EXPECT_EQ(rows_text(rows), R"({"Id":42,"Values":[1.5,-1.0],"Note":"hi"})");
    ASSERT_EQ(rows.size(), 3u);
    // data_type names the declared type of each field; for the array it is the element type,
    // Double.
    EXPECT_EQ(rows[0].data_type, "UInt32");
    EXPECT_EQ(rows[1].data_type, "Double");
    EXPECT_EQ(rows[2].data_type, "String");
    // A zero element count gives an empty array, not null.
    EXPECT_EQ(decoded("00000000 2a000000 00000000", *definition), R"({"Id":42,"Values":[],"Note":null})");
}

// The set mixes every kind a type can be looked up as: structure definitions, an enumeration,
// subtypes, an abstract structure, a union and an empty structure.
DefinedTypes sample_types() {
    DefinedTypes types;
    types.add(own(1), structure({field("X", t(11)), field("Y", t(11))}));  // Point
    types.add(own(2), EnumeratedType{});
    types.add(t(294), SubtypeOf{t(13)});   // UtcTime
    types.add(own(3), SubtypeOf{own(1)});  // a concrete subtype of Point without a definition of its own
    types.add(own(4), structure({field("A", t(6))}, Kind::Union));
    types.add(own(5), AbstractStructure{});
    types.add(own(6), structure({}));
    types.add(own(7), structure({field("Tag", t(3)), field("At", own(1))}));  // holds a Point
    // This builds a chain own(100) → own(101) → … → own(120), and own(120) is a subtype of t(6),
    // Int32. From own(110) it takes ten SubtypeOf steps to reach own(120); from own(100) it takes
    // twenty.
    for (std::uint32_t hop = 0; hop < 20; ++hop) types.add(own(100 + hop), SubtypeOf{own(101 + hop)});
    types.add(own(120), SubtypeOf{t(6)});
    // An id with a string identifier; its field shows "<unknown type>" but still takes the four
    // bytes of the type it is a subtype of.
    types.add(opcua::NodeId(2, "Speed"), SubtypeOf{t(6)});
    return types;
}

// Every value shows as the field-by-field decoder shows a field of its declared type; the definition only says
// where the value ends, which the Byte B after it shows.
TEST(DefinitionBodyDecoding, FieldsShowAsTheirDeclaredTypesAndTakeTheirDefinedSize) {
    // In each case the last field B is a Byte that decodes to 9 only if the fields before it took
    // exactly their encoded size. B is null once decoding has stopped.
    struct Case {
        const char* name;
        opcua::StructureDefinition definition;
        std::string body;
        std::string rows;
    };
    const opcua::NodeId Byte = t(3), Int32 = t(6), Double = t(11), String = t(12);
    // Values show as their declared types. Nested structures and structure arrays show "<nested
    // structure>", and built-in types without a decoding show "<unhandled type …>", yet both still
    // consume their bytes. Decoding stops at a truncated value, at a type not in the set, at a
    // structure reached through a subtype, at a union, and at a subtype chain longer than the
    // nesting bound. The ten-step chain from own(110) still resolves.
    const Case cases[] = {
        {"nested structure as its marker", structure({field("P", own(1)), field("B", Byte)}),
         "000000000000f83f 000000000000f0bf 09", R"({"P":"<nested structure>","B":9})"},
        {"a structure holding a nested structure", structure({field("L", own(7)), field("B", Byte)}),
         "02 000000000000f83f 000000000000f0bf 09", R"({"L":"<nested structure>","B":9})"},
        {"namespace-0 types without a decoding: an enumeration, UtcTime, Enumeration",
         structure({field("C", own(2)), field("T", t(294)), field("E", t(29)), field("B", Byte)}),
         "03000000 0000000000000000 01000000 09",
         R"({"C":"<nested structure>","T":"<unhandled type i=294>","E":"<unhandled type i=29>","B":9})"},
        {"a type whose identifier is not numeric", structure({field("S", opcua::NodeId(2, "Speed")), field("B", Byte)}),
         "05000000 09", R"({"S":"<unknown type>","B":9})"},
        {"built-in values shown as markers still take their size",
         structure({field("S", t(19)), field("V", t(24)), field("D", t(25)), field("B", Byte)}),
         "00009240  11 02 0200 e8030000  01 05000000  09",
         R"({"S":"<unhandled type i=19>","V":"<variant type 17>","D":"<unhandled type i=25>","B":9})"},
        {"an abstract structure field is an ExtensionObject",
         structure({field("A", own(5)), field("X", t(22)), field("B", Byte)}),
         "01 02 8813 01 02000000 abcd  00 00 00  09",
         R"({"A":"<nested structure>","X":"<unhandled type i=22>","B":9})"},
        {"arrays of values and of structures, null and empty",
         structure({field("D", Double, 1), field("P", own(1), 1), field("N", Int32, 1), field("E", Int32, 1),
                    field("B", Byte)}),
         "01000000 000000000000f83f  02000000 000000000000f83f 000000000000f0bf 0000000000000000 0000000000000000"
         "  ffffffff  00000000  09",
         R"({"D":[1.5],"P":["<nested structure>","<nested structure>"],"N":null,"E":[],"B":9})"},
        {"matrix: the dimensions, then every element in one flat array",
         structure({field("M", Int32, 2), field("B", Byte)}),
         "02000000 02000000 02000000  01000000 02000000 03000000 04000000  09", R"({"M":[1,2,3,4],"B":9})"},
        {"value rank 0 read as a scalar", structure({field("S", Int32, 0), field("B", Byte)}), "05000000 09",
         R"({"S":5,"B":9})"},
        {"optional fields by the encoding mask",
         structure({field("A", Byte, -1, true), field("B", Byte), field("C", Byte, -1, true)},
                   Kind::StructureWithOptionalFields),
         "02000000 01 02", R"({"A":null,"B":1,"C":2})"},
        {"optional flag ignored in a plain structure", structure({field("A", Byte, -1, true), field("B", Byte)}),
         "01 02", R"({"A":1,"B":2})"},
        {"empty structure", structure({field("Z", own(6)), field("B", Byte)}), "09",
         R"({"Z":"<nested structure>","B":9})"},
        {"empty body", structure({field("A", Byte), field("P", own(1))}), "", R"({"A":null,"P":null})"},
        {"a body ending early leaves every later field null", structure({field("A", Int32), field("B", Byte)}), "0102",
         R"({"A":null,"B":null})"},
        {"a body ending inside a nested structure", structure({field("P", own(1)), field("B", Byte)}),
         "000000000000f83f 0000", R"({"P":"<nested structure>","B":null})"},
        {"a truncated String ends the decoding", structure({field("S", String), field("B", Byte)}), "0a000000 41 09",
         R"({"S":"<truncated>","B":null})"},
        {"a type not looked up ends the decoding", structure({field("U", own(99)), field("B", Byte)}), "09",
         R"({"U":"<nested structure>","B":null})"},
        {"a structure reached through a subtype is not decoded", structure({field("W", own(3)), field("B", Byte)}),
         "09", R"({"W":"<nested structure>","B":null})"},
        {"a nested union is not decoded", structure({field("E", own(4)), field("B", Byte)}), "01000000 05000000 09",
         R"({"E":"<nested structure>","B":null})"},
        {"a chain of subtypes stops at the nesting bound",
         structure({field("L", own(100)), field("R", own(110)), field("B", Byte)}), "05000000",
         R"({"L":"<nested structure>","R":null,"B":null})"},
        {"a shorter chain of subtypes resolves", structure({field("R", own(110)), field("B", Byte)}), "05000000 09",
         R"({"R":"<nested structure>","B":9})"},
    };
    // own(99) is not in this set, which is what ends decoding in the "type not looked up" case.
    const DefinedTypes types = sample_types();
    for (const Case& c : cases) EXPECT_EQ(decoded(c.body, c.definition, types), c.rows) << c.name;
}

// A structure whose optional Next is the same structure again, before a Byte: a chain of links is passed over up
// to the nesting bound, and one link more leaves the Byte's place unknown.
TEST(DefinitionBodyDecoding, CyclicDefinitionStopsAtTheNestingBound) {
    // Each link is a Depth Int32 followed by an optional Next of the same type, so every mask that
    // includes Next makes the decoder descend one level further.
    const opcua::StructureDefinition link =
        structure({field("Depth", t(6)), field("Next", own(10), -1, true)}, Kind::StructureWithOptionalFields);
    DefinedTypes types;
    types.add(own(10), link);
    const opcua::StructureDefinition outer = structure({field("Head", own(10)), field("B", t(3))});
    // With exactly kMaxStructureNesting links the Byte after the head decodes to 9. One link more
    // leaves it null.
    for (const auto& [links, after] : {std::pair{kMaxStructureNesting, Json(9)}, {kMaxStructureNesting + 1, Json()}}) {
        std::string body;
        for (std::uint32_t depth = 0; depth < links; ++depth) {
            char part[32];
            // Every link but the last writes a mask including Next; the last writes a zero mask.
            // The link's index goes in Depth's first byte. Each part is 18 characters, for example
            // "01000000 05000000 ", which fits the 32-character buffer.
            std::snprintf(part, sizeof part, "%s %02x000000 ", depth + 1 < links ? "01000000" : "00000000", depth);
            body += part;
        }
        DecodeBudget budget;
        const std::vector<DecodedField> rows = decode_defined_body(bytes(body + "09"), outer, types, budget);
        ASSERT_EQ(rows.size(), 2u);
        // The head shows the marker at any depth; only the field after it tells whether the links
        // were passed over.
        EXPECT_EQ(rows[0].value, Json("<nested structure>")) << links;
        EXPECT_EQ(rows[1].value, after) << links;
    }
}

TEST(DefinitionBodyDecoding, HugeCountsStopWhereTheBytesOrTheBudgetDo) {
    const opcua::NodeId Byte = t(3), Int32 = t(6);
    // Counts of 2^31-1 with a few bytes behind them.
    EXPECT_EQ(decoded("ffffff7f 01000000 02000000", structure({field("N", Int32, 1), field("B", Byte)})),
              R"({"N":[1,2],"B":null})");
    // A rank-3 matrix whose dimension count is huge, with only one dimension present, gives null
    // rather than a partial matrix.
    EXPECT_EQ(decoded("ffffff7f 01000000", structure({field("M", Int32, 3), field("B", Byte)})),
              R"({"M":null,"B":null})");
    // Dimensions whose product overflows.
    EXPECT_EQ(decoded("03000000 ffffff7f ffffff7f ffffff7f 05000000", structure({field("M", Int32, 3)})),
              R"({"M":[5]})");

    // Elements that take no bytes: the budget, shared by every body of one call, ends them.
    DefinedTypes types;
    types.add(own(6), structure({}));
    const opcua::StructureDefinition many = structure({field("Z", own(6), 1), field("B", Byte)});
    // An empty structure takes no bytes, so only the budget of 1000 values limits this array:
    // exactly 1000 elements are kept, B is null and the budget reaches 0.
    DecodeBudget budget{1000};
    const std::vector<DecodedField> rows = decode_defined_body(bytes("ffffff7f 09"), many, types, budget);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value.size(), 1000u);
    EXPECT_EQ(rows[1].value, Json(nullptr));
    EXPECT_EQ(budget.values_left, 0u);
    // The spent budget is passed in again, so even a one-element array comes back empty and B
    // stays null. The budget limits every call it is passed to.
    EXPECT_EQ(rows_text(decode_defined_body(bytes("01000000 09"), many, types, budget)), R"({"Z":[],"B":null})");
    // The same inside a nested structure, which is only passed over.
    types.add(own(8), structure({field("Z", own(6), 1)}));
    DecodeBudget nested_budget{1000};
    // A nested structure is only passed over, yet skipping its huge array still drains the whole
    // budget and stops decoding before B.
    EXPECT_EQ(rows_text(decode_defined_body(bytes("ffffff7f 09"), structure({field("H", own(8)), field("B", Byte)}),
                                            types, nested_budget)),
              R"({"H":"<nested structure>","B":null})");
    EXPECT_EQ(nested_budget.values_left, 0u);

    // A definition claiming 2^31-1 fields is refused by the stack's decoder before anything is allocated.
    EXPECT_THROW(opcua::decode_binary<opcua::StructureDefinition>(bytes("00 00 00 00 00000000 ffffff7f 00")),
                 opcua::OpcUaError);
}

TEST(DefinitionBodyDecoding, DefinitionsThatAreNotDecodedAreRefusedWithTheReason) {
    // The expected text "(1025)" shows that kMaxStructureFields is 1024.
    std::vector<opcua::StructureField> wide(kMaxStructureFields + 1, field("F", t(3)));
    // 33 optional fields are one more than the mask's 32 bits hold; 32 are accepted at the end of
    // the test.
    std::vector<opcua::StructureField> optional(33, field("F", t(3), -1, true));
    const std::pair<opcua::StructureDefinition, const char*> refused[] = {
        {structure({field("A", t(6))}, Kind::Union), "union not decoded"},
        {structure({field("A", t(6))}, Kind::UnionWithSubtypedValues), "union not decoded"},
        {structure({field("A", t(6))}, Kind::StructureWithSubtypedValues),
         "structure with subtyped values not decoded"},
        {structure({}, static_cast<Kind>(7)), "structure type 7 not decoded"},
        {structure(wide), "too many fields (1025)"},
        {structure(optional, Kind::StructureWithOptionalFields), "too many optional fields (33)"},
    };
    // The refusal comes from the definition alone, so one ordinary body serves every case. The
    // error names the defined structure's id, ns=2;i=3001, not the body's.
    StructureElements elements;
    elements.bodies.push_back({own(5001), bytes("01000000 05000000")});
    for (const auto& [definition, reason] : refused) {
        // definition_refusal gives the reason text, or nullopt for a definition that is decoded.
        EXPECT_EQ(definition_refusal(definition), reason);
        DecodeBudget budget;
        // A refused definition yields no rows at all, even for a body that would otherwise decode.
        EXPECT_TRUE(decode_defined_body(bytes("01000000"), definition, {}, budget).empty()) << reason;
        try {
            decoded_value_json(elements, DefinedStructure{own(3001), definition, {}});
            ADD_FAILURE() << "not refused: " << reason;
        } catch (const CommandError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("ns=2;i=3001: ") + reason);
        }
    }
    // 32 optional fields fit the mask.
    EXPECT_EQ(definition_refusal(structure({optional.begin(), optional.end() - 1}, Kind::StructureWithOptionalFields)),
              std::nullopt);
}

// describe_type combines a type's definition value with its abstractness value. A
// StructureDefinition is concrete unless the abstractness value is true, and a missing
// abstractness value counts as concrete. An EnumDefinition gives EnumeratedType. A missing or
// non-definition value gives nullopt, even for an abstract type.
TEST(DefinitionBodyDecoding, TypesAreDescribedByTheirDefinitionAndAbstractness) {
    const auto value = [](opcua::Variant variant) {
        opcua::DataValue data_value;
        data_value.value = std::move(variant);
        return data_value;
    };
    const opcua::DataValue structure_definition =
        value(opcua::Variant(opcua::make_extension_object(structure({field("A", t(6))}))));
    const opcua::DataValue abstract = value(opcua::Variant(true));
    const opcua::DataValue concrete = value(opcua::Variant(false));
    const opcua::DataValue none;

    EXPECT_TRUE(std::holds_alternative<opcua::StructureDefinition>(*describe_type(structure_definition, concrete)));
    EXPECT_TRUE(std::holds_alternative<opcua::StructureDefinition>(*describe_type(structure_definition, none)));
    EXPECT_TRUE(std::holds_alternative<AbstractStructure>(*describe_type(structure_definition, abstract)));
    EXPECT_TRUE(std::holds_alternative<EnumeratedType>(
        *describe_type(value(opcua::Variant(opcua::make_extension_object(opcua::EnumDefinition{}))), concrete)));
    EXPECT_EQ(describe_type(none, concrete), std::nullopt);
    EXPECT_EQ(describe_type(value(opcua::Variant(opcua::Int32{5})), abstract), std::nullopt);

    DefinedTypes types;
    types.add(own(2), EnumeratedType{});
    const opcua::StructureDefinition definition =
        structure({field("A", t(6)), field("B", own(1)), field("C", own(1)), field("D", t(294)), field("E", own(2))});
    // unknown_field_types lists the field types still to be looked up, each once and in field
    // order. t(6) is left out, own(1) appears once though two fields use it, t(294) is listed, and
    // own(2) is already known.
    EXPECT_EQ(unknown_field_types(definition, types), (std::vector<opcua::NodeId>{own(1), t(294)}));
}

}  // namespace
}  // namespace qm::commands
