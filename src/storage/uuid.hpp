#pragma once
// Random identifiers for connections, monitors and saved nodes.
#include <string>

namespace qm::storage {

// A random UUID of version 4 (RFC 4122 variant) from the operating system's random source, as 36 characters of
// lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by "-". Throws StorageError when the
// random source fails.
std::string new_uuid_v4();

}  // namespace qm::storage
