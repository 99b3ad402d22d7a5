/*
 * Frames OPC UA connection-protocol traffic without doing any I/O itself: received bytes are
 * passed to feed, and each next_event call cuts complete chunks out of the buffer and turns them
 * into events (Acknowledge, Error, Abort, TooLarge or a reassembled Response body). encode_message
 * goes the other way, splitting a request body into chunks within the negotiated limits and
 * signing and encrypting each one when a ChannelSecurity is set. Until the Acknowledge to hello
 * arrives, no other message is accepted. set_security_token opens the channel, which turns on the
 * channel-id check and token renewal. Any failure is stored, so every later next_event rethrows
 * the same error.
 */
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

// A received sequence number above this may be followed by one below 1024 as a wrap, and a sent
// number above it restarts at 1.
constexpr std::uint32_t kSequenceWrapAbove = 4294966271u;  // UInt32 max - 1024
// The sequence number and the request id, four bytes each.
constexpr std::uint32_t kSequenceHeaderSize = 8;

ChannelEvent make_event(ChannelEvent::Kind kind) {
    ChannelEvent event;
    event.kind = kind;
    return event;
}

// Decode limits used by both readers in handle_message_chunk, the one over the chunk's own headers
// and the one over a decrypted copy.
const DecodeLimits kHeaderLimits{4, 16, 1u << 16, 1u << 20};

// Prefers an OpcUaError's own description over what(), so errors raised by the security code keep
// their text when wrapped in another status.
std::string description_of(const std::exception& error) {
    if (const auto* opcua = dynamic_cast<const OpcUaError*>(&error)) return opcua->description();
    return error.what();
}

}  // namespace

// Both buffer sizes are raised to at least kMinChunkSize before anything is sent. The receive side
// of negotiated_ mirrors our limits from the start, and negotiate_limits replaces it on
// Acknowledge.
ChannelCore::ChannelCore(TransportLimits ours, std::shared_ptr<const ChannelSecurity> security)
    : ours_(ours), security_(std::move(security)) {
    ours_.receive_buffer_size = std::max(ours_.receive_buffer_size, kMinChunkSize);
    ours_.send_buffer_size = std::max(ours_.send_buffer_size, kMinChunkSize);
    negotiated_.receive = ours_;
}

std::vector<std::uint8_t> ChannelCore::hello(std::string_view endpoint_url) const {
    return encode_hello(ours_, endpoint_url);
}

// Stores the error before throwing it, which poisons the core: next_event rethrows this same error
// on every later call. It never returns, so callers write no return after it, as in
// accept_acknowledge and the default branch of handle_chunk.
void ChannelCore::fail(StatusCode status, std::string description, std::optional<StatusCode> server_reason) {
    failure_.emplace(status, std::move(description), server_reason);
    throw *failure_;
}

// Consumed bytes are reclaimed before appending. A fully consumed buffer is simply cleared.
// Otherwise the consumed front is erased only when it is over 64 KiB and more than half the
// buffer. For example, offset 70000 in 100000 bytes erases 70000 bytes and keeps 30000, while
// offset 40000 leaves the buffer as it is.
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

// message_ only holds data while a message of several chunks is being gathered, so it counts only
// when one is partial.
std::size_t ChannelCore::buffered_bytes() const {
    return (input_.size() - input_offset_) + (partial_ ? message_.size() : 0);
}

// Handles one chunk after another. Chunks that yield no event, such as middle chunks or skipped
// chunks of an oversized response, are consumed and the loop goes on. It returns nullopt once a
// whole header or chunk is not buffered yet, and leaves those bytes for the next feed.
std::optional<ChannelEvent> ChannelCore::next_event() {
    if (failure_) throw *failure_;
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
        // This is checked before waiting for the rest of the chunk, so a bogus size fails at once
        // instead of buffering up to it.
        if (header.size > ours_.receive_buffer_size) {
            fail(status::BadTcpMessageTooLarge, "Chunk of " + std::to_string(header.size) +
                                                    " bytes exceeds the receive buffer size " +
                                                    std::to_string(ours_.receive_buffer_size));
        }
        // The offset is not advanced, so the same header is parsed again once more bytes arrive.
        if (available.size() < header.size) return std::nullopt;
        const auto chunk = available.first(header.size);
        // The offset moves before handling. If handling fails, the failure is stored anyway and
        // nothing is parsed again.
        input_offset_ += header.size;
        auto event = handle_chunk(header, chunk);
        if (event) return event;
    }
    return std::nullopt;
}

