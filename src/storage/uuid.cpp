/*
 * Builds the text of a random version 4 UUID from 16 bytes of the kernel's random source,
 * overwriting the version and variant bits and writing the bytes as lower-case hexadecimal with
 * four dashes.
 */
#include "storage/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/storage_error.hpp"

namespace qm::storage {

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked for or fail with EINTR when a signal
        // arrives. The loop retries after EINTR and keeps filling from the offset already reached.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw StorageError(std::string("random source failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    // Together these two lines overwrite 6 of the 128 random bits, which leaves 122 random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // A dash goes before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes. That
        // is 8-4-4-4-12 digits: 32 digits plus 4 dashes makes the 36 characters reserved.
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[bytes[index] >> 4]);
        text.push_back(kDigits[bytes[index] & 0x0f]);
    }
    return text;
}

}  // namespace qm::storage
