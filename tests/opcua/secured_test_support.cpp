/*
 * Helpers for tests that drive two ChannelCore instances against each other. SecuredEnds builds
 * the client's security and a mirrored server security from swapped identities. acknowledged_core
 * moves a core past the Acknowledge. open_token runs one OpenSecureChannel exchange between the
 * two cores and installs the derived keys. split_chunks and reseal_symmetric_chunk let a test cut
 * a stream into chunks and re-sign or re-encrypt one of them under other keys.
 */
#include "secured_test_support.hpp"

#include "opcua/crypto/symmetric.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/service_message.hpp"

#include <cstring>
#include <stdexcept>

namespace qm::opcua::test {
namespace {

// The symmetric chunk header stays in the clear but is covered by the signature; only the bytes
// after it are decrypted and encrypted again.
constexpr std::size_t kSymmetricHeaderSize = 16;

// Feeds all bytes first, then collects every event the core has ready; a feed that completes no
// message gives an empty vector, which callers reject.
std::vector<ChannelEvent> drain(ChannelCore& core, ByteView bytes) {
    core.feed(bytes);
    std::vector<ChannelEvent> events;
    while (auto event = core.next_event()) events.push_back(std::move(*event));
    return events;
}

}  // namespace

SecuredEnds::SecuredEnds(const std::string& policy, MessageSecurityMode mode, const TestIdentity& client_identity,
                         const TestIdentity& server_identity) {
    client_settings = {policy, mode, client_identity.certificate_der, client_identity.private_key,
                       server_identity.certificate_der};
    client = make_channel_security(client_settings);
    // The server end gets the identities swapped, so its own certificate is the server's and its
    // peer's is the client's.
    server = std::make_shared<MirroredSecurity>(make_channel_security(
        {policy, mode, server_identity.certificate_der, server_identity.private_key, client_identity.certificate_der}));
}

ChannelCore acknowledged_core(std::shared_ptr<const ChannelSecurity> security, TransportLimits limits) {
    ChannelCore core(limits, std::move(security));
    // Both client and server cores are fed an Acknowledge, so each reaches the same state; any
    // other first event throws.
    core.feed(encode_acknowledge({0, limits}));
    const auto event = core.next_event();
    if (!event || event->kind != ChannelEvent::Kind::Acknowledge) throw std::runtime_error("no acknowledge");
    return core;
}

OpenedToken open_token(ChannelCore& client, ChannelCore& server, const ChannelSecurity& client_security,
                       const ChannelSecurity& server_security, std::uint32_t channel_id, std::uint32_t token_id,
                       bool server_switches) {
    OpenSecureChannelRequest request;
    // Issue only while the client core has no channel id yet, Renew afterwards.
    request.request_type = client.channel_id() == 0 ? SecurityTokenRequestType::Issue : SecurityTokenRequestType::Renew;
    request.client_nonce = client_security.create_nonce();
    const std::uint32_t request_id = client.next_request_id();
    const auto received =
        drain(server, client.encode_message(MessageType::Open, request_id, encode_service_message(request)));
    if (received.size() != 1 || received[0].type != MessageType::Open) throw std::runtime_error("no OPN request");
    // The server takes the client nonce from the decoded request, not from `request`, so the nonce
    // must survive the encoding.
    const auto decoded = decode_service_message<OpenSecureChannelRequest>(received[0].body);

    OpenSecureChannelResponse response;
    response.security_token.channel_id = channel_id;
    response.security_token.token_id = token_id;
    response.server_nonce = server_security.create_nonce();
    // The nonces go in as (server, client); with the mirrored security this yields the keys as the
    // server holds them.
    const TokenKeys server_keys = server_security.derive_keys(*response.server_nonce, *decoded.client_nonce);
    const auto answered = drain(
        client, server.encode_message(MessageType::Open, received[0].request_id, encode_service_message(response)));
    if (answered.size() != 1 || answered[0].type != MessageType::Open) throw std::runtime_error("no OPN response");
    const TokenKeys client_keys = client_security.derive_keys(*request.client_nonce, *response.server_nonce);
    // Without the switch the server keeps its previous token while the client moves to the new
    // one.
    if (server_switches) server.set_security_token(channel_id, token_id, server_keys);
    client.set_security_token(channel_id, token_id, client_keys);
    return {client_keys, server_keys};
}

Bytes reseal_symmetric_chunk(ByteView chunk, const SymmetricKeys& opened_with, const SymmetricKeys& sealed_with,
                             bool encrypted, const std::function<void(Bytes&)>& change) {
    const ByteView secured = chunk.subspan(kSymmetricHeaderSize);
    Bytes plaintext =
        encrypted ? crypto::aes_cbc_decrypt(opened_with.encrypting_key, opened_with.initialization_vector, secured)
                  : Bytes(secured.begin(), secured.end());
    // Strips the trailing HMAC-SHA256 signature, so `change` sees everything before it, padding
    // included.
    plaintext.resize(plaintext.size() - crypto::kHmacSha256Size);
    change(plaintext);
    Bytes header(chunk.begin(), chunk.begin() + kSymmetricHeaderSize);
    const std::size_t secured_size = plaintext.size() + crypto::kHmacSha256Size;
    const auto size = static_cast<std::uint32_t>(kSymmetricHeaderSize + secured_size);
    // Bytes 4 to 7 hold the chunk size, rewritten because `change` may resize the plaintext; for
    // example, 100 plaintext bytes give 16 + 100 + 32 = 148.
    std::memcpy(header.data() + 4, &size, 4);
    Bytes signed_bytes = header;
    signed_bytes.insert(signed_bytes.end(), plaintext.begin(), plaintext.end());
    // The signature covers the header and the plaintext and is computed before encryption.
    const Bytes signature = crypto::hmac_sha256(sealed_with.signing_key, signed_bytes);
    plaintext.insert(plaintext.end(), signature.begin(), signature.end());
    const Bytes secured_part =
        encrypted ? crypto::aes_cbc_encrypt(sealed_with.encrypting_key, sealed_with.initialization_vector, plaintext)
                  : plaintext;
    header.insert(header.end(), secured_part.begin(), secured_part.end());
    return header;
}

std::vector<Bytes> split_chunks(ByteView stream) {
    std::vector<Bytes> chunks;
    // Any tail shorter than a message header is ignored. A size below the header size or running
    // past the end throws, so a zero size cannot loop forever.
    for (std::size_t at = 0; at + kMessageHeaderSize <= stream.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, stream.data() + at + 4, 4);
        if (size < kMessageHeaderSize || at + size > stream.size()) throw std::runtime_error("broken chunk stream");
        chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return chunks;
}

}  // namespace qm::opcua::test
