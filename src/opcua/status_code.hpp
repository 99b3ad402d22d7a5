#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string_view>

namespace qm::opcua {

// An OPC UA status code: severity and sub-code in the upper 16 bits, info bits in the lower 16.
struct StatusCode {
    std::uint32_t value = 0;

    constexpr StatusCode() = default;
    constexpr StatusCode(std::uint32_t v) : value(v) {}

    constexpr bool is_good() const { return (value >> 30) == 0; }
    constexpr bool is_uncertain() const { return (value >> 30) == 1; }
    constexpr bool is_bad() const { return (value >> 30) >= 2; }
    // The code without its info bits, as the status code table lists it.
    constexpr std::uint32_t code() const { return value & 0xFFFF0000u; }

    auto operator<=>(const StatusCode&) const = default;
};

struct StatusCodeInfo {
    std::uint32_t value;
    std::string_view name;
    std::string_view description;
};

// Every standard status code, sorted by value (generated).
std::span<const StatusCodeInfo> status_code_table();

// The table row for the code with its info bits masked off, or nullptr when it is not a standard code.
const StatusCodeInfo* find_status_code(StatusCode status);

// The symbolic name ("BadTimeout"), info bits ignored; "Invalid" when the code is not in the table.
std::string_view status_name(StatusCode status);

}  // namespace qm::opcua