std::optional<ChannelEvent> ChannelCore::handle_chunk(const MessageHeader& header,
                                                      std::span<const std::uint8_t> chunk) {
    const auto body = chunk.subspan(kMessageHeaderSize);
    // Before the Acknowledge, every chunk is taken as the answer to Hello. After it, an unexpected
    // type fails the channel.
    if (!acknowledged_) return accept_acknowledge(header.type, body);
    switch (header.type) {
        case MessageType::Error: return error_event(body);
        case MessageType::Message:
        case MessageType::Open:
        case MessageType::Close: return handle_message_chunk(header, chunk);
        default:
            fail(status::BadTcpMessageTypeInvalid,
                 "Unexpected " + std::string(message_type_text(header.type)) + " message on an open connection");
    }
}

// An Acknowledge sets negotiated_, which max_body_per_chunk and encode_message use from then on.
// Any other type fails with BadConnectionClosed, including an Error. A decodable Error adds its
// status and reason to the text and passes the status as server_reason.
ChannelEvent ChannelCore::accept_acknowledge(MessageType type, std::span<const std::uint8_t> body) {
    if (type == MessageType::Acknowledge) {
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
    std::string got(message_type_text(type));
    std::optional<StatusCode> server_reason;
    if (type == MessageType::Error) {
        try {
            const ErrorMessage error = decode_error_message(body);
            got += " (" + std::string(status_name(error.error)) + ": " + error.reason + ")";
            server_reason = error.error;
        } catch (const OpcUaError&) {
            got += " (malformed)";
        }
    }
    fail(status::BadConnectionClosed, "Unexpected error while waiting for server ACK. Expected ACK, got " + got,
         server_reason);
}

// After the Acknowledge, a server Error is handed to the caller as an event. Only an Error body
// that does not decode fails the channel.
ChannelEvent ChannelCore::error_event(std::span<const std::uint8_t> body) {
    ChannelEvent event = make_event(ChannelEvent::Kind::Error);
    try {
        event.error = decode_error_message(body);
    } catch (const OpcUaError& error) {
        fail(error.status(), error.description());
    }
    return event;
}

// Reads the channel id and then the security header: the asymmetric one for Open chunks, and the
// token id for Message and Close chunks, which also picks the keys to decrypt and verify with.
std::optional<ChannelEvent> ChannelCore::handle_message_chunk(const MessageHeader& header,
                                                              std::span<const std::uint8_t> chunk) {
    const auto body = chunk.subspan(kMessageHeaderSize);
    BinaryReader r(body, kHeaderLimits);
    const std::uint32_t channel_id = r.read<std::uint32_t>();
    const SymmetricKeys* receive_keys = nullptr;
    if (header.type == MessageType::Open) {
        check_asymmetric_header(r);
    } else {
        receive_keys = check_token(r);
    }
    // A secured chunk's sequence header and body are read from its decrypted and verified copy; without security
    // they follow the security header as they are.
    std::vector<std::uint8_t> plaintext;
    if (security_) {
        // With security, the reader's offset is where the protected part starts, so a truncated
        // header must fail here. Without security, truncation shows up in read_sequence_header.
        if (!r.ok()) fail(status::BadDecodingError, "Truncated chunk header: " + r.error());
        plaintext =
            unprotect_chunk(chunk, kMessageHeaderSize + r.offset(), header.type == MessageType::Open, receive_keys);
    }
    // Without security, this reader runs over an empty buffer and goes unused.
    BinaryReader secured_reader(plaintext, kHeaderLimits);
    BinaryReader& sequence_reader = security_ ? secured_reader : r;
    const std::uint32_t request_id = read_sequence_header(sequence_reader, channel_id);
    // The payload starts right after the sequence header, in whichever buffer that header was read
    // from.
    const auto payload =
        (security_ ? std::span<const std::uint8_t>(plaintext) : body).subspan(sequence_reader.offset());
    if (header.chunk_type == 'A') return abort_event(request_id, payload);
    return assemble(header, request_id, payload);
}

// All three fields are decoded even when the reader runs short, and the checks are skipped then,
// so the truncation is reported later by the header checks. Without security, the policy must be
// the None URI. With security, a null certificate or thumbprint reaches ChannelSecurity as an
// empty one.
void ChannelCore::check_asymmetric_header(BinaryReader& r) {
    String policy;
    ByteString certificate, thumbprint;
    decode(r, policy);
    decode(r, certificate);
    decode(r, thumbprint);
    const std::string_view expected = security_ ? security_->policy_uri() : kSecurityPolicyNoneUri;
    if (r.ok() && policy != String{std::string(expected)}) {
        fail(status::BadSecurityPolicyRejected,
             "Server answered with security policy '" + policy.value_or("[null]") +
                 (security_ ? "' on a channel with security policy '" + std::string(expected) + "'"
                            : "' on a channel without security"));
    }
    if (r.ok() && security_) {
        try {
            security_->check_asymmetric_header(certificate.value_or(ByteString::value_type{}),
                                               thumbprint.value_or(ByteString::value_type{}));
        } catch (const std::exception& error) {
            fail(status::BadSecurityChecksFailed, description_of(error));
        }
    }
}

// Accepts the current token or the one kept from before a renewal, and returns the server-side
// keys of whichever matched. It returns null without security, or when the reader is already
// short.
const SymmetricKeys* ChannelCore::check_token(BinaryReader& r) {
    const std::uint32_t token_id = r.read<std::uint32_t>();
    if (r.ok() && token_id != token_id_ && token_id != previous_token_id_) {
        fail(status::BadSecureChannelTokenUnknown, "Server used unknown security token " + std::to_string(token_id));
    }
    const SymmetricKeys* receive_keys = nullptr;
    if (r.ok() && security_) {
        const std::optional<TokenKeys>& keys = token_id == token_id_ ? keys_ : previous_keys_;
        if (!keys) fail(status::BadSecureChannelTokenUnknown, "No keys for security token " + std::to_string(token_id));
        receive_keys = &keys->server;
    }
    // The server has moved to the new token: the previous one is done with.
    if (r.ok() && token_id == token_id_ && previous_token_id_ && channel_open_) {
        previous_token_id_.reset();
        previous_keys_.reset();
    }
    return receive_keys;
}

std::uint32_t ChannelCore::read_sequence_header(BinaryReader& r, std::uint32_t channel_id) {
    const std::uint32_t sequence_number = r.read<std::uint32_t>();
    const std::uint32_t request_id = r.read<std::uint32_t>();
    if (!r.ok()) fail(status::BadDecodingError, "Truncated chunk header: " + r.error());
    // The channel id is only checked once set_security_token has run. Before that, the
    // OpenSecureChannel response itself brings the id.
    if (channel_open_ && channel_id != channel_id_) {
        fail(status::BadSecureChannelIdInvalid,
             "Chunk for secure channel " + std::to_string(channel_id) + " on channel " + std::to_string(channel_id_));
    }
    check_sequence_number(sequence_number);
    return request_id;
}

ChannelEvent ChannelCore::abort_event(std::uint32_t request_id, std::span<const std::uint8_t> payload) {
    // An abort of the message being gathered discards its chunks. An abort for another request
    // leaves the partial message alone.
    if (partial_ && partial_->request_id == request_id) {
        partial_.reset();
        drop_message();
    }
    ChannelEvent event = make_event(ChannelEvent::Kind::Abort);
    event.request_id = request_id;
    try {
        event.error = decode_error_message(payload);
    } catch (const OpcUaError& error) {
        fail(error.status(), error.description());
    }
    return event;
}

std::optional<ChannelEvent> ChannelCore::assemble(const MessageHeader& header, std::uint32_t request_id,
                                                  std::span<const std::uint8_t> payload) {
    // Only one message is gathered at a time. A chunk for a different request id or message type
    // fails the channel.
    if (partial_ && (partial_->request_id != request_id || partial_->type != header.type)) {
        fail(status::BadTcpMessageTypeInvalid, "Chunks of two messages interleaved (request " +
                                                   std::to_string(partial_->request_id) + " and " +
                                                   std::to_string(request_id) + ")");
    }
    if (!partial_) partial_ = Partial{header.type, request_id, 0, false};
    // Only 'C' continues a message. An abort chunk never gets here, so any other chunk type ends
    // it.
    const bool final_chunk = header.chunk_type != 'C';
    std::optional<ChannelEvent> event = collect_payload(payload, final_chunk);
    // A middle chunk yields nullopt, or the TooLarge event from the chunk where a limit was first
    // crossed.
    if (!final_chunk) return event;
    // When the limit was crossed on this final chunk, the TooLarge event from collect_payload is
    // returned. When it was crossed earlier, the message ends with no event.
    if (!partial_->too_large) {
        event = make_event(ChannelEvent::Kind::Response);
        event->type = partial_->type;
        event->request_id = request_id;
        // The body is allocated once at its size: from the chunk itself when it is the only one, else from the
        // kept buffer, which stays for the next message.
        if (partial_->chunks == 1) {
            event->body.assign(payload.begin(), payload.end());
        } else {
            event->body.assign(message_.begin(), message_.end());
        }
    }
    partial_.reset();
    drop_message();
    return event;
}

void ChannelCore::drop_message() {
    // A large message's room is given back, so that one huge response is not held for the channel's life.
    constexpr std::size_t kKeptMessageBytes = std::size_t{4} << 20;
    message_.clear();
    if (message_.capacity() > kKeptMessageBytes) std::vector<std::uint8_t>().swap(message_);
}

// The chunk is counted before the checks, so with max_chunk_count 4 the fifth chunk is the one
// that crosses it. A limit of 0 means no limit.
std::optional<ChannelEvent> ChannelCore::collect_payload(std::span<const std::uint8_t> payload, bool final_chunk) {
    if (partial_->too_large) return std::nullopt;
    partial_->chunks += 1;
    std::string exceeded;
    if (ours_.max_chunk_count != 0 && partial_->chunks > ours_.max_chunk_count) {
        exceeded = "Response exceeds the chunk count limit " + std::to_string(ours_.max_chunk_count);
    } else if (ours_.max_message_size != 0 && message_.size() + payload.size() > ours_.max_message_size) {
        exceeded = "Response exceeds the message size limit " + std::to_string(ours_.max_message_size);
    }
    if (exceeded.empty()) {
        // The one chunk of a message is not copied here: the event takes it straight from the chunk.
        if (!final_chunk || partial_->chunks > 1) message_.insert(message_.end(), payload.begin(), payload.end());
        return std::nullopt;
    }
    // The server ignored the limits of our Hello. The chunks still frame correctly, so only this response is
    // given up: what was collected is dropped and the rest of its chunks are skipped as they arrive.
    partial_->too_large = true;
    drop_message();
    ChannelEvent event = make_event(ChannelEvent::Kind::TooLarge);
    event.request_id = partial_->request_id;
    event.error = ErrorMessage{status::BadResponseTooLarge, std::move(exceeded)};
    return event;
}

// The first number is taken as it comes. After that, each must be the previous plus one, or below
// 1024 after one above the wrap point. For example, 4294966300 followed by 5 passes, but 10
// followed by 12 fails.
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
    // After UINT32_MAX the next id is 1, so 0 is never handed out after a wrap.
    next_request_id_ = next_request_id_ == UINT32_MAX ? 1 : next_request_id_ + 1;
    return id;
}

