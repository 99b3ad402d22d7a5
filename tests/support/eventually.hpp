#pragma once
// Waits until a condition holds, for tests of background work. The limit is a generous bound against a hang,
// never a timed assertion: a test states what must happen, not how fast.
#include <chrono>
#include <thread>

namespace qm::testing {

// Whether `condition` held within `limit`; looks again every few milliseconds.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace qm::testing
