#include "opcua/channel_core.hpp"

#include "opcua/binary_reader.hpp"
#include "opcua/binary_writer.hpp"
#include "opcua/codec.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <algorithm>
#include <cstring>

namespace qm::opcua {
namespace {

constexpr std::uint32_t kSequenceWrapAbove = 4294966271u;  // UInt32 max - 1024
constexpr std::uint32_t kSequenceHeaderSize = 8;

ChannelEvent make_event(ChannelEvent::Kind kind) {
    ChannelEvent event;
    event.kind = kind;
    return event;
}

const DecodeLimits kHeaderLimits{4, 16, 1u << 16, 1u << 20};

std::size_t asymmetric_header_size() {
    // Policy URI, then null sender certificate and null receiver thumbprint.
    return 4 + kSecurityPolicyNoneUri.size() + 4 + 4;
}

}  // namespace

ChannelCore::ChannelCore(TransportLimits ours) : ours_(ours) {
    ours_.receive_buffer_size = std::max(ours_.receive_buffer_size, kMinChunkSize);
    ours_.send_buffer_size = std::max(ours_.send_buffer_size, kMinChunkSize);
    negotiated_.receive = ours_;
}

std::vector<std::uint8_t> ChannelCore::hello(std::string_view endpoint_url) const {
    return encode_hello(ours_, endpoint_url);
}

void ChannelCore::fail(StatusCode status, std::string description) {
    failure_ = {status, description};
    throw OpcUaError(status, std::move(description));
}

void ChannelCore::feed(std::span<const std::uint8_t> bytes) {
    if (input_offset_ > 0 && input_offset_ == input_.size()) {
        input_.clear();
        input_offset_ = 0;
    } else if (input_offset_ > (1u << 16) && input_offset_ * 2 > input_.size()) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(input_offset_));
        input_offset_ = 0;
    }
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

std::size_t ChannelCore::buffered_bytes() const {
    return (input_.size() - input_offset_) + (partial_ ? partial_->body.size() : 0);
}

std::optional<ChannelEvent> ChannelCore::next_event() {
    if (failure_) throw OpcUaError(failure_->first, failure_->second);
    while (input_.size() - input_offset_ >= kMessageHeaderSize) {
        const std::span<const std::uint8_t> available(input_.data() + input_offset_, input_.size() - input_offset_);
        MessageHeader header;
        try {
            header = parse_message_header(available.first<kMessageHeaderSize>());
        } catch (const OpcUaError& error) {
            fail(error.status(), error.description());
        }
        if (header.size < kMessageHeaderSize) {
            fail(status::BadTcpMessageTooLarge,
                 "Message of " + std::to_string(header.size) + " bytes is shorter than its own header");
        }
        if (header.size > ours_.receive_buffer_size) {
            fail(status::BadTcpMessageTooLarge, "Chunk of " + std::to_string(header.size) +
                                                    " bytes exceeds the receive buffer size " +
                                                    std::to_string(ours_.receive_buffer_size));
        }
        if (available.size() < header.size) return std::nullopt;
        const auto chunk = available.first(header.size);
        input_offset_ += header.size;
        auto event = handle_chunk(header, chunk);
        if (event) return event;
    }
    return std::nullopt;
}

std::optional<ChannelEvent> ChannelCore::handle_chunk(const MessageHeader& header,
                                                      std::span<const std::uint8_t> chunk) {
    const auto body = chunk.subspan(kMessageHeaderSize);
    if (!acknowledged_) {
        if (header.type == MessageType::Acknowledge) {
            AcknowledgeMessage ack;
            try {
                ack = decode_acknowledge(body);
                negotiated_ = negotiate_limits(ours_, ack);
            } catch (const OpcUaError& error) {
                fail(error.status(), error.description());
            }
            acknowledged_ = true;
            return make_event(ChannelEvent::Kind::Acknowledge);
        }
        std::string got(message_type_text(header.type));
        if (header.type == MessageType::Error) {
            try {
                const ErrorMessage error = decode_error_message(body);
                got += " (" + std::string(status_name(error.error)) + ": " + error.reason + ")";
            } catch (const OpcUaError&) {
                got += " (malformed)";
            }
        }
        fail(status::BadConnectionClosed, "Unexpected error while waiting for server ACK. Expected ACK, got " + got);
    }

    switch (header.type) {
        case MessageType::Error: {
            ChannelEvent event = make_event(ChannelEvent::Kind::Error);
            try {
                event.error = decode_error_message(body);
            } catch (const OpcUaError& error) {
                fail(error.status(), error.description());
            }
            return event;
        }
        case MessageType::Message:
        case MessageType::Open:
        case MessageType::Close: break;
        default:
            fail(status::BadTcpMessageTypeInvalid,
                 "Unexpected " + std::string(message_type_text(header.type)) + " message on an open connection");
    }

    BinaryReader r(body, kHeaderLimits);
    const std::uint32_t channel_id = r.read<std::uint32_t>();
    if (header.type == MessageType::Open) {
        String policy;
        ByteString certificate, thumbprint;
        decode(r, policy);
        decode(r, certificate);
        decode(r, thumbprint);
        if (r.ok() && policy != String{std::string(kSecurityPolicyNoneUri)}) {
            fail(status::BadSecurityPolicyRejected, "Server answered with security policy '" +
                                                        policy.value_or("[null]") + "' on a channel without security");
        }
    } else {
        const std::uint32_t token_id = r.read<std::uint32_t>();
        if (r.ok() && token_id != token_id_ && token_id != previous_token_id_) {
            fail(status::BadSecureChannelTokenUnknown,
                 "Server used unknown security token " + std::to_string(token_id));
        }
    }
    const std::uint32_t sequence_number = r.read<std::uint32_t>();
    const std::uint32_t request_id = r.read<std::uint32_t>();
    if (!r.ok()) fail(status::BadDecodingError, "Truncated chunk header: " + r.error());
    if (channel_open_ && channel_id != channel_id_) {
        fail(status::BadSecureChannelIdInvalid,
             "Chunk for secure channel " + std::to_string(channel_id) + " on channel " + std::to_string(channel_id_));
    }
    check_sequence_number(sequence_number);
    const auto payload = body.subspan(r.offset());

    if (header.chunk_type == 'A') {
        if (partial_ && partial_->request_id == request_id) partial_.reset();
        ChannelEvent event = make_event(ChannelEvent::Kind::Abort);
        event.request_id = request_id;
        try {
            event.error = decode_error_message(payload);
        } catch (const OpcUaError& error) {
            fail(error.status(), error.description());
        }
        return event;
    }

    if (partial_ && (partial_->request_id != request_id || partial_->type != header.type)) {
        fail(status::BadTcpMessageTypeInvalid, "Chunks of two messages interleaved (request " +
                                                   std::to_string(partial_->request_id) + " and " +
                                                   std::to_string(request_id) + ")");
    }
    if (!partial_) partial_ = Partial{header.type, request_id, {}, 0};
    partial_->chunks += 1;
    if (ours_.max_chunk_count != 0 && partial_->chunks > ours_.max_chunk_count) {
        fail(status::BadTcpMessageTooLarge,
             "Response exceeds the chunk count limit " + std::to_string(ours_.max_chunk_count));
    }
    if (ours_.max_message_size != 0 && partial_->body.size() + payload.size() > ours_.max_message_size) {
        fail(status::BadTcpMessageTooLarge,
             "Response exceeds the message size limit " + std::to_string(ours_.max_message_size));
    }
    partial_->body.insert(partial_->body.end(), payload.begin(), payload.end());
    if (header.chunk_type == 'C') return std::nullopt;

    ChannelEvent event = make_event(ChannelEvent::Kind::Response);
    event.type = partial_->type;
    event.request_id = request_id;
    event.body = std::move(partial_->body);
    partial_.reset();
    return event;
}