// On a renewal, meaning the channel is open and the token id is new, the current token and keys
// become the previous ones. check_token then still accepts chunks sent under the old token until
// the server uses the new one. The first call only sets the current token and opens the channel.
void ChannelCore::set_security_token(std::uint32_t channel_id, std::uint32_t token_id, std::optional<TokenKeys> keys) {
    if (channel_open_ && token_id != token_id_) {
        previous_token_id_ = token_id_;
        previous_keys_ = std::move(keys_);
    }
    channel_id_ = channel_id;
    token_id_ = token_id;
    keys_ = std::move(keys);
    channel_open_ = true;
}

std::size_t ChannelCore::security_header_size(MessageType type) const {
    // Policy URI, certificate and thumbprint are each a four-byte length followed by their bytes,
    // which is what encode_message writes.
    if (type != MessageType::Open) return 4;  // the token id
    // Policy URI, sender certificate and receiver thumbprint; the last two null without security.
    if (!security_) return 4 + kSecurityPolicyNoneUri.size() + 4 + 4;
    return 4 + security_->policy_uri().size() + 4 + security_->own_certificate().size() + 4 +
           security_->server_certificate_thumbprint().size();
}

ChunkProtection ChannelCore::sending_protection(MessageType type) const {
    if (!security_) return {};
    return type == MessageType::Open ? security_->asymmetric_sending() : security_->symmetric();
}

