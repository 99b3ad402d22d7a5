#pragma once
// Lenient comparison of version texts typed by hand on the release server: every text yields a list of numbers,
// anything that is not a number counts as 0, and nothing fails.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::commands {

// A release tag as a version text: every leading lower-case "v" removed ("vv1.0" gives "1.0"; "V1.0" stays).
std::string version_of_tag(std::string_view tag);

// One number per "."-separated piece of the core, empty pieces kept; a piece that is not an unsigned decimal
// number up to 2^64 - 1 (white space at both ends and one leading "+" allowed) counts as 0. Never empty.
std::vector<std::uint64_t> parse_version(std::string_view core);

// True when `latest` is newer than `current`: the numbers decide first (the shorter list padded with zeros);
// on equal numbers a release is newer than a pre-release (a text with something after its first "-").
bool is_newer_version(std::string_view latest, std::string_view current);

}  // namespace qm::commands
