#pragma once
// The GUID the text tests write and read: 0123abcd-89ab-0def-0123-456789abcdef.
#include "opcua/builtin_types.hpp"

namespace qm::testing {

inline opcua::Guid sample_guid() {
    opcua::Guid guid;
    guid.data1 = 0x0123ABCD;
    guid.data2 = 0x89AB;
    guid.data3 = 0x0DEF;
    guid.data4 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    return guid;
}

}  // namespace qm::testing
