/*
 * Checks that the project's own JSON writing gives exactly the bytes of to_json_text:
 * append_json_text for a finished value, and JsonWriter for a reply built call by call. Both tests
 * write after text that is already in the string, so the writers must only append to it. Matching
 * to_json_text byte for byte means that whatever it does with NaN, invalid UTF-8, escapes or
 * binary values, the writers do the same.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/json_text_writer.hpp"
#include "base/json_writer.hpp"

namespace qm::app {
namespace {

// Every kind of value, and every text the quick copy must hand on: the writer's bytes are to_json_text's.
TEST(JsonTextWriter, WritesTheSameBytesAsTheLibrary) {
    // Covers the edges of each kind: 64-bit extremes, negative zero, NaN, quotes, backslashes,
    // control bytes, non-ASCII text, invalid or cut UTF-8 at the start, middle and end, keys that
    // need escaping, and a binary value.
    const Json values[] = {
        Json(),
        Json(true),
        Json(false),
        Json(0),
        Json(std::numeric_limits<std::int64_t>::min()),
        Json(std::numeric_limits<std::int64_t>::max()),
        Json(std::numeric_limits<std::uint64_t>::max()),
        Json(1.0),
        Json(-0.0),
        Json(0.1),
        Json(1e300),
        Json(std::numeric_limits<double>::quiet_NaN()),
        Json(""),
        Json("ns=2;s=Big.0001"),
        Json("a \"quoted\" text"),
        Json("C:\\back\\slash"),
        Json("line\nbreak"),
        Json("\x1f"),
        Json(std::string("\x01\x7f\t", 3)),
        Json("Grüße, 温度"),
        Json(std::string("bad \xff\xfe utf-8 \xc3")),
        Json("\""),
        Json("ends in a quote\""),
        Json("a long plain run before a control byte\x02 and plain after \\ twice"),
        Json("plain then \xc3\xa9 then plain"),
        Json(std::string("plain then a cut \xe2\x82")),
        Json(std::string("\xff first")),
        Json::array(),
        Json::object(),
        Json::array({1, "two", Json::array({3.5, nullptr}), Json::object({{"k", false}})}),
        Json::object({{"z", 1}, {"a", Json::array()}, {"k\"ey", "v"}, {"ключ", Json::object()},
                      {"bad \xff key", 1}, {"tab\tkey", 2}}),
        Json::binary({1, 2, 3}),
    };
    for (const Json& value : values) {
        // The leading text must survive, so append_json_text only adds to the string and never
        // replaces it.
        std::string out = "prefix";
        append_json_text(out, value);
        EXPECT_EQ(out, "prefix" + to_json_text(value));
    }
}

// A reply written call by call, with no tree: nesting, commas, escaped keys, 64-bit integers, non-finite numbers,
// written text and a tree inside give the tree's bytes.
TEST(JsonTextWriter, CallByCallGivesTheTreesBytes) {
    // The calls below mirror this tree; number() given nan or -infinity must write what the tree
    // holds in those places, which is null.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The five numbers passed to number() are 0.1, -0.0, 1e300, nan and -infinity; the tree holds
    // 0.1, -0.0, 1e300, null and null in the same places.
    const Json tree = Json::object({
        {"rows", Json::array({Json::object({{"k\"ey\n", "bad \xff"}, {"n", -1}}), Json::array(), Json::object(),
                              Json::array({Json::array({1})})})},
        {"numbers", Json::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
                                 0.1, -0.0, 1e300, nullptr, nullptr})},
        {"flags", Json::array({true, false, nullptr})},
        {"given", Json::array({1, "two"})},
        {"inner", Json::object({{"温度", Json::array({2.5})}})},
    });
    // The writer starts inside an answer envelope that is already open, so it must append after it
    // and not reset the string.
    std::string out = "{\"id\":7,\"ok\":";
    JsonWriter json(out);
    json.begin_object();
    json.key("rows");
    json.begin_array();
    json.begin_object();
    json.key("k\"ey\n");
    json.text("bad \xff");
    json.key("n");
    json.integer(std::int64_t{-1});
    json.end_object();
    json.begin_array();
    json.end_array();
    json.begin_object();
    json.end_object();
    json.begin_array();
    json.begin_array();
    // An unsigned 1 must be written just as the tree's plain integer 1 is.
    json.integer(std::uint64_t{1});
    json.end_array();
    json.end_array();
    json.end_array();
    json.key("numbers");
    json.begin_array();
    json.integer(std::numeric_limits<std::int64_t>::min());
    json.integer(std::numeric_limits<std::uint64_t>::max());
    for (const double number : {0.1, -0.0, 1e300, nan, -infinity}) json.number(number);
    json.end_array();
    json.key("flags");
    json.begin_array();
    json.boolean(true);
    json.boolean(false);
    json.null();
    json.end_array();
    json.key("given");
    // raw copies text that is already JSON unchanged, and it still has to place the comma and key
    // around it correctly.
    json.raw("[1,\"two\"]");
    json.key("inner");
    // A tree written inside a call-by-call reply must come out as the same bytes as the rest of
    // the tree.
    json.value(tree["inner"]);
    json.end_object();
    // The envelope is closed by hand after end_object, as the opening brace was written before the
    // writer started.
    out += '}';
    EXPECT_EQ(out, "{\"id\":7,\"ok\":" + to_json_text(tree) + "}");
}

}  // namespace
}  // namespace qm::app
