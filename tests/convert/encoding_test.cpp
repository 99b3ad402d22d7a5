// Base64 and UTF-8 repair.

#include "convert/base64.hpp"
#include "convert/utf8.hpp"

#include <gtest/gtest.h>

namespace qm::convert {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64_encode(Bytes{}), "");
    EXPECT_EQ(base64_encode(Bytes{'f'}), "Zg==");
    EXPECT_EQ(base64_encode(Bytes{'f', 'o'}), "Zm8=");
    EXPECT_EQ(base64_encode(Bytes{'f', 'o', 'o'}), "Zm9v");
    EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"", Bytes{}},
        {"Zg==", Bytes{'f'}},
        {"Zm8=", Bytes{'f', 'o'}},
        {"Zm9vYmFy", Bytes{'f', 'o', 'o', 'b', 'a', 'r'}},
        {"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
        {"Zg", std::nullopt},    // unpadded
        {"Zg=", std::nullopt},   // length not a multiple of four
        {"Zh==", std::nullopt},  // unused bits not zero
        {"Zm9=", std::nullopt},  // unused bits not zero
        {"Z===", std::nullopt},  // too much padding
        {"====", std::nullopt},
        {"Zg==Zg==", std::nullopt},  // padding in the middle
        {"Zm 9", std::nullopt},      // white space
        {"Zm-_", std::nullopt},      // URL-safe alphabet
    };
    for (const Case& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

TEST(Utf8, IllFormedBytesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},  // truncated at the end
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},                                                     // one replacement for a maximal subpart
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD"));
    EXPECT_FALSE(is_valid_utf8("\xF5\x80\x80\x80"));
}

}  // namespace
}  // namespace qm::convert
