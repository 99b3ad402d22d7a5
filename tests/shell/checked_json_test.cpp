/*
 * Tests `parse_checked_json`, which reads JSON as the plain reader does but also reports a fault
 * for a member name repeated within one object or for nesting deeper than `max_json_depth`. A
 * fault carries a path (member names, with nullopt for an array position) and a reason. On a
 * duplicate the first value is kept, and on deep nesting the deep value is cut off while the rest
 * is still read. `member_below` names the member under a given key where the fault lies.
 */
#include <gtest/gtest.h>

#include "base/checked_json.hpp"

namespace qm::shell {
namespace {

// Wraps `inner` in `depth` pairs of brackets; for example, depth 2 gives [[0]].
std::string nested_arrays(std::size_t depth, const std::string& inner = "0") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(CheckedJson, ReadsWhatThePlainReaderReads) {
    for (const char* text : {R"({"b":1,"a":[true,null,-2,3.5,"x",{}],"c":{"d":18446744073709551615}})", "[]", "7",
                             R"("text")", R"([{"a":1},{"a":2}])"}) {
        const CheckedJson checked = parse_checked_json(text);
        EXPECT_FALSE(checked.fault) << text;
        EXPECT_EQ(to_json_text(checked.value), to_json_text(Json::parse(text))) << text;
    }
    // Text the plain reader rejects must give a discarded value: empty input, a trailing comma,
    // text after the value, or an unclosed array.
    for (const char* text : {"", "not json", R"({"a":1,})", R"({"a":1} x)", "[1,2"}) {
        EXPECT_TRUE(parse_checked_json(text).value.is_discarded()) << text;
    }
}

TEST(CheckedJson, FindsTheFirstMemberGivenTwice) {
    struct Case {
        std::string text;
        std::vector<std::optional<std::string>> path;
        std::string reason;
        std::string value_kept;
    };
    const std::vector<Case> cases{
        {R"({"value":5,"value":"x"})", {"value"}, "duplicate field `value`", R"({"value":5})"},
        {R"({"args":{"entries":[{"node_id":"i=1","value":5,"value":{"a":[1]}}]}})",
         {"args", "entries", std::nullopt, "value"},
         "duplicate field `value`",
         R"({"args":{"entries":[{"node_id":"i=1","value":5}]}})"},
        {R"({"args":{"settings":{"connect_timeout_secs":1,"connect_timeout_secs":2},"x":{"y":1,"y":2}}})",
         {"args", "settings", "connect_timeout_secs"},
         "duplicate field `connect_timeout_secs`",
         R"({"args":{"settings":{"connect_timeout_secs":1},"x":{"y":1}}})"},
    };
    // Only the first duplicate becomes the fault, so in the third case the path points into
    // `settings`. The later duplicate under `x` is still reduced to its first value.
    for (const Case& c : cases) {
        const CheckedJson checked = parse_checked_json(c.text);
        ASSERT_TRUE(checked.fault) << c.text;
        EXPECT_EQ(checked.fault->path, c.path) << c.text;
        EXPECT_EQ(checked.fault->reason, c.reason) << c.text;
        EXPECT_EQ(to_json_text(checked.value), c.value_kept) << c.text;
    }
    // Equal names in different objects are not duplicates.
    EXPECT_FALSE(parse_checked_json(R"({"a":{"v":1},"b":{"v":1},"v":[{"v":1},{"v":2}]})").fault);
}

TEST(CheckedJson, RefusesNestingBeyondTheLimitWithoutRecursing) {
    // Exactly `max_json_depth` levels are accepted; the refusal starts one level deeper.
    const CheckedJson at_limit = parse_checked_json(nested_arrays(max_json_depth));
    EXPECT_FALSE(at_limit.fault);

    // 60,000 levels overflowed the stack of the plain reader's copies; here the value is cut off and noted.
    for (const std::size_t depth : {max_json_depth + 1, std::size_t{60000}}) {
        const std::string text = R"({"id":1,"args":{"value":)" + nested_arrays(depth) + R"(,"other":2}})";
        CheckedJson checked = parse_checked_json(text);
        ASSERT_TRUE(checked.fault) << depth;
        EXPECT_EQ(checked.fault->reason, "nested deeper than 512 levels");
        EXPECT_EQ(checked.fault->member_below("args"), "value");
        EXPECT_EQ(checked.value["id"], 1) << "the rest of the text is still read";
        EXPECT_EQ(checked.value["args"]["other"], 2);
        // The kept value must survive an ordinary copy and compare equal, even after 60,000 levels
        // of input.
        const Json copy = checked.value;
        EXPECT_EQ(copy, checked.value);
    }
}

TEST(CheckedJson, TellsWhichArgumentAFaultLiesIn) {
    struct Case {
        std::string text;
        std::optional<std::string> argument;
    };
    const std::vector<Case> cases{
        {R"({"args":{"a":1,"a":2}})", "a"},
        {R"({"args":{"a":{"b":1,"b":1}}})", "a"},
        {R"({"id":1,"id":2,"args":{}})", std::nullopt},
        {R"({"args":{},"args":{}})", std::nullopt},
        {R"({"other":{"a":1,"a":2}})", std::nullopt},
        {R"([{"args":{"a":1,"a":2}}])", std::nullopt},
    };
    // `member_below("args")` gives the member directly under a top-level "args" object that holds
    // the fault. It gives nullopt when the fault lies outside "args", when "args" itself is the
    // repeated name, or when "args" is not at the top level.
    for (const Case& c : cases) {
        const CheckedJson checked = parse_checked_json(c.text);
        ASSERT_TRUE(checked.fault) << c.text;
        EXPECT_EQ(checked.fault->member_below("args"), c.argument) << c.text;
    }
}

}  // namespace
}  // namespace qm::shell
