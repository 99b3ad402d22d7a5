// Status code names, the error text, and the generated tables.

#include "opcua/error.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/generated/status_codes.hpp"

#include <gtest/gtest.h>

namespace qm::opcua {
namespace {

// The names depend only on the top 16 bits. 0x800A0480 reads as 0x800A0000 does, 0x0000FFFF reads
// as Good, and a code with no table entry, such as 0x7FFF0000, reads as Invalid.
TEST(StatusCodeNames, LookUpIgnoresTheInfoBits) {
    struct Case {
        std::uint32_t value;
        std::string_view name;
    };
    const Case cases[] = {
        {0x00000000, "Good"},        {0x800A0000, "BadTimeout"},
        {0x800A0480, "BadTimeout"},  // info type and overflow bits set
        {0x00300000, "GoodClamped"}, {0x40900000, "UncertainLastUsableValue"},
        {0x0000FFFF, "Good"},        {0x7FFF0000, "Invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(status_name(StatusCode{c.value}), c.name) << std::hex << c.value;
    ASSERT_NE(find_status_code(status::BadNodeIdUnknown), nullptr);
    EXPECT_FALSE(find_status_code(status::BadNodeIdUnknown)->description.empty());
    EXPECT_TRUE(status::BadTimeout.is_bad());
    EXPECT_TRUE(status::UncertainLastUsableValue.is_uncertain());
    EXPECT_TRUE(status::GoodClamped.is_good());
}

// Strictly increasing neighbours prove the order and the absence of duplicates in one pass. The
// size bound keeps a nearly empty table from passing vacuously.
TEST(StatusCodeNames, TableIsSortedAndUnique) {
    const auto table = status_code_table();
    ASSERT_GT(table.size(), 250u);
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].value, table[i].value);
}

TEST(OpcUaError, TextIsStatusNameThenDescription) {
    const OpcUaError error(status::BadTimeout, "Message timed out");
    EXPECT_STREQ(error.what(), "BadTimeout: Message timed out");
    EXPECT_EQ(error.status(), status::BadTimeout);
    EXPECT_EQ(error.description(), "Message timed out");
    // The low bits are ignored in the error text too: 0x800A0001 still reads as BadTimeout.
    EXPECT_STREQ(OpcUaError(StatusCode{0x800A0001}, "x").what(), "BadTimeout: x");
}

TEST(GeneratedNodeIds, WellKnownNodesAndDataTypeNames) {
    EXPECT_EQ(node_ids::ObjectsFolder, 85u);
    EXPECT_EQ(node_ids::HierarchicalReferences, 33u);
    EXPECT_EQ(static_cast<std::uint32_t>(AttributeId::Value), 13u);
    EXPECT_EQ(standard_data_type_name(1), "Boolean");
    EXPECT_EQ(standard_data_type_name(24), "BaseDataType");
    EXPECT_EQ(standard_data_type_name(29), "Enumeration");
    // Ids 1 to 30 must all have a name, so a gap in the generated table fails with the id printed.
    for (std::uint32_t id = 1; id <= 30; ++id) EXPECT_FALSE(standard_data_type_name(id).empty()) << id;
    // For an id that is not a data type, the function returns an empty string.
    EXPECT_EQ(standard_data_type_name(85), "");  // an object, not a data type
}

}  // namespace
}  // namespace qm::opcua