// Before the Acknowledge, kMinChunkSize is used because no send chunk size has been agreed yet.
// The result is the body bytes that fit in one chunk after the headers, the sequence header, the
// signature and the padding size.
std::size_t ChannelCore::max_body_per_chunk(MessageType type) const {
    const std::size_t chunk_size = acknowledged_ ? negotiated_.send_chunk_size : kMinChunkSize;
    const std::size_t headers = kMessageHeaderSize + 4 + security_header_size(type);
    const ChunkProtection protection = sending_protection(type);
    // Without encryption the signature simply follows the body.
    std::size_t room = chunk_size - std::min(chunk_size, headers);
    std::size_t overhead = kSequenceHeaderSize + protection.signature_size;
    if (protection.encrypted) {
        // Whole encrypted blocks, each carrying a plaintext block, with room for the padding size byte(s).
        room = room / protection.cipher_block_size * protection.plain_block_size;
        overhead += protection.extra_padding_byte ? 2 : 1;
    }
    return room > overhead ? room - overhead : 0;
}

// Expects out to hold a chunk from start whose security header ends at header_end, followed by the
// sequence header and body, with a placeholder size. The final size must be written before
// signing, because the signature covers the whole chunk, headers included.
void ChannelCore::protect_chunk(std::vector<std::uint8_t>& out, std::size_t start, std::size_t header_end,
                                bool asymmetric) {
    const ChunkProtection protection = asymmetric ? security_->asymmetric_sending() : security_->symmetric();
    if (!asymmetric && !keys_) {
        throw OpcUaError(status::BadSecureChannelTokenUnknown, "No security token to send a message with");
    }
    if (protection.encrypted) {
        const std::size_t size_bytes = protection.extra_padding_byte ? 2 : 1;
        const std::size_t unpadded = out.size() - header_end + size_bytes + protection.signature_size;
        const std::size_t block = protection.plain_block_size;
        // Pads the plaintext to whole blocks. For example, 300 unpadded bytes with 214-byte blocks
        // gives padding 128, making 428 bytes, which is two blocks. The size byte and each padding
        // byte all hold the low byte of the count.
        const std::size_t padding = (block - unpadded % block) % block;
        const auto low = static_cast<std::uint8_t>(padding & 0xff);
        out.push_back(low);
        out.insert(out.end(), padding, low);
        if (protection.extra_padding_byte) out.push_back(static_cast<std::uint8_t>(padding >> 8));
    }
    // Converts the plaintext length into its length after encryption. For example, 428 secured
    // bytes make two 214-byte blocks, which become 512 bytes with 256-byte cipher blocks.
    const std::size_t secured = out.size() - header_end + protection.signature_size;
    const std::size_t chunk_size =
        header_end - start +
        (protection.encrypted ? secured / protection.plain_block_size * protection.cipher_block_size : secured);
    const auto size = static_cast<std::uint32_t>(chunk_size);
    std::memcpy(out.data() + start + 4, &size, 4);

    const std::span<const std::uint8_t> to_sign(out.data() + start, out.size() - start);
    const std::vector<std::uint8_t> signature =
        asymmetric ? security_->asymmetric_sign(to_sign) : security_->symmetric_sign(keys_->client, to_sign);
    out.insert(out.end(), signature.begin(), signature.end());
    if (protection.encrypted) {
        const std::span<const std::uint8_t> to_encrypt(out.data() + header_end, out.size() - header_end);
        const std::vector<std::uint8_t> encrypted = asymmetric
                                                        ? security_->asymmetric_encrypt(to_encrypt)
                                                        : security_->symmetric_encrypt(keys_->client, to_encrypt);
        out.resize(header_end);
        out.insert(out.end(), encrypted.begin(), encrypted.end());
    }
    // Compares the chunk that was actually built with the size already written into its header and
    // signed.
    if (out.size() - start != chunk_size) {
        throw OpcUaError(status::BadInternalError, "Secured chunk of " + std::to_string(out.size() - start) +
                                                       " bytes instead of " + std::to_string(chunk_size));
    }
}

