/*
 * Computes the current DateTime and decides whether a NodeId is the null id.
 */
#include "opcua/builtin_types.hpp"

#include <chrono>

namespace qm::opcua {

DateTime DateTime::now() {
    using namespace std::chrono;
    const auto since_unix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return DateTime{kUnixEpochTicks + since_unix / 100};
}

bool NodeId::is_null() const {
    const UInt32* id = numeric();
    // String, Guid and opaque identifiers are never null here, even empty ones.
    return namespace_index == 0 && id != nullptr && *id == 0;
}

}  // namespace qm::opcua
