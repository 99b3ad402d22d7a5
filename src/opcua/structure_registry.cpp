/*
 * Finds a generated structure's registry entry by binary search over the table sorted by binary
 * encoding id; the NodeId form searches only for numeric ids in namespace 0.
 */
#include "opcua/structure.hpp"

#include <algorithm>

namespace qm::opcua {

const StructureInfo* find_structure_by_encoding_id(std::uint32_t encoding_id) {
    const auto table = generated_structures();
    const auto it =
        std::lower_bound(table.begin(), table.end(), encoding_id,
                         [](const StructureInfo& row, std::uint32_t key) { return row.binary_encoding_id < key; });
    return it != table.end() && it->binary_encoding_id == encoding_id ? &*it : nullptr;
}

const StructureInfo* find_structure_by_encoding_id(const NodeId& encoding_id) {
    const UInt32* id = encoding_id.numeric();
    // A non-numeric id or a nonzero namespace gives nullptr without a search.
    return encoding_id.namespace_index == 0 && id ? find_structure_by_encoding_id(*id) : nullptr;
}

}  // namespace qm::opcua
