#pragma once

// The byte-level core of a client's secure channel: framing of the incoming byte stream, chunk reassembly with
// its limits, signatures, encryption and sequence-number checks, and chunking of outgoing messages.
// It does no I/O: bytes go in, events come out, and outgoing bytes are returned to the caller. Without a
// ChannelSecurity it speaks security policy None; with one, every received chunk is decrypted and its
// signature verified before its sequence number is checked or its body used.

#include "opcua/channel_security.hpp"
#include "opcua/error.hpp"
#include "opcua/tcp_messages.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qm::opcua {

class BinaryReader;

struct ChannelEvent {
    enum class Kind {
        Acknowledge,  // the server accepted the Hello; limits() now holds the negotiated limits
        Error,        // the server sent an Error message and is closing the connection
        Response,     // a complete message (the body: type id and structure)
        Abort,        // the server abandoned the response to request_id
        TooLarge,     // the response to request_id passed our message size or chunk count limit; its request fails
                      // with `error` and the rest of its chunks are skipped, the channel stays usable
    };
    Kind kind = Kind::Response;
    MessageType type = MessageType::Message;  // Response: Open, Message or Close
    std::uint32_t request_id = 0;             // Response, Abort, TooLarge
    std::vector<std::uint8_t> body;           // Response
    ErrorMessage error;                       // Error, Abort, TooLarge
};

class ChannelCore {
public:
    explicit ChannelCore(TransportLimits ours = {}, std::shared_ptr<const ChannelSecurity> security = nullptr);

    const TransportLimits& our_limits() const { return ours_; }
    bool acknowledged() const { return acknowledged_; }
    const NegotiatedLimits& limits() const { return negotiated_; }
    std::uint32_t channel_id() const { return channel_id_; }
    std::uint32_t token_id() const { return token_id_; }

    // The Hello that starts the connection.
    std::vector<std::uint8_t> hello(std::string_view endpoint_url) const;

    // Appends received bytes.
    void feed(std::span<const std::uint8_t> bytes);
    // The next complete event, or nothing until more bytes arrive. A protocol violation throws OpcUaError;
    // the core stays failed and every later call throws the same error. A response beyond our limits is no
    // violation: it ends in a TooLarge event.
    std::optional<ChannelEvent> next_event();
    // Bytes received but not yet turned into events (a partial chunk, a partial message).
    std::size_t buffered_bytes() const;

    // Fresh request id: never 0, one for each request sent.
    std::uint32_t next_request_id();
    // The channel id and token of an OpenSecureChannel response, with the token's keys on a secured channel.
    // Outgoing messages use the new token at once. The previous token and its keys stay accepted for messages
    // the server sent before it saw the new one, until the first message under the new token arrives.
    void set_security_token(std::uint32_t channel_id, std::uint32_t token_id,
                            std::optional<TokenKeys> keys = std::nullopt);

    // The most body bytes one outgoing chunk of the type carries, after headers, signature and padding.
    std::size_t max_body_per_chunk(MessageType type) const;

    // The chunks of one outgoing message (OPN, MSG or CLO), ready to be written. Throws
    // OpcUaError(BadRequestTooLarge) when the message exceeds the server's message size or chunk count.
    std::vector<std::uint8_t> encode_message(MessageType type, std::uint32_t request_id,
                                             std::span<const std::uint8_t> body);

private:
    // One received chunk, its size already checked against our receive buffer.
    std::optional<ChannelEvent> handle_chunk(const MessageHeader& header, std::span<const std::uint8_t> chunk);
    // Before the Acknowledge only an Acknowledge may come; anything else fails the core.
    ChannelEvent accept_acknowledge(MessageType type, std::span<const std::uint8_t> body);
    // The server's Error message on an open connection.
    ChannelEvent error_event(std::span<const std::uint8_t> body);
    // A chunk of an OPN, MSG or CLO message: its headers checked, its protection removed, its payload assembled.
    std::optional<ChannelEvent> handle_message_chunk(const MessageHeader& header, std::span<const std::uint8_t> chunk);
    // The security header of an OPN chunk: the policy must be ours, and with security the certificate and
    // thumbprint must be the ones the channel was opened with.
    void check_asymmetric_header(BinaryReader& r);
    // The token id of a MSG or CLO chunk: the current token or the previous one. Gives the keys the server
    // protected the chunk with (none without security); the first chunk under the current token retires the previous.
    const SymmetricKeys* check_token(BinaryReader& r);
    // Reads the sequence number and request id, checks the channel id and the sequence; gives the request id.
    std::uint32_t read_sequence_header(BinaryReader& r, std::uint32_t channel_id);
    // An abort chunk: the partial message of its request is dropped.
    ChannelEvent abort_event(std::uint32_t request_id, std::span<const std::uint8_t> payload);
    // Adds an intermediate or final chunk to its message; the Response event with the final chunk.
    std::optional<ChannelEvent> assemble(const MessageHeader& header, std::uint32_t request_id,
                                         std::span<const std::uint8_t> payload);
    [[noreturn]] void fail(StatusCode status, std::string description,
                           std::optional<StatusCode> server_reason = std::nullopt);
    // Adds the chunk's payload to the message being reassembled; the TooLarge event when it passes our limits.
    std::optional<ChannelEvent> collect_payload(std::span<const std::uint8_t> payload, bool final_chunk);
    // Empties the reassembly buffer, keeping its room unless that is large.
    void drop_message();
    void check_sequence_number(std::uint32_t sequence_number);
    std::size_t security_header_size(MessageType type) const;
    ChunkProtection sending_protection(MessageType type) const;
    // Pads, signs and encrypts the chunk that starts at `start` in `out`; its headers end at `header_end`.
    void protect_chunk(std::vector<std::uint8_t>& out, std::size_t start, std::size_t header_end, bool asymmetric);
    // The sequence header and body of a received secured chunk, decrypted and with signature and padding checked.
    std::vector<std::uint8_t> unprotect_chunk(std::span<const std::uint8_t> chunk, std::size_t header_end,
                                              bool asymmetric, const SymmetricKeys* keys);

    TransportLimits ours_;
    std::shared_ptr<const ChannelSecurity> security_;
    NegotiatedLimits negotiated_;
    bool acknowledged_ = false;

    std::vector<std::uint8_t> input_;
    std::size_t input_offset_ = 0;
    std::optional<OpcUaError> failure_;

    std::uint32_t channel_id_ = 0;
    std::uint32_t token_id_ = 0;
    std::optional<std::uint32_t> previous_token_id_;
    std::optional<TokenKeys> keys_;
    std::optional<TokenKeys> previous_keys_;
    bool channel_open_ = false;

    std::optional<std::uint32_t> last_received_sequence_;
    std::uint32_t next_sent_sequence_ = 1;
    std::uint32_t next_request_id_ = 1;

    // The one message being reassembled (chunks of a message arrive back to back).
    struct Partial {
        MessageType type;
        std::uint32_t request_id;
        std::uint32_t chunks = 0;
        bool too_large = false;  // its request has failed; the chunks up to its final one are skipped
    };
    std::optional<Partial> partial_;
    // The payloads of its chunks so far; kept from message to message so that it is not grown anew each time.
    std::vector<std::uint8_t> message_;
};

}  // namespace qm::opcua
