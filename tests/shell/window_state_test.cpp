/*
 * Checks window state storage and monitor clamping. parse_window_states reads a map from window
 * label to its stored geometry and flags; serialise_window_states writes it back byte for byte. A
 * broken or oversized document gives an empty map, while an entry with a missing, ill-typed or
 * out-of-range member is dropped alone. clamp_to_monitors keeps a stored rectangle at least the
 * minimum size and, when monitors are given, moves and shrinks it onto the monitor it overlaps
 * most.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "shell/window_state.hpp"

namespace qm::shell {

// Lets googletest print a Rect in failure messages; it sits in Rect's namespace so
// argument-dependent lookup finds it.
void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "{" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "}";
}

namespace {

constexpr const char* stored_file = R"({
  "main": {
    "width": 1240,
    "height": 820,
    "x": 100,
    "y": -20,
    "prev_x": 100,
    "prev_y": -20,
    "maximized": true,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})";

// Parsing and then serialising must give the identical text, including member order and
// indentation.
TEST(WindowStateFile, RoundTripKeepsMemberOrderAndIndentation) {
    const auto states = parse_window_states(stored_file);
    ASSERT_EQ(states.size(), 1u);
    const auto& main = states.at("main");
    EXPECT_EQ(main.width, 1240u);
    EXPECT_EQ(main.y, -20);
    EXPECT_TRUE(main.maximized);
    EXPECT_EQ(serialise_window_states(states), stored_file);
}

TEST(WindowStateFile, BrokenDocumentsCountAsAbsent) {
    for (const char* text :
         {"", "{", "null", "[]", "42", "\"main\"", "{\"main\": 1}", "{\"main\": []}", "{\"main\": {}}", "\xff\xfe{}"}) {
        EXPECT_TRUE(parse_window_states(text).empty()) << text;
    }
    // A document one byte over max_window_state_file_size is refused even when it is only
    // whitespace.
    EXPECT_TRUE(parse_window_states(std::string(max_window_state_file_size + 1, ' ')).empty());
    // Deep nesting is refused without exhausting the stack.
    EXPECT_TRUE(parse_window_states(std::string(60000, '[')).empty());
}

TEST(WindowStateFile, IllTypedEntriesAreLeftOut) {
    // Builds a document with one member of "main" replaced or removed. An unchanged copy is added
    // under "other" to check that only the bad entry is dropped.
    const auto with = [](const char* member, const char* value) {
        auto document = Json::parse(stored_file);
        if (value == nullptr) {
            document["main"].erase(member);
        } else {
            document["main"][member] = Json::parse(value);
        }
        // The copy comes from a fresh parse, so it never carries the change made to "main".
        document["other"] = Json::parse(stored_file)["main"];
        return document.dump();
    };
    const struct {
        const char* member;
        const char* value;  // nullptr removes the member
    } cases[] = {
        {"width", "-1"},          {"width", "0"},          {"height", "4294967296"}, {"width", "\"1240\""},
        {"width", "1240.5"},      {"x", "2147483648"},     {"y", "-2147483649"},     {"prev_x", "null"},
        {"maximized", "1"},       {"visible", "\"true\""}, {"fullscreen", nullptr},  {"width", nullptr},
        {"decorated", "[false]"},
    };
    for (const auto& c : cases) {
        const auto states = parse_window_states(with(c.member, c.value));
        EXPECT_EQ(states.count("main"), 0u) << c.member << " = " << (c.value ? c.value : "(missing)");
        EXPECT_EQ(states.count("other"), 1u) << "a bad entry must not spoil the others";
    }
}

TEST(WindowStateFile, ExtremeButValidValuesParse) {
    auto document = Json::parse(stored_file);
    // The largest unsigned 32-bit width and the smallest signed 32-bit x are still accepted.
    document["main"]["width"] = 4294967295u;
    document["main"]["x"] = -2147483648LL;
    const auto states = parse_window_states(document.dump());
    ASSERT_EQ(states.count("main"), 1u);
    EXPECT_EQ(states.at("main").width, 4294967295u);
    EXPECT_EQ(states.at("main").x, -2147483648LL);
}

TEST(ClampToMonitors, KeepsWindowsOnScreen) {
    const std::vector<Rect> one{{0, 0, 1920, 1050}};
    const std::vector<Rect> two{{0, 0, 1920, 1050}, {1920, 200, 1280, 1000}};
    // Worked numbers for one monitor: a far-off window is centred at ((1920 - 1240) / 2, (1050 -
    // 820) / 2) = (340, 115). Past the right edge, x becomes 1920 - 1240 = 680.
    const struct {
        const char* name;
        Rect stored;
        std::vector<Rect> monitors;
        Rect expected;
    } cases[] = {
        {"inside stays", {100, 100, 1240, 820}, one, {100, 100, 1240, 820}},
        {"far off screen is centred", {-5000, 9000, 1240, 820}, one, {340, 115, 1240, 820}},
        {"partly off the right edge moves in", {1500, 100, 1240, 820}, one, {680, 100, 1240, 820}},
        {"partly above moves down", {100, -300, 1240, 820}, one, {100, 0, 1240, 820}},
        {"larger than the monitor shrinks", {-50, -50, 5000, 4000}, one, {0, 0, 1920, 1050}},
        {"too small grows to the minimum", {10, 10, 200, 100}, one, {10, 10, 940, 600}},
        {"second monitor keeps it", {1950, 300, 1240, 820}, two, {1950, 300, 1240, 820}},
        {"straddling goes to the larger share", {1800, 300, 1240, 820}, two, {1920, 300, 1240, 820}},
        {"partly below the second monitor", {1950, 1000, 1240, 820}, two, {1950, 380, 1240, 820}},
        {"partly right of the second monitor", {2500, 300, 1240, 820}, two, {1960, 300, 1240, 820}},
        {"beside all monitors centres on the first", {3300, 0, 1240, 820}, two, {340, 115, 1240, 820}},
        {"monitor smaller than the minimum", {50, 50, 1240, 820}, {{0, 0, 800, 500}}, {0, 0, 940, 600}},
        {"no monitors: minimum only", {-9999, -9999, 10, 10}, {}, {-9999, -9999, 940, 600}},
    };
    for (const auto& c : cases) {
        // Two monitors: at x 1800 the window overlaps the first by 120 and the second by 1120, so
        // it moves to the second at x 1920. The second's bottom is 1200, so y becomes 1200 - 820 =
        // 380. Its right edge is 3200, so x becomes 3200 - 1240 = 1960. With no monitors, only the
        // minimum size is applied.
        EXPECT_EQ(clamp_to_monitors(c.stored, c.monitors, 940, 600), c.expected) << c.name;
    }
}

TEST(ClampToMonitors, HugeValuesDoNotOverflow) {
    const std::vector<Rect> one{{0, 0, 1920, 1050}};
    // x + width would exceed the int range here; the result must still be the monitor's rectangle.
    const Rect placed = clamp_to_monitors({2147483000, 2147483000, 1 << 20, 1 << 20}, one, 940, 600);
    EXPECT_EQ(placed, (Rect{0, 0, 1920, 1050}));
}

}  // namespace
}  // namespace qm::shell
