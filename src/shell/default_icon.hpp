#pragma once
// The program's 32 x 32 window icon, drawn in code: a quill-green rounded tile with a light ring.
#include <cstdint>
#include <vector>

namespace qm::shell {
// 4,096 bytes of RGBA, rows top to bottom.
std::vector<std::uint8_t> draw_default_icon();
}  // namespace qm::shell
