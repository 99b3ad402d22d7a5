#pragma once
// The names of one JSON object's members as they are read, to find a name given twice. The first few names are
// compared one by one; past that they are looked up in a hash table, so an object of any size is checked in linear
// time. The names are kept one after the other in one text and the table holds only their hashes and places, so an
// object of a million members costs no allocation per member.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class MemberNames {
public:
    // Notes the name: false when it was noted before.
    bool insert(std::string_view name);
    // Forgets every name, for the next object.
    void clear();

private:
    // Half a hash and a 32-bit number keep a slot at 8 bytes: no text the program reads holds an object of 2^32
    // members (each takes at least four bytes).
    struct Slot {
        std::uint32_t hash = 0;    // the low half of the name's hash
        std::uint32_t number = 0;  // the name's index + 1; 0 for an empty slot
    };
    static constexpr std::size_t few = 16;

    std::string_view name(std::size_t index) const;
    void add(std::string_view name);
    // Places the name with this hash and number in the first free slot of its run.
    void place(std::uint32_t hash, std::uint32_t number);
    // Makes the table twice as large (at least 4 * few slots), keeping it at most half full.
    void grow();

    std::string text_;               // every name noted, one after the other
    std::vector<std::size_t> ends_;  // where each name ends in text_
    std::vector<Slot> slots_;        // open addressing, linear probing; empty while there are few names
};

}  // namespace qm
