#pragma once
// The exact size of one built-in value in a body, measured with the stack's own decoder.
#include <cstdint>
#include <optional>

#include "commands/decode/structure_body_decoding.hpp"

namespace qm::commands {

// The bytes the value of built-in type `type_id` (1..25) at the position takes; nullopt when it does not decode
// there (short, malformed, past the decoder's limits) or the type is not built in.
std::optional<std::uint64_t> builtin_wire_size(BodyBytes body, std::uint64_t position, std::uint32_t type_id);

}  // namespace qm::commands