void ChannelCore::check_sequence_number(std::uint32_t sequence_number) {
    if (last_received_sequence_) {
        const std::uint32_t last = *last_received_sequence_;
        const bool next = sequence_number == last + 1;
        const bool wrapped = last > kSequenceWrapAbove && sequence_number < 1024;
        if (!next && !wrapped) {
            fail(status::BadSequenceNumberInvalid,
                 "Sequence number " + std::to_string(sequence_number) + " does not follow " + std::to_string(last));
        }
    }
    last_received_sequence_ = sequence_number;
}

std::uint32_t ChannelCore::next_request_id() {
    const std::uint32_t id = next_request_id_;
    next_request_id_ = next_request_id_ == UINT32_MAX ? 1 : next_request_id_ + 1;
    return id;
}

void ChannelCore::set_security_token(std::uint32_t channel_id, std::uint32_t token_id) {
    if (channel_open_ && token_id != token_id_) previous_token_id_ = token_id_;
    channel_id_ = channel_id;
    token_id_ = token_id;
    channel_open_ = true;
}

std::vector<std::uint8_t> ChannelCore::encode_message(MessageType type, std::uint32_t request_id,
                                                      std::span<const std::uint8_t> body) {
    const std::size_t security_header = type == MessageType::Open ? asymmetric_header_size() : 4;
    const std::size_t overhead = kMessageHeaderSize + 4 + security_header + kSequenceHeaderSize;
    const std::size_t chunk_size = acknowledged_ ? negotiated_.send_chunk_size : kMinChunkSize;
    const std::size_t max_payload = chunk_size - overhead;
    const std::size_t chunks = std::max<std::size_t>(1, (body.size() + max_payload - 1) / max_payload);
    if (negotiated_.send_max_message_size != 0 && body.size() > negotiated_.send_max_message_size) {
        throw OpcUaError(status::BadRequestTooLarge, "Request of " + std::to_string(body.size()) +
                                                         " bytes exceeds the server's message size limit " +
                                                         std::to_string(negotiated_.send_max_message_size));
    }
    if (negotiated_.send_max_chunk_count != 0 && chunks > negotiated_.send_max_chunk_count) {
        throw OpcUaError(status::BadRequestTooLarge, "Request needs " + std::to_string(chunks) +
                                                         " chunks, more than the server's limit " +
                                                         std::to_string(negotiated_.send_max_chunk_count));
    }

    std::vector<std::uint8_t> out;
    out.reserve(body.size() + chunks * overhead);
    for (std::size_t index = 0; index < chunks; ++index) {
        const std::size_t begin = index * max_payload;
        const std::size_t length = std::min(max_payload, body.size() - std::min(begin, body.size()));
        const std::size_t start = out.size();
        write_message_header(out, type, index + 1 == chunks ? 'F' : 'C', 0);
        BinaryWriter w(out);
        w.write(channel_id_);
        if (type == MessageType::Open) {
            encode(w, String{std::string(kSecurityPolicyNoneUri)});
            encode(w, ByteString{});
            encode(w, ByteString{});
        } else {
            w.write(token_id_);
        }
        w.write(next_sent_sequence_);
        next_sent_sequence_ = next_sent_sequence_ > kSequenceWrapAbove ? 1 : next_sent_sequence_ + 1;
        w.write(request_id);
        w.write_bytes(body.subspan(std::min(begin, body.size()), length));
        const std::uint32_t size = static_cast<std::uint32_t>(out.size() - start);
        std::memcpy(out.data() + start + 4, &size, 4);
    }
    return out;
}

}  // namespace qm::opcua
