/*
 * Converts between a calendar date and a signed count of days since 1970-01-01, both ways, by
 * splitting time into 400-year eras of 146097 days. Each year is counted from 1 March, so a leap
 * day is always the last day of its year. floor_div keeps the arithmetic right for dates before
 * year 0.
 */
#pragma once
// Proleptic Gregorian calendar arithmetic on day counts (days since 1970-01-01), for any 64-bit range.

#include <cstdint>

namespace qm::convert {

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// Rounds toward negative infinity. floor_div(-1, 400) gives -1 where plain division gives 0, so
// year -1 falls in era -1.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    // Days before the month within the March-based year. For January, month index 10 gives (1530 +
    // 2) / 5 = 306.
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // This shift makes 1970-01-01 zero: year 1969 is in era 4 with day of era 135080, and 4 *
    // 146097 + 135080 = 719468.
    return era * 146097 + day_of_era - 719468;
}

constexpr CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    // Takes out the leap days counted so far, so that a plain division by 365 gives the year
    // within the era.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

constexpr bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 back to 1601-01-01, the epoch of OPC UA date-times.
inline constexpr std::int64_t kOpcUaEpochDays = days_from_civil(1601, 1, 1);
static_assert(kOpcUaEpochDays == -134774);

}  // namespace qm::convert
