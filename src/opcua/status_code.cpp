/*
 * Looks up standard status codes in the generated table by binary search on the code with its info
 * bits masked off, and gives their symbolic names.
 */
#include "opcua/status_code.hpp"

#include <algorithm>

namespace qm::opcua {

const StatusCodeInfo* find_status_code(StatusCode status) {
    const auto table = status_code_table();
    const std::uint32_t key = status.code();
    // Finds the first row not below the key; the check below then needs an exact match.
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const StatusCodeInfo& row, std::uint32_t k) { return row.value < k; });
    return it != table.end() && it->value == key ? &*it : nullptr;
}

std::string_view status_name(StatusCode status) {
    const StatusCodeInfo* info = find_status_code(status);
    return info ? info->name : std::string_view{"Invalid"};
}

}  // namespace qm::opcua
