#include <gtest/gtest.h>

#include <limits>

#include "app/json_text_writer.hpp"

namespace qm::app {
namespace {

// Every kind of value, and every text the quick copy must hand on: the writer's bytes are to_json_text's.
TEST(JsonTextWriter, WritesTheSameBytesAsTheLibrary) {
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
        Json::array(),
        Json::object(),
        Json::array({1, "two", Json::array({3.5, nullptr}), Json::object({{"k", false}})}),
        Json::object({{"z", 1}, {"a", Json::array()}, {"k\"ey", "v"}, {"ключ", Json::object()}}),
        Json::binary({1, 2, 3}),
    };
    for (const Json& value : values) {
        std::string out = "prefix";
        append_json_text(out, value);
        EXPECT_EQ(out, "prefix" + to_json_text(value));
    }
}

}  // namespace
}  // namespace qm::app
