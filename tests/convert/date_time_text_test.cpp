// Date-time texts: RFC 3339 written in UTC, and read from the page.

#include "convert/date_time_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qm::convert {
namespace {

using opcua::DateTime;

// 2026-01-02T03:04:05Z
constexpr std::int64_t kSample = 134'117'966'450'000'000;
// A tick is 100 ns, as the .001 row for 10,000 ticks shows, so one day is 86,400 s times
// 10,000,000, which is 864,000,000,000 ticks.
constexpr std::int64_t kDayTicks = 864'000'000'000;
// This is 584,754 whole days before 1601-01-01. The product, about -5.05e17, fits easily in int64.
constexpr std::int64_t kYearZero = -584'754 * kDayTicks;  // 0000-01-01T00:00:00Z

// datetime_text writes UTC with a +00:00 suffix. The fraction is the shortest of 3, 6 or 9 digits
// that holds the ticks exactly: 5,000,000 ticks give .500, 10 ticks give .000001, and 1 tick gives
// .000000100. Whole seconds get no fraction. Years outside 0 to 9999 carry an explicit sign, and
// the year before 0 is written -0001.
TEST(DateTimeText, Table) {
    struct Case {
        std::int64_t ticks;
        const char* text;
    };
    const Case cases[] = {
        {0, "1601-01-01T00:00:00+00:00"},
        {DateTime::kUnixEpochTicks, "1970-01-01T00:00:00+00:00"},
        {kSample, "2026-01-02T03:04:05+00:00"},
        {kSample + 5'000'000, "2026-01-02T03:04:05.500+00:00"},
        {kSample + 10'000, "2026-01-02T03:04:05.001+00:00"},
        {kSample + 10, "2026-01-02T03:04:05.000001+00:00"},
        {kSample + 1, "2026-01-02T03:04:05.000000100+00:00"},
        {kSample + 1'234'567, "2026-01-02T03:04:05.123456700+00:00"},
        // before 1601 the ticks are negative; the fraction still counts forward within the second
        {-1, "1600-12-31T23:59:59.999999900+00:00"},
        {-10'000'000, "1600-12-31T23:59:59+00:00"},
        {kYearZero, "0000-01-01T00:00:00+00:00"},
        {kYearZero - kDayTicks, "-0001-12-31T00:00:00+00:00"},
        {2'650'467'744'000'000'000, "+10000-01-01T00:00:00+00:00"},
        {2'650'467'744'000'000'000 - 1, "9999-12-31T23:59:59.999999900+00:00"},
        {std::numeric_limits<std::int64_t>::max(), "+30828-09-14T02:48:05.477580700+00:00"},
        {std::numeric_limits<std::int64_t>::min(), "-27627-04-19T21:11:54.522419200+00:00"},
    };
    // The int64 extremes show that the whole tick range is written without overflow, with years
    // past 9999 in the signed five-digit form.
    for (const Case& c : cases) EXPECT_EQ(datetime_text(DateTime{c.ticks}), c.text) << c.ticks;
}

// The parser accepts lower-case t and z, a space instead of T, -00:00, U+2212 as an offset sign,
// and offsets up to 23:59. The offset is subtracted, so 04:04:05+01:00 is 03:04:05 UTC. Fractions
// of any length are cut to 100 ns, not rounded. Second 60 simply adds to the minute: 03:04:60 is
// 03:05:00, which is kSample plus 55 s.
TEST(DateTimeParse, AcceptedTexts) {
    struct Case {
        const char* text;
        std::int64_t ticks;
    };
    const Case cases[] = {
        {"2026-01-02T03:04:05Z", kSample},
        {"2026-01-02t03:04:05z", kSample},
        {"2026-01-02 03:04:05+00:00", kSample},
        {"2026-01-02T03:04:05-00:00", kSample},
        {"2026-01-02T04:04:05+01:00", kSample},
        {"2026-01-02T02:34:05\u221200:30", kSample},  // U+2212 MINUS SIGN
        {"2026-01-03T03:03:05+23:59", kSample},
        {"2026-01-02T03:04:05.5Z", kSample + 5'000'000},
        {"2026-01-02T03:04:05.123456789+01:00", kSample - 3600 * 10'000'000LL + 1'234'567},
        {"2026-01-02T03:04:05.0000001999999Z", kSample + 1},    // past 100 ns dropped, extra digits ignored
        {"2026-01-02T03:04:60Z", kSample + 55 * 10'000'000LL},  // leap second counts into the next minute
        {"2024-02-29T00:00:00Z", 133'536'384'000'000'000},
        {"1601-01-01T00:00:00Z", 0},
        {"0000-01-01T00:00:00Z", kYearZero},
        {"1600-12-31T23:59:59.9999999Z", -1},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_rfc3339(c.text);
        // ASSERT leaves the test at the first text that fails to parse, before value() is read for
        // it.
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value().ticks, c.ticks) << c.text;
    }
}

// The four detail texts fix which fault is reported when a text has several. Checks run in reading
// order: the date's range is tested before the T separator, and the fraction's digits before the
// hour's range.
TEST(DateTimeParse, RejectedTextsSayWhy) {
    constexpr const char* kEnd = "premature end of input";
    constexpr const char* kChars = "input contains invalid characters";
    constexpr const char* kRange = "input is out of range";
    constexpr const char* kTrailing = "trailing input";
    struct Case {
        const char* text;
        const char* detail;
    };
    const Case cases[] = {
        {"", kEnd},
        {"2026-01-02T03:04", kEnd},
        {"2026-01-02T03:04:05", kEnd},
        {"2026-01-02T03:04:05.5", kEnd},
        {" 2026-01-02T03:04:05Z", kChars},
        {"2026-01-02T03:04:05Z ", kTrailing},
        {"2026/01/02T03:04:05Z", kChars},
        {"26-01-02T03:04:05Z000", kChars},
        {"2026-02-30T00:00:00Z", kRange},
        {"2025-02-29T00:00:00Z", kRange},
        {"2026-13-01T00:00:00Z", kRange},
        {"2026-00-01T00:00:00Z", kRange},
        {"2026-02-30X00:00:00Z", kRange},  // the date is checked before the separator
        {"2026-01-02X03:04:05Z", kChars},
        {"2026-01-02T03-04-05Z", kChars},
        {"2026-01-02T24:00:00Z", kRange},
        {"2026-01-02T23:60:00Z", kRange},
        {"2026-01-02T23:59:61Z", kRange},
        {"2026-01-02T03:04:05.Z", kChars},
        {"2026-01-02T24:00:00.Z", kChars},  // the fraction is read before the time's range is tested
        {"2026-01-02T03:04:05+0100", kChars},
        {"2026-01-02T03:04:05+1", kEnd},
        {"2026-01-02T03:04:05+1x", kChars},
        {"2026-01-02T03:04:05+01", kEnd},
        {"2026-01-02T03:04:05+01:0", kEnd},
        {"2026-01-02T03:04:05+01:60", kRange},
        {"2026-01-02T03:04:05+01:6", kEnd},
        {"2026-01-02T03:04:05+01:x0", kChars},
        {"2026-01-02T03:04:05+01:6x", kChars},
        {"2026-01-02T03:04:05+24:00", kRange},
        {"2026-01-02T03:04:05+24:00x", kTrailing},
        {"2026-01-02T03:04:05UTC", kChars},
        {"2026-01-02T03:04:05Zx", kTrailing},
        {"2026-01-02T03:04:\xC3\xA9", kEnd},  // 19 bytes but 18 characters
    };
    // The text itself is streamed so the failing row can be found. The detail must match the
    // parser's wording exactly.
    for (const Case& c : cases) {
        const auto parsed = parse_rfc3339(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.detail) << c.text;
    }
}

// Every instant from year 0 to 9999 reads back from its text: a sweep with an odd step through the whole
// range, each instant also cut to whole microseconds and milliseconds for the shorter fractions.
TEST(DateTimeParse, RoundTripsItsOwnText) {
    // The Table test shows this many ticks is 10000-01-01T00:00:00Z, so the sweep ends at the last
    // instant with a four-digit year.
    constexpr std::int64_t kYear10000 = 2'650'467'744'000'000'000;
    // This gives about 20,011 steps across ten thousand years. OR-ing in 1 makes the step odd, so
    // the visited instants alternate between odd and even ticks and land on varied sub-second
    // parts, not one repeated fraction.
    const std::int64_t step = (kYear10000 - kYearZero) / 20'011 | 1;
    for (std::int64_t ticks = kYearZero; ticks < kYear10000; ticks += step) {
        // Cutting ticks % 10 and ticks % 10,000 gives whole microseconds and milliseconds, which
        // are written with 6 and 3 fraction digits. That way all three fraction lengths are read
        // back. For negative ticks the remainder is negative, so the cut moves toward zero, still
        // to a multiple of 10 or 10,000.
        for (const std::int64_t instant : {ticks, ticks - ticks % 10, ticks - ticks % 10'000}) {
            // The text is made by the writer under test, so any mismatch here means the writer and
            // reader disagree on that instant.
            const std::string text = datetime_text(DateTime{instant});
            const auto parsed = parse_rfc3339(text);
            ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
            ASSERT_EQ(parsed.value().ticks, instant) << text;
        }
    }
}

}  // namespace
}  // namespace qm::convert