// Returns the sequence header and body of a secured chunk, with signature and padding removed. The
// plain headers are copied in front of the decrypted part because the signature covers them too.
std::vector<std::uint8_t> ChannelCore::unprotect_chunk(std::span<const std::uint8_t> chunk, std::size_t header_end,
                                                       bool asymmetric, const SymmetricKeys* keys) {
    const ChunkProtection protection = asymmetric ? security_->asymmetric_receiving() : security_->symmetric();
    const auto secured = chunk.subspan(header_end);
    std::vector<std::uint8_t> message(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(header_end));
    if (protection.encrypted) {
        if (secured.size() % protection.cipher_block_size != 0) {
            fail(status::BadSecurityChecksFailed, "Encrypted part of " + std::to_string(secured.size()) +
                                                      " bytes is not a whole number of " +
                                                      std::to_string(protection.cipher_block_size) + "-byte blocks");
        }
        std::vector<std::uint8_t> decrypted;
        try {
            decrypted =
                asymmetric ? security_->asymmetric_decrypt(secured) : security_->symmetric_decrypt(*keys, secured);
        } catch (const std::exception& error) {
            fail(status::BadSecurityChecksFailed, "Chunk does not decrypt: " + description_of(error));
        }
        message.insert(message.end(), decrypted.begin(), decrypted.end());
    } else {
        message.insert(message.end(), secured.begin(), secured.end());
    }
    // Keeps the signature and sequence-header offsets below from going past the start of the
    // decrypted data.
    if (message.size() < header_end + kSequenceHeaderSize + protection.signature_size) {
        fail(status::BadSecurityChecksFailed,
             "Chunk of " + std::to_string(chunk.size()) + " bytes is too short for its sequence header and signature");
    }
    const std::size_t signed_end = message.size() - protection.signature_size;
    const std::span<const std::uint8_t> data(message.data(), signed_end);
    const std::span<const std::uint8_t> signature(message.data() + signed_end, protection.signature_size);
    const bool valid = asymmetric ? security_->asymmetric_verify(data, signature)
                                  : security_->symmetric_verify(*keys, data, signature);
    if (!valid) fail(status::BadSecurityChecksFailed, "Chunk signature is invalid");

    std::size_t content_end = signed_end;
    if (protection.encrypted) {
        // PaddingSize, that many bytes of its value, and with long keys the high byte of the count.
        const std::size_t size_bytes = protection.extra_padding_byte ? 2 : 1;
        // room is the space between the sequence header and the signature, where the body, padding
        // and size byte(s) lie. For example, padding 5 with one size byte needs room of at least
        // 6.
        const std::size_t room = content_end - header_end - kSequenceHeaderSize;
        if (room < size_bytes) fail(status::BadSecurityChecksFailed, "Chunk padding is invalid");
        const std::uint8_t low = message[content_end - size_bytes];
        const std::size_t high = protection.extra_padding_byte ? message[content_end - 1] : 0;
        const std::size_t padding = high << 8 | low;
        if (padding + size_bytes > room) fail(status::BadSecurityChecksFailed, "Chunk padding is invalid");
        const std::size_t padding_start = content_end - size_bytes - padding;
        // Checks the padding bytes and the low size byte after them, which must all equal the low
        // byte of the count. With padding 5, that is six bytes.
        for (std::size_t i = padding_start; i < padding_start + padding + 1; ++i) {
            if (message[i] != low) fail(status::BadSecurityChecksFailed, "Chunk padding is invalid");
        }
        content_end = padding_start;
    }
    return std::vector<std::uint8_t>(message.begin() + static_cast<std::ptrdiff_t>(header_end),
                                     message.begin() + static_cast<std::ptrdiff_t>(content_end));
}

