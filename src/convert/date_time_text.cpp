/*
 * Formats OPC UA date-times, counted in 100 ns ticks from 1601-01-01 UTC, as RFC 3339 text, and
 * parses such text back. Formatting uses floor division to split the ticks into days, second of
 * day and leftover ticks. It then moves the day count to the 1970 base and turns it into a
 * calendar date. Parsing first decodes the UTF-8 input into code points held by a Cursor. It then
 * checks fixed positions for the date and time, reads an optional fraction and a zone, and
 * rebuilds the ticks with days_from_civil. Every failure carries one of four fixed detail texts.
 */
#include "convert/date_time_text.hpp"

#include "convert/civil_date.hpp"
#include "convert/utf8.hpp"

#include <vector>

namespace qm::convert {
namespace {

constexpr std::int64_t kTicksPerSecond = opcua::DateTime::kTicksPerSecond;
constexpr std::int64_t kSecondsPerDay = 86'400;

constexpr std::string_view kPrematureEnd = "premature end of input";
constexpr std::string_view kInvalidCharacters = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTrailingInput = "trailing input";

Result<opcua::DateTime> fail(std::string_view detail) { return Result<opcua::DateTime>::failure(std::string(detail)); }

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Reads the text character by character; every position is a character position, not a byte offset.
class Cursor {
public:
    // Decodes the whole text up front so that positions count characters. A multi-byte character
    // such as U+2212 takes a single position.
    explicit Cursor(std::string_view text) {
        for (const CodePoint& c : decode_utf8(text)) chars_.push_back(c.value);
    }

    // Callers keep indexes inside size(). parse_rfc3339 checks for 19 characters before its
    // fixed-position reads and checks left() before each peek.
    std::size_t left() const { return chars_.size() - at_; }
    char32_t peek(std::size_t ahead = 0) const { return chars_[at_ + ahead]; }
    void skip(std::size_t count = 1) { at_ += count; }
    std::size_t size() const { return chars_.size(); }
    char32_t at(std::size_t index) const { return chars_[index]; }

    // Whether the characters at `from` follow the pattern, '9' standing for any ASCII digit.
    bool matches(std::size_t from, std::string_view pattern) const {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char32_t c = chars_[from + i];
            if (pattern[i] == '9' ? !is_digit(c) : c != static_cast<char32_t>(pattern[i])) return false;
        }
        return true;
    }
    // Expects only digits, as already confirmed by matches. "2026" at 0 with 4 digits gives 2026.
    unsigned number(std::size_t from, std::size_t digit_count) const {
        unsigned value = 0;
        for (std::size_t i = 0; i < digit_count; ++i)
            value = value * 10 + static_cast<unsigned>(chars_[from + i] - '0');
        return value;
    }

private:
    std::vector<char32_t> chars_;
    std::size_t at_ = 0;
};

// Appends a number that is not negative in at least `width` digits, zero-padded.
void append_digits(std::string& out, long long value, std::size_t width) {
    // Twenty places hold any non-negative long long, since its largest value has 19 digits. Digits
    // are stored lowest first and written back in reverse.
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (count < width) out.append(width - count, '0');
    while (count > 0) out += digits[--count];
}

}  // namespace

std::string datetime_text(opcua::DateTime value) {
    std::string out;
    out.reserve(40);
    append_datetime_text(out, value);
    return out;
}

