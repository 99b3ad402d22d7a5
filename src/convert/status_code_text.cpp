#include "convert/status_code_text.hpp"

namespace qm::convert {

std::string status_code_text(opcua::StatusCode status) {
    const std::uint32_t v = status.value;
    if (v == 0) return "Good";
    std::string text(opcua::status_name(status));

    // Flags in the order they are shown; the info-type bits 10-11 are not shown, and the limit and
    // historian bits are shown whatever the info type says.
    if (v & (1u << 15)) text += ", StructureChanged";
    if (v & (1u << 14)) text += ", SemanticsChanged";
    static constexpr const char* kLimits[] = {nullptr, ", Low", ", High", ", Constant"};
    if (const auto limit = (v >> 8) & 3u; limit != 0) text += kLimits[limit];
    if (v & (1u << 7)) text += ", Overflow";
    if (v & (1u << 4)) text += ", MultiValue";
    if (v & (1u << 3)) text += ", ExtraData";
    if (v & (1u << 2)) text += ", Partial";
    static constexpr const char* kHistorian[] = {nullptr, ", Calculated", ", Interpolated", ", Undefined"};
    if (const auto historian = v & 3u; historian != 0) text += kHistorian[historian];
    return text;
}

}  // namespace qm::convert
