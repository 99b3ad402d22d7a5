/*
 * Holds the error and limit checks of BinaryReader. fail keeps only the first error, fail_short
 * reports a read past the end, and charge debits decoded memory against a budget that nested
 * readers share through a pointer. The two length readers check an Int32 prefix against the null
 * marker, the configured limit and the bytes left, so callers can allocate from the returned
 * count. Nesting counts depth for as long as it lives.
 */
#include "opcua/binary_reader.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <string>

namespace qm::opcua {

void BinaryReader::fail(StatusCode status, std::string description) {
    // The first error wins; later reads past the failure point keep the original status and
    // description.
    if (!ok_) return;
    ok_ = false;
    status_ = status;
    error_ = std::move(description);
}

void BinaryReader::fail_short(std::size_t n) {
    if (!ok_) return;
    fail(status::BadDecodingError, "need " + std::to_string(n) + " bytes at offset " + std::to_string(pos_) + ", " +
                                       std::to_string(remaining()) + " left");
}

bool BinaryReader::charge(std::size_t bytes) {
    if (!ok_) return false;
    // The subtraction avoids overflowing count plus bytes, and it holds because the count only
    // grows when a charge fits. With a budget of 100 and 90 spent, a charge of 20 fails, since 20
    // > 10.
    if (bytes > decoded_bytes_budget_ - *decoded_bytes_) {
        fail(status::BadEncodingLimitsExceeded, "decoded values at offset " + std::to_string(pos_) +
                                                    " need more than the " + std::to_string(decoded_bytes_budget_) +
                                                    " bytes of memory allowed for this message");
        return false;
    }
    *decoded_bytes_ += bytes;
    return true;
}

std::int64_t BinaryReader::read_array_length(std::size_t min_element_size) {
    // The offset is taken before the prefix is read, so messages name where the length starts.
    const std::size_t at = pos_;
    const std::int32_t length = read<std::int32_t>();
    if (!ok_) return -1;
    // -1 is the null marker; any other negative value is an error.
    if (length == -1) return -1;
    if (length < 0) {
        fail(status::BadDecodingError,
             "negative array length " + std::to_string(length) + " at offset " + std::to_string(at));
        return -1;
    }
    // Negatives are already handled above, so this cast keeps the value exact.
    if (static_cast<std::uint32_t>(length) > limits_.max_array_length) {
        fail(status::BadEncodingLimitsExceeded, "array length " + std::to_string(length) + " at offset " +
                                                    std::to_string(at) + " exceeds the limit of " +
                                                    std::to_string(limits_.max_array_length));
        return -1;
    }
    // Elements of size zero are counted as one byte, which avoids division by zero and still
    // bounds the count by the bytes left.
    const std::size_t per_element = min_element_size == 0 ? 1 : min_element_size;
    // Dividing instead of multiplying avoids overflow: with 10 bytes left at 4 bytes per element,
    // 2 elements pass and 3 fail.
    if (static_cast<std::size_t>(length) > remaining() / per_element) {
        fail(status::BadDecodingError, "array length " + std::to_string(length) + " at offset " + std::to_string(at) +
                                           " needs more than the " + std::to_string(remaining()) + " bytes left");
        return -1;
    }
    return length;
}

std::int64_t BinaryReader::read_byte_length(const char* what) {
    const std::size_t at = pos_;
    const std::int32_t length = read<std::int32_t>();
    if (!ok_) return -1;
    if (length == -1) return -1;
    if (length < 0) {
        fail(status::BadDecodingError, std::string("negative ") + what + " length " + std::to_string(length) +
                                           " at offset " + std::to_string(at));
        return -1;
    }
    if (static_cast<std::uint32_t>(length) > limits_.max_string_bytes) {
        fail(status::BadEncodingLimitsExceeded, std::string(what) + " length " + std::to_string(length) +
                                                    " at offset " + std::to_string(at) + " exceeds the limit of " +
                                                    std::to_string(limits_.max_string_bytes) + " bytes");
        return -1;
    }
    // Every byte must already be present, because one byte is one element.
    if (static_cast<std::size_t>(length) > remaining()) {
        fail(status::BadDecodingError, std::string(what) + " length " + std::to_string(length) + " at offset " +
                                           std::to_string(at) + " exceeds the " + std::to_string(remaining()) +
                                           " bytes left");
        return -1;
    }
    return length;
}

BinaryReader::Nesting::Nesting(BinaryReader& reader) : reader_(reader) {
    // The depth is raised even when the limit fails the reader, and ~Nesting lowers it, so the
    // count stays balanced.
    if (++reader_.depth_ > reader_.limits_.max_depth) {
        reader_.fail(status::BadEncodingLimitsExceeded, "nesting deeper than " +
                                                            std::to_string(reader_.limits_.max_depth) +
                                                            " levels at offset " + std::to_string(reader_.pos_));
    }
}

}  // namespace qm::opcua
