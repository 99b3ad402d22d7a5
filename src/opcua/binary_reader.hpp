#pragma once

#include "opcua/decode_limits.hpp"
#include "opcua/status_code.hpp"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace qm::opcua {

// A cursor over bytes from a peer. The first error sticks: later reads return zeros and consume nothing,
// so decoders can run to the end and check ok() once. Decoders charge the memory they allocate to the
// reader, which fails once the message's budget (DecodeLimits::decoded_bytes_budget) is spent.
class BinaryReader {
public:
    BinaryReader(std::span<const std::uint8_t> data, const DecodeLimits& limits, std::uint32_t depth = 0)
        : data_(data),
          limits_(limits),
          depth_(depth),
          decoded_bytes_budget_(limits.decoded_bytes_budget(data.size())),
          decoded_bytes_(&own_decoded_bytes_) {}
    // A reader over part of the parent's message (a nested body): it shares the parent's limits, depth and
    // memory budget, so nesting cannot start a fresh budget. The parent must outlive it.
    BinaryReader(std::span<const std::uint8_t> data, BinaryReader& parent)
        : data_(data),
          limits_(parent.limits_),
          depth_(parent.depth_),
          decoded_bytes_budget_(parent.decoded_bytes_budget_),
          decoded_bytes_(parent.decoded_bytes_) {}
    // A copy would share or lose the count of decoded bytes; readers stay where they are made.
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    bool ok() const { return ok_; }
    StatusCode status() const { return status_; }
    const std::string& error() const { return error_; }
    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    const DecodeLimits& limits() const { return limits_; }
    std::uint32_t depth() const { return depth_; }
    // Memory charged so far by this reader and the readers sharing its budget, and that budget.
    std::size_t decoded_bytes() const { return *decoded_bytes_; }
    std::size_t decoded_bytes_budget() const { return decoded_bytes_budget_; }

    // Records an error unless one is recorded already.
    void fail(StatusCode status, std::string description);

    // Charges bytes of memory about to be allocated for decoded values. Returns false when the reader has
    // failed already or the charge would pass the budget, which fails it with BadEncodingLimitsExceeded;
    // the caller then allocates nothing.
    bool charge(std::size_t bytes);

    template <class T>
    requires std::is_arithmetic_v<T> T read() {
        if constexpr (std::is_same_v<T, bool>) {
            return read<std::uint8_t>() != 0;
        } else {
            T value{};
            if (need(sizeof(T))) {
                std::memcpy(&value, data_.data() + pos_, sizeof(T));
                pos_ += sizeof(T);
            }
            return value;
        }
    }

    // The next n bytes (empty after an error).
    std::span<const std::uint8_t> read_bytes(std::size_t n) {
        if (!need(n)) return {};
        auto bytes = data_.subspan(pos_, n);
        pos_ += n;
        return bytes;
    }

    // Reads an Int32 length prefix: -1 for null, else a count that fits the limit and the bytes left at
    // min_element_size bytes per element. Returns -1 after an error.
    std::int64_t read_array_length(std::size_t min_element_size);
    // The same for String, ByteString, XmlElement and ExtensionObject bodies (one byte per element).
    std::int64_t read_byte_length(const char* what);

    // Counts one level of nesting for as long as it lives; fails the reader beyond the depth limit.
    class Nesting {
    public:
        explicit Nesting(BinaryReader& reader);
        ~Nesting() { --reader_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        BinaryReader& reader_;
    };

private:
    bool need(std::size_t n) {
        if (ok_ && remaining() >= n) return true;
        fail_short(n);
        return false;
    }
    void fail_short(std::size_t n);

    std::span<const std::uint8_t> data_;
    const DecodeLimits& limits_;
    std::uint32_t depth_;
    std::size_t decoded_bytes_budget_;
    std::size_t own_decoded_bytes_ = 0;
    std::size_t* decoded_bytes_;  // own_decoded_bytes_, or the count of the reader this one is part of
    std::size_t pos_ = 0;
    bool ok_ = true;
    StatusCode status_;
    std::string error_;
};

}  // namespace qm::opcua
