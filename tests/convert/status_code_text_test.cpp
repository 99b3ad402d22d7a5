// Status code texts: symbolic names and the flag suffixes in their fixed order.

#include "convert/status_code_text.hpp"

#include <gtest/gtest.h>

namespace qm::convert {
namespace {

TEST(StatusCodeText, NamesAndEveryFlag) {
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0x00000000, "Good"},
        {0x80340000, "BadNodeIdUnknown"},
        {0x00300000, "GoodClamped"},
        {0x40900000, "UncertainLastUsableValue"},
        {0x7FFF0000, "Invalid"},
        {0x7FFF8000, "Invalid, StructureChanged"},
        // one flag at a time
        {0x00008000, "Good, StructureChanged"},
        {0x00004000, "Good, SemanticsChanged"},
        {0x00000100, "Good, Low"},
        {0x00000200, "Good, High"},
        {0x00000300, "Good, Constant"},
        {0x00000080, "Good, Overflow"},
        {0x00000010, "Good, MultiValue"},
        {0x00000008, "Good, ExtraData"},
        {0x00000004, "Good, Partial"},
        {0x00000001, "Good, Calculated"},
        {0x00000002, "Good, Interpolated"},
        {0x00000003, "Good, Undefined"},
        // info-type bits are never shown, and do not gate the limit or historian suffixes
        {0x00000400, "Good"},
        {0x00000C00, "Good"},
        {0x80340400, "BadNodeIdUnknown"},
        {0x00000000 | 0x0000 | 0x0100 | 0x0002, "Good, Low, Interpolated"},
        {0x00000040, "Good"},  // bits 5 and 6 carry nothing
        {0x00000020, "Good"},
        // all flags together, in the fixed order
        {0x800AC39F,
         "BadTimeout, StructureChanged, SemanticsChanged, Constant, Overflow, MultiValue, ExtraData, "
         "Partial, Undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_code_text(opcua::StatusCode{c.value}), c.text) << std::hex << c.value;
    }
}

}  // namespace
}  // namespace qm::convert
