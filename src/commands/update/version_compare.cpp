/*
 * Turns release tags and version texts into lists of numbers and compares them. A text is cut at
 * its first "-" into a core and a pre-release mark. The core is split at each "." and every piece
 * is trimmed of white space and read as a number, with 0 for anything unreadable. Comparison pads
 * the shorter list with zeros and uses the pre-release mark only to break a tie.
 */
#include "commands/update/version_compare.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace qm::commands {

namespace {

// The UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> white_space{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view trim_white_space(std::string_view text) {
    // Repeats until a full pass removes nothing, since removing one kind of space can uncover
    // another at either end.
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (const std::string_view space : white_space) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// An unsigned decimal number with at most one leading "+"; 0 for anything else, a value too large included.
std::uint64_t piece_number(std::string_view piece) {
    piece = trim_white_space(piece);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return 0;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char character : piece) {
        if (character < '0' || character > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(character - '0');
        // Stops before value * 10 + digit could pass 2^64 - 1, so a piece such as
        // 18446744073709551616 gives 0 instead of wrapping.
        if (value > (largest - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

struct CutVersion {
    std::string_view core;
    bool pre_release = false;
};

// Only the first "-" cuts, and only when something follows it.
CutVersion cut(std::string_view text) {
    const auto dash = text.find('-');
    // A trailing "-" with nothing after it does not mark a pre-release: "1.2-" keeps its dash in
    // the core, whose last piece "2-" then reads as 0.
    if (dash == std::string_view::npos || dash + 1 == text.size()) return {text, false};
    return {text.substr(0, dash), true};
}

}  // namespace

std::string version_of_tag(std::string_view tag) {
    const auto first_kept = tag.find_first_not_of('v');
    return std::string(first_kept == std::string_view::npos ? std::string_view() : tag.substr(first_kept));
}

std::vector<std::uint64_t> parse_version(std::string_view core) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t start = 0;;) {
        const auto dot = core.find('.', start);
        // Empty pieces are kept, so "1..3" gives [1, 0, 3] and an empty core gives [0].
        numbers.push_back(piece_number(core.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos) return numbers;
        start = dot + 1;
    }
}

bool is_newer_version(std::string_view latest, std::string_view current) {
    const CutVersion latest_cut = cut(latest);
    const CutVersion current_cut = cut(current);
    std::vector<std::uint64_t> latest_numbers = parse_version(latest_cut.core);
    std::vector<std::uint64_t> current_numbers = parse_version(current_cut.core);
    const std::size_t length = std::max(latest_numbers.size(), current_numbers.size());
    latest_numbers.resize(length, 0);
    current_numbers.resize(length, 0);
    // Padding makes "1.2" equal to "1.2.0"; the vectors then compare element by element, so 1.10
    // is newer than 1.9.5 ([1, 10, 0] against [1, 9, 5]).
    if (latest_numbers != current_numbers) return latest_numbers > current_numbers;
    // On equal numbers "1.2" is newer than "1.2.0-rc", but neither of two releases, nor of two
    // pre-releases, is newer than the other, whatever follows the dash.
    return !latest_cut.pre_release && current_cut.pre_release;
}

}  // namespace qm::commands
