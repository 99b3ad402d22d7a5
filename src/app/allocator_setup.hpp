#pragma once
// How the C allocator treats large blocks in this process.

namespace qm::app {

// Keeps freed large blocks (up to 32 MiB) in the heap for reuse instead of handing them back to the system at
// once. A browse of thousands of references or a long reply builds buffers of a few MiB per request; without this
// each one is mapped, page-faulted in and unmapped again, which tripled the CPU time of such a command. Call first
// thing in main, before other threads start.
void keep_large_blocks_for_reuse();

}  // namespace qm::app
