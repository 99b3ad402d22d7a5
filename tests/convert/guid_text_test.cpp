// GUID texts, written and read.

#include "convert/guid_text.hpp"
#include "sample_guid.hpp"

#include <gtest/gtest.h>

namespace qm::convert {
namespace {

using testing::sample_guid;

// guid_text writes the 32 hex digits in lower case, grouped 8-4-4-4-12. The all-zero GUID is still
// written in full, with every group present.
TEST(GuidText, LowerCaseHyphenatedGroups) {
    EXPECT_EQ(guid_text(sample_guid()), "0123abcd-89ab-0def-0123-456789abcdef");
    EXPECT_EQ(guid_text(opcua::Guid{}), "00000000-0000-0000-0000-000000000000");
}

// Each form must parse to the same sample GUID: hyphenated, 32 bare digits, braced, or with the
// urn:uuid: prefix. Hex digits may be in either case, even mixed within one text, as the braced
// row shows.
TEST(GuidText, ReadsTheFourFormsInEitherCase) {
    const char* forms[] = {
        "0123abcd-89ab-0def-0123-456789abcdef",
        "0123ABCD-89AB-0DEF-0123-456789ABCDEF",
        "0123abcd89ab0def0123456789abcdef",
        "0123ABCD89AB0DEF0123456789ABCDEF",
        "{0123abcd-89ab-0def-0123-456789abcdef}",
        "{0123ABCD-89ab-0DEF-0123-456789abcdef}",
        "urn:uuid:0123abcd-89ab-0def-0123-456789abcdef",
        "urn:uuid:0123ABCD-89AB-0DEF-0123-456789ABCDEF",
    };
    for (const char* text : forms) {
        const auto guid = parse_guid(text);
        ASSERT_TRUE(guid.ok()) << text << ": " << guid.error();
        EXPECT_EQ(guid.value(), sample_guid()) << text;
    }
}

// Each row fixes the first fault reported and its exact wording. Positions count characters from
// 0, so the two-byte é after 35 characters is reported at 35 and quoted whole. The urn:uuid:
// prefix must be lower case. A text with braces or the prefix but no hyphens counts as one group,
// not five. Group numbers in length errors count from 0.
TEST(GuidText, MalformedTextsSayWhy) {
    struct Case {
        const char* text;
        const char* detail;
    };
    const Case cases[] = {
        {"", "invalid length: found 0"},
        {"0123", "invalid length: found 4"},
        {"0123abcd89ab0def0123456789abcdef0", "invalid length: found 33"},
        {"0123abcd89ab0def0123456789abcdeg", "invalid character: found `g` at 31"},
        {" 0123abcd-89ab-0def-0123-456789abcdef", "invalid character: found ` ` at 0"},
        {"0123abcd-89ab-0def-0123-456789abcdef ", "invalid character: found ` ` at 36"},
        {"0123abcd-89ab-0def-0123-456789abcde\xC3\xA9", "invalid character: found `\xC3\xA9` at 35"},
        {"{0123abcd-89ab-0def-0123-456789abcdef", "invalid character: found `{` at 0"},
        {"{0123abcd-89ab-0def-0123-456789abcdeX}", "invalid character: found `X` at 36"},
        {"URN:UUID:0123abcd-89ab-0def-0123-456789abcdef", "invalid character: found `U` at 0"},
        {"0123abcd-89ab-0def-0123", "invalid group count: expected 5, found 4"},
        {"0123abcd-89ab-0def-0123-4567-89abcdef", "invalid group count: expected 5, found 6"},
        {"urn:uuid:0123abcd89ab0def0123456789abcdef", "invalid group count: expected 5, found 1"},
        {"{}", "invalid group count: expected 5, found 1"},
        {"0123abcd-89abc-def0-1234-56789abcdef0", "invalid group length in group 1: expected 4, found 5"},
        {"0123abc-89ab-0def-0123-456789abcdef", "invalid group length in group 0: expected 8, found 7"},
        {"0123abcd-89ab-0def-0123-456789abcde", "invalid group length in group 4: expected 12, found 11"},
        {"{0123abcd-89ab-0def-0123-456789abcdef0}", "invalid group length in group 4: expected 12, found 13"},
    };
    // ASSERT_FALSE stops the row before error() is read on a result that unexpectedly parsed.
    for (const Case& c : cases) {
        const auto guid = parse_guid(c.text);
        ASSERT_FALSE(guid.ok()) << c.text;
        EXPECT_EQ(guid.error(), c.detail) << c.text;
    }
}

}  // namespace
}  // namespace qm::convert
