/*
 * Writes a length prefix as an Int32, refusing lengths the Int32 cannot hold.
 */
#include "opcua/binary_writer.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <cstdint>
#include <string>

namespace qm::opcua {

void BinaryWriter::write_length(std::size_t length) {
    // For example 2147483648 throws, while 2147483647 is written as it is.
    if (length > static_cast<std::size_t>(INT32_MAX)) {
        throw OpcUaError(status::BadEncodingLimitsExceeded, "length " + std::to_string(length) + " exceeds Int32");
    }
    write(static_cast<std::int32_t>(length));
}

}  // namespace qm::opcua