void append_datetime_text(std::string& out, opcua::DateTime value) {
    // Floor division keeps ticks before 1601 correct. Ticks -1 give second -1, and the remainder
    // below becomes kTicksPerSecond - 1.
    const std::int64_t seconds = floor_div(value.ticks, kTicksPerSecond);
    // Remainder taken directly: seconds * kTicksPerSecond overflows for the smallest ticks.
    std::int64_t sub_second_ticks = value.ticks % kTicksPerSecond;
    if (sub_second_ticks < 0) sub_second_ticks += kTicksPerSecond;
    const std::int64_t days = floor_div(seconds, kSecondsPerDay);
    // Floor division also keeps second_of_day within 0 to 86399, so the hour below is 0 to 23.
    const std::int64_t second_of_day = seconds - days * kSecondsPerDay;
    // The day count runs from 1601. Adding the negative kOpcUaEpochDays moves it to the 1970 base
    // that civil_from_days expects.
    const CivilDate date = civil_from_days(days + kOpcUaEpochDays);

    // Written digit by digit: values and events carry a timestamp each, and a formatted print costs more.
    if (date.year < 0) {
        out += '-';
    } else if (date.year > 9999) {
        out += '+';
    }
    // Only the magnitude is written here, because the sign was written above.
    append_digits(out, date.year < 0 ? -date.year : date.year, 4);
    out += '-';
    append_digits(out, date.month, 2);
    out += '-';
    append_digits(out, date.day, 2);
    out += 'T';
    append_digits(out, second_of_day / 3600, 2);
    out += ':';
    append_digits(out, second_of_day / 60 % 60, 2);
    out += ':';
    append_digits(out, second_of_day % 60, 2);

    // Example: 1230000 ticks are 123000000 ns and give ".123". Five ticks are 500 ns and give
    // ".000000500".
    const long long nanoseconds = sub_second_ticks * 100;
    if (nanoseconds != 0) {
        out += '.';
        if (nanoseconds % 1'000'000 == 0) {
            append_digits(out, nanoseconds / 1'000'000, 3);
        } else if (nanoseconds % 1'000 == 0) {
            append_digits(out, nanoseconds / 1'000, 6);
        } else {
            append_digits(out, nanoseconds, 9);
        }
    }
    out += "+00:00";
}

Result<opcua::DateTime> parse_rfc3339(std::string_view text) {
    Cursor in(text);
    // YYYY-MM-DDTHH:MM:SS takes 19 characters, and every read up to the separator and seconds
    // depends on this length.
    if (in.size() < 19) return fail(kPrematureEnd);

    // The year is exactly four digits with no sign, so only years 0 to 9999 can be read.
    if (!in.matches(0, "9999-99-99")) return fail(kInvalidCharacters);
    const unsigned year = in.number(0, 4);
    const unsigned month = in.number(5, 2);
    const unsigned day = in.number(8, 2);
    // The day is checked against the real month length: 2023-02-29 is out of range and 2024-02-29
    // is not.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return fail(kOutOfRange);

    const char32_t separator = in.at(10);
    if (separator != 'T' && separator != 't' && separator != ' ') return fail(kInvalidCharacters);
    if (!in.matches(11, "99:99:99")) return fail(kInvalidCharacters);
    const unsigned hour = in.number(11, 2);
    const unsigned minute = in.number(14, 2);
    const unsigned second = in.number(17, 2);
    in.skip(19);

    std::int64_t nanoseconds = 0;
    if (in.left() > 0 && in.peek() == '.') {
        in.skip();
        if (in.left() == 0 || !is_digit(in.peek())) return fail(kInvalidCharacters);
        // The first fraction digit is worth 100 ms, so ".5" gives 500000000 ns.
        std::int64_t scale = 100'000'000;
        for (; in.left() > 0 && is_digit(in.peek()); in.skip()) {
            nanoseconds += scale * (in.peek() - '0');
            scale /= 10;  // digits past the ninth add nothing
        }
    }

    // The range check runs after the fraction, so a malformed fraction is reported before a bad
    // hour. Second 60 passes.
    if (hour > 23 || minute > 59 || second > 60) return fail(kOutOfRange);

    if (in.left() == 0) return fail(kPrematureEnd);
    std::int64_t offset_minutes = 0;
    const char32_t zone = in.peek();
    in.skip();
    if (zone == 'Z' || zone == 'z') {
        offset_minutes = 0;
    } else if (zone == '+' || zone == '-' || zone == U'\u2212') {
        if (in.left() < 2) return fail(kPrematureEnd);
        if (!is_digit(in.peek()) || !is_digit(in.peek(1))) return fail(kInvalidCharacters);
        // Any two digits are taken here. Hours of 24 or more are caught by the check on the full
        // offset.
        const std::int64_t hours = (in.peek() - '0') * 10 + (in.peek(1) - '0');
        in.skip(2);
        if (in.left() == 0) return fail(kPrematureEnd);
        if (in.peek() != ':') return fail(kInvalidCharacters);
        in.skip();
        if (in.left() < 2) return fail(kPrematureEnd);
        const char32_t tens = in.peek();
        const char32_t units = in.peek(1);
        // Minutes 60 to 99 are well formed but out of range. Any other malformed minutes count as
        // invalid characters.
        if (tens >= '6' && tens <= '9' && is_digit(units)) return fail(kOutOfRange);
        if (!(tens >= '0' && tens <= '5' && is_digit(units))) return fail(kInvalidCharacters);
        in.skip(2);
        // Example: +05:30 gives 5 * 60 + 30 = 330 minutes.
        offset_minutes = hours * 60 + (tens - '0') * 10 + (units - '0');
        if (zone != '+') offset_minutes = -offset_minutes;
    } else {
        return fail(kInvalidCharacters);
    }

    if (in.left() > 0) return fail(kTrailingInput);
    // Example: +24:00 gives 1440 minutes and fails, while +23:59 passes.
    if (offset_minutes <= -24 * 60 || offset_minutes >= 24 * 60) return fail(kOutOfRange);

    // Second 60 simply counts on into the next minute: OPC UA date-times have no leap seconds.
    const std::int64_t days = days_from_civil(year, month, day) - kOpcUaEpochDays;
    // Subtracting the offset turns local time into UTC: 10:00+02:00 becomes 08:00.
    const std::int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    return Result<opcua::DateTime>::success(opcua::DateTime{seconds * kTicksPerSecond + nanoseconds / 100});
}

}  // namespace qm::convert
