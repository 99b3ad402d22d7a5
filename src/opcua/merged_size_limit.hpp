#pragma once

// How many items a session may put in one combined request of a service (see call_batcher.hpp) after a server closed
// the channel over a combined request's size. Such a refusal costs a reconnect, so the session merges no more than
// the largest combined request of that service answered since, rather than finding the size again at every burst.

#include <cstddef>
#include <optional>

namespace qm::opcua {

class MergedSizeLimit {
public:
    // The most items a combined request may carry, given the cap that holds otherwise. Before any refusal, that cap;
    // after one, the largest combined request answered below the refused size, or half the refused size while none
    // was answered yet (the split of the refused request tries that first). Never below one.
    std::size_t cap(std::size_t otherwise) const;

    // A combined request of `items` items was answered.
    void answered(std::size_t items);
    // The server closed the channel over a combined request of `items` items.
    void refused(std::size_t items);

private:
    std::optional<std::size_t> smallest_refused_;
    std::size_t largest_answered_below_ = 0;  // of the combined requests answered below the smallest refused size
};

}  // namespace qm::opcua
