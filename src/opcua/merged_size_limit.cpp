#include "opcua/merged_size_limit.hpp"

#include <algorithm>

namespace qm::opcua {

std::size_t MergedSizeLimit::cap(std::size_t otherwise) const {
    if (!smallest_refused_) return otherwise;
    const std::size_t learned =
        largest_answered_below_ > 0 ? largest_answered_below_ : std::max<std::size_t>(1, *smallest_refused_ / 2);
    return std::min(otherwise, learned);
}

void MergedSizeLimit::answered(std::size_t items) {
    if (!smallest_refused_ || items < *smallest_refused_)
        largest_answered_below_ = std::max(largest_answered_below_, items);
}

void MergedSizeLimit::refused(std::size_t items) {
    if (smallest_refused_ && *smallest_refused_ <= items) return;
    smallest_refused_ = items;
    // What was answered before may have been lighter items: only sizes below the refused one still count.
    if (largest_answered_below_ >= items) largest_answered_below_ = 0;
}

}  // namespace qm::opcua
