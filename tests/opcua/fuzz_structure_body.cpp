// Structure body fuzz target: the first byte gives the number of fields (up to 15), the next bytes their types
// (a byte below 0xF0 is that namespace-0 identifier, 0xF0 and above a namespace-2 type, 0xEF a string
// identifier), the rest is the body. The decoder must answer one field per type, with JSON that can be written,
// and never allocate beyond what the body's size allows (libFuzzer's malloc limit catches that).

#include "commands/decode/structure_body_decoding.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qm::commands::ComponentField;
    if (size == 0) return 0;
    const std::size_t count = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    std::vector<ComponentField> fields;
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint8_t type = data[1 + index];
        if (type == 0xEF) {
            fields.push_back({"f", qm::opcua::NodeId(2, std::string("Motor"))});
        } else if (type >= 0xF0) {
            fields.push_back({"f", qm::opcua::NodeId(2, type)});
        } else {
            fields.push_back({"f", qm::opcua::NodeId(0, type)});
        }
    }
    const std::span<const std::uint8_t> body(data + 1 + count, size - 1 - count);
    const auto decoded = qm::commands::decode_structure_body(body, fields);
    if (decoded.size() != fields.size()) std::abort();
    for (const auto& field : decoded) (void)qm::to_json_text(field.value);
    return 0;
}