std::vector<std::uint8_t> ChannelCore::encode_message(MessageType type, std::uint32_t request_id,
                                                      std::span<const std::uint8_t> body) {
    // The checks below run before any chunk is written or any sequence number is used. An empty
    // body still gets one chunk.
    const std::size_t max_payload = max_body_per_chunk(type);
    if (max_payload == 0) {
        throw OpcUaError(status::BadTcpMessageTooLarge, "The server's chunk size leaves no room for a message body");
    }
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
    out.reserve(body.size() + chunks * (kMessageHeaderSize + 4 + security_header_size(type) + kSequenceHeaderSize));
    for (std::size_t index = 0; index < chunks; ++index) {
        const std::size_t begin = index * max_payload;
        const std::size_t length = std::min(max_payload, body.size() - std::min(begin, body.size()));
        const std::size_t start = out.size();
        // The size field is written as 0 here, and filled in once the chunk's final length is
        // known.
        write_message_header(out, type, index + 1 == chunks ? 'F' : 'C', 0);
        BinaryWriter w(out);
        w.write(channel_id_);
        if (type == MessageType::Open && security_) {
            encode(w, String{std::string(security_->policy_uri())});
            const crypto::ByteView own = security_->own_certificate();
            encode(w, ByteString{std::vector<std::uint8_t>(own.begin(), own.end())});
            encode(w, ByteString{security_->server_certificate_thumbprint()});
        } else if (type == MessageType::Open) {
            encode(w, String{std::string(kSecurityPolicyNoneUri)});
            encode(w, ByteString{});
            encode(w, ByteString{});
        } else {
            w.write(token_id_);
        }
        const std::size_t header_end = out.size();
        w.write(next_sent_sequence_);
        // Each chunk takes its own sequence number, so a message of three chunks uses three
        // numbers.
        next_sent_sequence_ = next_sent_sequence_ > kSequenceWrapAbove ? 1 : next_sent_sequence_ + 1;
        w.write(request_id);
        w.write_bytes(body.subspan(std::min(begin, body.size()), length));
        if (security_) {
            protect_chunk(out, start, header_end, type == MessageType::Open);
        } else {
            // Without security, the chunk's size is simply the bytes written for it.
            const std::uint32_t size = static_cast<std::uint32_t>(out.size() - start);
            std::memcpy(out.data() + start + 4, &size, 4);
        }
    }
    return out;
}

}  // namespace qm::opcua
