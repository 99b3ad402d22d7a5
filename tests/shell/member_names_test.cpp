// The names of an object's members as the request readers note them: a name given again is found whether the
// object has a few members or a hundred thousand, and names kept one after the other never run into each other.
#include "base/member_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// Distinct names of different lengths, the empty one among them: some x's, then the number.
std::string name(std::size_t index) { return index == 0 ? "" : std::string(index % 3, 'x') + std::to_string(index); }

TEST(MemberNames, FindsEveryNameGivenAgainInObjectsOfAnySize) {
    for (const std::size_t count : {3u, 16u, 17u, 100000u}) {
        MemberNames names;
        std::size_t new_ones = 0;
        for (std::size_t index = 0; index < count; ++index) new_ones += names.insert(name(index)) ? 1 : 0;
        EXPECT_EQ(new_ones, count) << count << " members";
        std::size_t found_again = 0;
        for (std::size_t index = count; index-- > 0;) found_again += names.insert(name(index)) ? 0 : 1;
        EXPECT_EQ(found_again, count) << count << " members";

        names.clear();
        EXPECT_TRUE(names.insert(name(count - 1))) << "a cleared list remembers nothing";
        EXPECT_FALSE(names.insert(name(count - 1)));
    }
}

TEST(MemberNames, NamesKeptSideBySideStayApart) {
    for (const std::size_t before : {0u, 20u}) {
        MemberNames names;
        for (std::size_t index = 1; index <= before; ++index) ASSERT_TRUE(names.insert("n" + std::to_string(index)));
        EXPECT_TRUE(names.insert("ab"));
        EXPECT_TRUE(names.insert("c"));
        EXPECT_TRUE(names.insert("abc"));
        EXPECT_TRUE(names.insert("bc"));
        EXPECT_TRUE(names.insert("a"));
        EXPECT_TRUE(names.insert(std::string("a\0b", 3)));
        EXPECT_FALSE(names.insert("ab"));
        EXPECT_FALSE(names.insert("c"));
        EXPECT_FALSE(names.insert(std::string("a\0b", 3)));
    }
}

}  // namespace
}  // namespace qm
