/*
 * Records names by appending each to text_ and its end to ends_. While fewer than few names are
 * held, insert compares them one by one; when the count reaches few, grow builds a linear-probing
 * table of hash and index + 1 slots, which insert uses from then on.
 */
#include "base/member_names.hpp"

#include <functional>
#include <limits>
#include <stdexcept>

namespace qm {
namespace {

std::uint32_t hash_of(std::string_view name) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name)); }

}  // namespace

std::string_view MemberNames::name(std::size_t index) const {
    // Name i spans ends_[i-1] to ends_[i]: for "a" and "bc", text_ is "abc", ends_ is {1, 3}, and
    // name(1) is bytes 1 to 3.
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
}

void MemberNames::add(std::string_view name) {
    text_.append(name);
    ends_.push_back(text_.size());
}

bool MemberNames::insert(std::string_view candidate) {
    if (ends_.size() < few) {
        for (std::size_t index = 0; index < ends_.size(); ++index) {
            if (name(index) == candidate) return false;
        }
        add(candidate);
        if (ends_.size() == few) grow();
        return true;
    }
    if (ends_.size() == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many members");
    // Growing before a fill past half keeps an empty slot: 64 slots with 32 names grow to 128
    // before the 33rd is placed.
    if (2 * (ends_.size() + 1) > slots_.size()) grow();
    const std::uint32_t hash = hash_of(candidate);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        // An empty slot ends the run, so the name is absent; the hash compare spares most text
        // compares.
        if (slot.number == 0) break;
        if (slot.hash == hash && name(slot.number - 1) == candidate) return false;
    }
    add(candidate);
    place(hash, static_cast<std::uint32_t>(ends_.size()));
    return true;
}

void MemberNames::place(std::uint32_t hash, std::uint32_t number) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].number != 0) at = (at + 1) & mask;
    slots_[at] = Slot{hash, number};
}

void MemberNames::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 4 * few : 2 * old.size(), Slot{});
    if (old.empty()) {
        for (std::size_t index = 0; index < ends_.size(); ++index) {
            place(hash_of(name(index)), static_cast<std::uint32_t>(index + 1));
        }
        return;
    }
    for (const Slot& slot : old) {
        if (slot.number != 0) place(slot.hash, slot.number);
    }
}

void MemberNames::clear() {
    text_.clear();
    ends_.clear();
    slots_.clear();
}

}  // namespace qm
