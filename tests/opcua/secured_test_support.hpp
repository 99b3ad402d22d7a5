#pragma once

// Both ends of a secured channel for the tests: the client's security, and a server's made from the same
// OpenSSL implementation with the certificates swapped and the token keys mirrored, so that a second
// ChannelCore can play the server.

#include "crypto_test_support.hpp"

#include "opcua/channel_core.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qm::opcua::test {

// The server's side of a channel: sends with the server keys of a token and receives with the client keys.
class MirroredSecurity final : public ChannelSecurity {
public:
    explicit MirroredSecurity(std::shared_ptr<const ChannelSecurity> inner) : inner_(std::move(inner)) {}

    // What the server's OpenSecureChannel header names instead of its own certificate and the thumbprint of
    // the client's: a server answering for another certificate.
    std::optional<Bytes> claimed_certificate;
    std::optional<Bytes> claimed_thumbprint;
    // Signs OpenSecureChannel chunks with one bit of the signature flipped.
    bool corrupt_asymmetric_signature = false;

    std::string_view policy_uri() const override { return inner_->policy_uri(); }
    std::size_t nonce_length() const override { return inner_->nonce_length(); }
    Bytes create_nonce() const override { return inner_->create_nonce(); }
    // The server nonce comes first here: the mirror is called with (its own nonce, the client's).
    TokenKeys derive_keys(ByteView server_nonce, ByteView client_nonce) const override {
        TokenKeys keys = inner_->derive_keys(client_nonce, server_nonce);
        std::swap(keys.client, keys.server);
        return keys;
    }
    ByteView own_certificate() const override {
        return claimed_certificate ? ByteView(*claimed_certificate) : inner_->own_certificate();
    }
    Bytes server_certificate_thumbprint() const override {
        return claimed_thumbprint.value_or(inner_->server_certificate_thumbprint());
    }
    void check_asymmetric_header(ByteView sender, ByteView receiver) const override {
        inner_->check_asymmetric_header(sender, receiver);
    }
    ChunkProtection asymmetric_sending() const override { return inner_->asymmetric_sending(); }
    ChunkProtection asymmetric_receiving() const override { return inner_->asymmetric_receiving(); }
    Bytes asymmetric_sign(ByteView data) const override {
        Bytes signature = inner_->asymmetric_sign(data);
        if (corrupt_asymmetric_signature) signature.back() ^= 1;
        return signature;
    }
    bool asymmetric_verify(ByteView data, ByteView signature) const override {
        return inner_->asymmetric_verify(data, signature);
    }
    Bytes asymmetric_encrypt(ByteView data) const override { return inner_->asymmetric_encrypt(data); }
    Bytes asymmetric_decrypt(ByteView data) const override { return inner_->asymmetric_decrypt(data); }
    ChunkProtection symmetric() const override { return inner_->symmetric(); }
    Bytes symmetric_sign(const SymmetricKeys& keys, ByteView data) const override {
        return inner_->symmetric_sign(keys, data);
    }
    bool symmetric_verify(const SymmetricKeys& keys, ByteView data, ByteView signature) const override {
        return inner_->symmetric_verify(keys, data, signature);
    }
    Bytes symmetric_encrypt(const SymmetricKeys& keys, ByteView data) const override {
        return inner_->symmetric_encrypt(keys, data);
    }
    Bytes symmetric_decrypt(const SymmetricKeys& keys, ByteView data) const override {
        return inner_->symmetric_decrypt(keys, data);
    }

private:
    std::shared_ptr<const ChannelSecurity> inner_;
};

// The security of both ends for a policy and mode, with the identities it was made from.
struct SecuredEnds {
    SecuredEnds(const std::string& policy, MessageSecurityMode mode, const TestIdentity& client,
                const TestIdentity& server);
    ChannelSecuritySettings client_settings;
    std::shared_ptr<const ChannelSecurity> client;
    std::shared_ptr<const ChannelSecurity> server;
};

// A core past the Hello/Acknowledge exchange (a server-side core is fed an Acknowledge of its own).
ChannelCore acknowledged_core(std::shared_ptr<const ChannelSecurity> security, TransportLimits limits = {});

struct OpenedToken {
    TokenKeys client;  // as the client holds them
    TokenKeys server;  // as the server holds them (mirrored)
};
// Runs OpenSecureChannel between the cores (Issue when the client has no token yet, else Renew) and gives
// the client the new token; the server gets it too unless `server_switches` is false.
OpenedToken open_token(ChannelCore& client, ChannelCore& server, const ChannelSecurity& client_security,
                       const ChannelSecurity& server_security, std::uint32_t channel_id, std::uint32_t token_id,
                       bool server_switches = true);

// Decrypts a symmetric chunk (16-byte header) with the keys it was sent with, lets `change` edit the
// plaintext (sequence header, body, padding; no signature), then signs and encrypts it again with
// `sealed_with`. With `encrypted` false the chunk is only signed again.
Bytes reseal_symmetric_chunk(ByteView chunk, const SymmetricKeys& opened_with, const SymmetricKeys& sealed_with,
                             bool encrypted, const std::function<void(Bytes&)>& change);

// The chunks of a byte stream, each as it was framed.
std::vector<Bytes> split_chunks(ByteView stream);

}  // namespace qm::opcua::test
