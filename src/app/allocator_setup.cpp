#include "app/allocator_setup.hpp"

#include <malloc.h>

namespace qm::app {
namespace {

// Blocks below this come from the heap; larger ones are mapped on their own.
constexpr int kMmapThreshold = 32 << 20;
// Free space at the top of a heap beyond this is returned to the system.
constexpr int kTrimThreshold = 64 << 20;

}  // namespace

void keep_large_blocks_for_reuse() {
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace qm::app
