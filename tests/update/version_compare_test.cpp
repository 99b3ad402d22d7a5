// Comparing release versions: numbers not text, zeros padded, a release above its pre-releases, and every odd
// piece counted as 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/update/version_compare.hpp"

namespace qm::commands {
namespace {

TEST(VersionCompare, DecidesWhetherTheLatestIsNewer) {
    struct Case {
        const char* latest;
        const char* current;
        bool newer;
    };
    const std::vector<Case> cases{
        {"1.2.10", "1.2.9", true},  // numbers, not text order
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"0.3.0", "0.2.0", true},
        {"0.2.0", "0.3.0", false},
        {"0.2.0", "0.2.0", false},
        {"1.2.0", "1.2.0-beta.1", true},        // a release over a pre-release of the same numbers
        {"1.2.0-rc.1", "1.2.0-beta.2", false},  // the marks are not compared
        {"1.2.0-rc.1", "1.2.0", false},
        {"1.3.0-rc.1", "1.2.0", true},  // the numbers decide first
        {"1.2.3-", "1.2.0", false},     // a final "-" is no mark: it spoils the last piece
        {"1.2.3-", "1.2.0-x", true},
        {"", "0.2.0", false},  // a tag of nothing but "v"
        {"0.2.1", "", true},
        {"1.1", "1.99999999999999999999", true},  // a piece above 2^64 - 1 counts as 0
        {"1.0.0-rc-2", "1.0.0", false},           // only the first "-" cuts
        {"1.0.0+build.9", "1.0.0", true},         // "0+build" counts 0; the extra piece 9 is ahead
        {"1.0.1+build", "1.0.0", false},          // "+" never cuts: 1.0.0.0 against 1.0.0
    };
    for (const Case& test : cases) {
        EXPECT_EQ(is_newer_version(test.latest, test.current), test.newer)
            << "'" << test.latest << "' against '" << test.current << "'";
    }
}

TEST(VersionCompare, ParsesEveryPieceLeniently) {
    struct Case {
        const char* core;
        std::vector<std::uint64_t> numbers;
    };
    const std::vector<Case> cases{
        {"1.2.3", {1, 2, 3}},
        {"", {0}},
        {"1..2", {1, 0, 2}},
        {"1.2.", {1, 2, 0}},
        {"1.2.3-", {1, 2, 0}},
        {"1.2.3+build.5", {1, 2, 0, 5}},
        {"+1. 2", {1, 2}},
        {"V1.2.0", {0, 2, 0}},
        {"18446744073709551615.1", {18446744073709551615u, 1}},
        {"18446744073709551616.0", {0, 0}},
        {"99999999999999999999999.7", {0, 7}},
        {"+.-.-1.++1.1 2.a1.1a", {0, 0, 0, 0, 0, 0, 0}},
        {"\t3\n.\xC2\xA0"
         "4\xE3\x80\x80",
         {3, 4}},  // Unicode white space at both ends
        {"\xE2\x80\x8B"
         "5",
         {0}},  // a zero-width space is no white space
        {"007.010", {7, 10}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parse_version(test.core), test.numbers) << "'" << test.core << "'";
    }
}

TEST(VersionCompare, RemovesEveryLeadingLowerCaseV) {
    EXPECT_EQ(version_of_tag("v0.3.0"), "0.3.0");
    EXPECT_EQ(version_of_tag("vv1.0"), "1.0");
    EXPECT_EQ(version_of_tag("v"), "");
    EXPECT_EQ(version_of_tag("V1.2.0"), "V1.2.0");
    EXPECT_EQ(version_of_tag("0.2v"), "0.2v");
}

}  // namespace
}  // namespace qm::commands
