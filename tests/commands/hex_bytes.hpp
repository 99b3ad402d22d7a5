#pragma once
// Byte fixtures written as hex text; blanks between digits are ignored.
#include <cstdint>
#include <string>
#include <vector>

namespace qm::commands::testing {

inline std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (const char c : hex)
        if (c != ' ') digits.push_back(c);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace qm::commands::testing
