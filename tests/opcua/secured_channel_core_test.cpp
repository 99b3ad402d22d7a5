// The channel core on secured channels: each policy and mode end to end between a client core and a server
// core, the chunk layout checked against the `openssl` command, tampered chunks, token renewal, and the
// chunk-size arithmetic under a fake policy with odd block sizes.

#include "secured_test_support.hpp"

#include "opcua/binary_writer.hpp"
#include "opcua/crypto/key_derivation.hpp"
#include "opcua/crypto/symmetric.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/security_policy.hpp"
#include "support/security_policies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace qm::opcua::test {
namespace {

using testing::kAes128;
using testing::kAes256;
using testing::kBasic256Sha256;
// Short names for the two secured modes that the case tables below use.
constexpr auto kSign = MessageSecurityMode::Sign;
constexpr auto kEncrypt = MessageSecurityMode::SignAndEncrypt;

// Builds a body whose bytes change from one position to the next, so a 32-byte slice of it showing
// up in the wire means the body went out in clear. The `i / 251` term breaks the 256-byte period
// of `i * 13`; for example, byte 251 is 192, not 251 * 13 mod 256. The same size always gives the
// same bytes, so a test can rebuild the expected body from its size.
Bytes counting_bytes(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
    return out;
}

// Feeds every byte first and then drains all events the core has ready. A message spread over
// several chunks comes out as one event, which is why the tests expect exactly one event per
// message. Errors from feed or next_event propagate to the caller.
std::vector<ChannelEvent> deliver(ChannelCore& core, ByteView bytes) {
    core.feed(bytes);
    std::vector<ChannelEvent> events;
    while (auto event = core.next_event()) events.push_back(std::move(*event));
    return events;
}

// Turns a refused delivery into its error text, or "no error", so a test can compare it with
// EXPECT_EQ.
std::string delivery_failure(ChannelCore& core, ByteView bytes) {
    try {
        deliver(core, bytes);
    } catch (const OpcUaError& error) {
        return error.what();
    }
    return "no error";
}

// True when the needle's bytes occur, contiguous, somewhere in the haystack.
bool contains(ByteView haystack, ByteView needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Identities are built once per suite and shared by every test in it. They are released in
// TearDownTestSuite.
class SecuredCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        identities_[2048] = std::make_unique<TestIdentity>(2048, "urn:quillmarden:test-client");
        identities_[4096] = std::make_unique<TestIdentity>(4096, "urn:quillmarden:test-server-4096");
        server_2048_ = std::make_unique<TestIdentity>(2048, "urn:quillmarden:test-server");
    }
    static void TearDownTestSuite() {
        identities_.clear();
        server_2048_.reset();
    }
    static const TestIdentity& client_identity() { return *identities_[2048]; }
    // Any size but 4096 gives the separate 2048-bit server, never the client, so the client and
    // server certificates always differ.
    static const TestIdentity& server_identity(int bits) { return bits == 4096 ? *identities_[4096] : *server_2048_; }

    // The 2048 slot holds the client, which is why the 2048-bit server lives in its own member.
    static std::map<int, std::unique_ptr<TestIdentity>> identities_;
    static std::unique_ptr<TestIdentity> server_2048_;
};
std::map<int, std::unique_ptr<TestIdentity>> SecuredCoreTest::identities_;
std::unique_ptr<TestIdentity> SecuredCoreTest::server_2048_;

// One policy, one mode and the server's key size. The key size sets the RSA block size of the
// asymmetric chunks: 256 bytes for 2048 bits, 512 for 4096.
struct PolicyCase {
    std::string policy;
    MessageSecurityMode mode;
    int server_key_bits;
};

TEST_F(SecuredCoreTest, EveryPolicyAndModeCarriesMultiChunkMessagesBothWays) {
    // An 8192-byte send buffer, which bounds every chunk checked below.
    const TransportLimits limits{8192, 8192, 0, 0};
    // Every secured policy in both modes with a 2048-bit server, plus two cases with a 4096-bit
    // server for the larger asymmetric blocks.
    for (const PolicyCase& c : {PolicyCase{kBasic256Sha256, kSign, 2048}, PolicyCase{kBasic256Sha256, kEncrypt, 2048},
                                PolicyCase{kAes128, kSign, 2048}, PolicyCase{kAes128, kEncrypt, 2048},
                                PolicyCase{kAes256, kSign, 2048}, PolicyCase{kAes256, kEncrypt, 2048},
                                PolicyCase{kAes256, kEncrypt, 4096}, PolicyCase{kBasic256Sha256, kSign, 4096}}) {
        SCOPED_TRACE(c.policy + " mode " + std::to_string(static_cast<int>(c.mode)) + " server key " +
                     std::to_string(c.server_key_bits));
        // Matching client and server security for this case, with the client and server identities
        // swapped between the two ends.
        const SecuredEnds ends(c.policy, c.mode, client_identity(), server_identity(c.server_key_bits));
        ChannelCore client = acknowledged_core(ends.client, limits);
        ChannelCore server = acknowledged_core(ends.server, limits);

        // OpenSecureChannel with a body over several asymmetric chunks: never readable on the wire.
        const Bytes open_body = counting_bytes(3 * client.max_body_per_chunk(MessageType::Open) + 5);
        const Bytes open_wire = client.encode_message(MessageType::Open, 1, open_body);
        // This holds even in mode Sign, where the later symmetric message does appear in clear.
        EXPECT_FALSE(contains(open_wire, ByteView(open_body).subspan(100, 32)));
        auto events = deliver(server, open_wire);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].body, open_body);
        // Each asymmetric chunk stays within the send buffer.
        for (const Bytes& chunk : split_chunks(open_wire)) EXPECT_LE(chunk.size(), limits.send_buffer_size);

        // Installs token 1 on channel 5 at both ends, so symmetric messages can follow in both
        // directions.
        open_token(client, server, *ends.client, *ends.server, 5, 1);
        for (const bool from_client : {true, false}) {
            ChannelCore& sender = from_client ? client : server;
            ChannelCore& receiver = from_client ? server : client;
            const std::size_t max_body = sender.max_body_per_chunk(MessageType::Message);
            // Two full chunks plus 17 bytes, hence exactly three chunks.
            const Bytes body = counting_bytes(2 * max_body + 17);
            const Bytes wire = sender.encode_message(MessageType::Message, 9, body);
            const auto chunks = split_chunks(wire);
            ASSERT_EQ(chunks.size(), 3u);
            // A full chunk uses the chunk size up to less than one encrypted block.
            EXPECT_LE(chunks[0].size(), limits.send_buffer_size);
            // With encryption a full chunk is whole 16-byte blocks, so it may fall up to 15 bytes
            // short of 8192. In mode Sign there are no blocks, so size + 1 > 8192 forces the chunk
            // to be exactly 8192 bytes.
            EXPECT_GT(chunks[0].size() + (c.mode == kEncrypt ? 16 : 1), limits.send_buffer_size);
            // Only mode Sign leaves the body readable on the wire.
            EXPECT_EQ(contains(wire, ByteView(body).subspan(50, 32)), c.mode == kSign);
            events = deliver(receiver, wire);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].body, body);
        }
    }
}

// The chunks the client writes, taken apart with the `openssl` command alone: RSA-OAEP decryption with the
// server key and the client's signature for OpenSecureChannel, then AES-CBC and HMAC-SHA256 with keys
// from the TLS PRF for a message.
TEST_F(SecuredCoreTest, ChunkLayoutMatchesTheOpensslCommand) {
    qm::testing::TempDir scratch("qm-layout");
    // Runs the openssl command in the scratch directory. The file helper writes bytes there and
    // returns the path.
    const auto run = [&](const std::vector<std::string>& arguments) { return run_openssl(scratch.path(), arguments); };
    const auto file = [&](const std::string& name, ByteView bytes) {
        write_file(scratch.path() / name, bytes);
        return (scratch.path() / name).string();
    };
    const TestIdentity& server_id = server_identity(2048);
    const SecuredEnds ends(kAes256, kEncrypt, client_identity(), server_id);
    ChannelCore client = acknowledged_core(ends.client);
    ChannelCore server = acknowledged_core(ends.server);

    // OpenSecureChannel: header, asymmetric security header, then 256-byte OAEP-SHA256 blocks.
    const Bytes body = counting_bytes(300);
    const Bytes chunk = client.encode_message(MessageType::Open, 1, body);
    // The 12 bytes are the message header (type, chunk flag and size) plus the channel id. Then
    // come the policy URI with its 4-byte length, the client certificate with its length, and a
    // 4-byte length followed by the 20-byte SHA-1 thumbprint of the server certificate.
    const std::size_t uri_end = 12 + 4 + kAes256.size();
    const std::size_t header_end = uri_end + 4 + client_identity().certificate_der.size() + 4 + 20;
    // Everything after the header must be whole 256-byte RSA-2048 ciphertext blocks.
    ASSERT_EQ((chunk.size() - header_end) % 256, 0u);
    // The header's last 20 bytes must equal the SHA-1 digest of the server certificate, parsed
    // from after "= " in openssl's output.
    EXPECT_EQ(
        Bytes(chunk.begin() + static_cast<std::ptrdiff_t>(header_end) - 20,
              chunk.begin() + static_cast<std::ptrdiff_t>(header_end)),
        from_hex(run({"dgst", "-sha1", file("server.der", server_id.certificate_der)})
                     .substr(run({"dgst", "-sha1", file("server.der", server_id.certificate_der)}).find("= ") + 2)));
    Bytes plaintext;
    // Each 256-byte block is decrypted on its own with OAEP using SHA-256 for both the hash and
    // MGF1, and the plaintexts are joined in order.
    for (std::size_t at = header_end; at < chunk.size(); at += 256) {
        file("block.bin", ByteView(chunk).subspan(at, 256));
        run({"pkeyutl", "-decrypt", "-inkey", server_id.private_key_pem().string(), "-in", "block.bin", "-out",
             "plain.bin", "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt",
             "rsa_mgf1_md:sha256"});
        const Bytes piece = read_file(scratch.path() / "plain.bin");
        plaintext.insert(plaintext.end(), piece.begin(), piece.end());
    }
    // Sequence header, body, padding (each byte its count), then the 256-byte PSS signature.
    ASSERT_GT(plaintext.size(), 8 + body.size() + 1 + 256);
    // Skips the 8-byte sequence header, made of the sequence number and the request id.
    EXPECT_EQ(Bytes(plaintext.begin() + 8, plaintext.begin() + 8 + 300), body);
    // The padding count is the byte just before the 256-byte signature.
    const std::size_t padding = plaintext[plaintext.size() - 257];
    EXPECT_EQ(8 + body.size() + 1 + padding + 256, plaintext.size());
    // The count byte and each padding byte before it all hold the padding count: 1 + padding bytes
    // in all.
    for (std::size_t i = 8 + body.size(); i < plaintext.size() - 256; ++i) EXPECT_EQ(plaintext[i], padding) << i;
    // The signature covers the clear header and the plaintext up to the signature.
    Bytes signed_part(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(header_end));
    signed_part.insert(signed_part.end(), plaintext.begin(), plaintext.end() - 256);
    file("signed.bin", signed_part);
    file("signature.bin", ByteView(plaintext).last(256));
    // Checks an RSA-PSS signature with a 32-byte salt and SHA-256 MGF1 against the client's public
    // key.
    EXPECT_NO_THROW(run({"dgst", "-sha256", "-verify", client_identity().public_key_pem().string(), "-signature",
                         "signature.bin", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32", "-sigopt",
                         "rsa_mgf1_md:sha256", "signed.bin"}));

    // A message: keys from P_SHA256(server nonce, client nonce), 32 + 32 + 16 bytes.
    deliver(server, chunk);
    // Fixed nonces, so derive_keys can be checked against openssl directly rather than against the
    // nonces of the open exchange.
    const Bytes client_nonce = counting_bytes(32), server_nonce = Bytes(32, 0xA5);
    // Secret is the server nonce and seed is the client nonce, giving the client's keys: 80 bytes
    // split into a 32-byte signing key, a 32-byte encrypting key and a 16-byte IV.
    const std::string material =
        run({"kdf", "-keylen", "80", "-kdfopt", "digest:SHA256", "-kdfopt", "hexsecret:" + to_hex(server_nonce),
             "-kdfopt", "hexseed:" + to_hex(client_nonce), "TLS1-PRF"});
    const Bytes keys = from_hex(material);
    ASSERT_EQ(keys.size(), 80u);
    const TokenKeys derived = ends.client->derive_keys(client_nonce, server_nonce);
    EXPECT_EQ(derived.client.signing_key, Bytes(keys.begin(), keys.begin() + 32));
    EXPECT_EQ(derived.client.encrypting_key, Bytes(keys.begin() + 32, keys.begin() + 64));
    EXPECT_EQ(derived.client.initialization_vector, Bytes(keys.begin() + 64, keys.end()));
    // With secret and seed swapped, the output gives the server's keys; only the signing key is
    // compared.
    const Bytes server_material =
        from_hex(run({"kdf", "-keylen", "80", "-kdfopt", "digest:SHA256", "-kdfopt",
                      "hexsecret:" + to_hex(client_nonce), "-kdfopt", "hexseed:" + to_hex(server_nonce), "TLS1-PRF"}));
    EXPECT_EQ(derived.server.signing_key, Bytes(server_material.begin(), server_material.begin() + 32));

    // Channel 5, token 1, so the next message is sealed with the derived client keys.
    client.set_security_token(5, 1, derived);
    const Bytes message_body = counting_bytes(100);
    const Bytes message = client.encode_message(MessageType::Message, 2, message_body);
    // The first 16 bytes stay in clear: the 12-byte header and the 4-byte token id.
    file("cipher.bin", ByteView(message).subspan(16));
    // -nopad because the chunk carries its own padding, which the checks below inspect.
    run({"enc", "-d", "-aes-256-cbc", "-nopad", "-K", to_hex(derived.client.encrypting_key), "-iv",
         to_hex(derived.client.initialization_vector), "-in", "cipher.bin", "-out", "clear.bin"});
    const Bytes clear = read_file(scratch.path() / "clear.bin");
    ASSERT_EQ(clear.size() % 16, 0u);
    // The 100-byte body follows the 8-byte sequence header.
    EXPECT_EQ(Bytes(clear.begin() + 8, clear.begin() + 108), message_body);
    // The padding count sits just before the 32-byte HMAC.
    const std::size_t message_padding = clear[clear.size() - 33];
    // Here 8 + 100 + 1 + 32 is 141, so the smallest padding giving whole 16-byte blocks is 3, for
    // 144 bytes.
    EXPECT_EQ(8 + 100 + 1 + message_padding + 32, clear.size());
    // The HMAC covers the 16 clear bytes and the plaintext without its HMAC.
    Bytes mac_input(message.begin(), message.begin() + 16);
    mac_input.insert(mac_input.end(), clear.begin(), clear.end() - 32);
    run({"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + to_hex(derived.client.signing_key), "-binary",
         "-out", "mac.bin", file("mac_input.bin", mac_input)});
    EXPECT_EQ(read_file(scratch.path() / "mac.bin"), Bytes(clear.end() - 32, clear.end()));
}

// A server chunk broken after it was protected, or protected with wrong contents: each refused with a clear
// error, and the signature is checked before the sequence number.
TEST_F(SecuredCoreTest, TamperedChunksAreRefusedBeforeTheirSequenceNumberIsLookedAt) {
    struct Case {
        std::string name;
        MessageSecurityMode mode;
        std::function<Bytes(const Bytes& chunk, const SymmetricKeys& server_keys)> tamper;
        std::string error;
    };
    // Flips one bit `from_end` bytes before the chunk's end.
    const auto flip = [](std::size_t from_end) {
        return [from_end](const Bytes& chunk, const SymmetricKeys&) {
            Bytes out = chunk;
            out[out.size() - from_end] ^= 0x10;
            return out;
        };
    };
    // The chunk cut short, with its header's size to match.
    const auto shorten = [](std::size_t by) {
        return [by](const Bytes& chunk, const SymmetricKeys&) {
            // The size is written at offset 4, the header's message size field, so only the cut
            // itself is wrong.
            Bytes out(chunk.begin(), chunk.end() - static_cast<std::ptrdiff_t>(by));
            const auto size = static_cast<std::uint32_t>(out.size());
            std::memcpy(out.data() + 4, &size, 4);
            return out;
        };
    };
    // Changes the chunk's plaintext and seals it again with valid keys, so the signature still
    // matches the changed contents.
    const auto reseal = [](MessageSecurityMode mode, std::function<void(Bytes&)> change) {
        return [mode, change](const Bytes& chunk, const SymmetricKeys& keys) {
            return reseal_symmetric_chunk(chunk, keys, keys, mode == kEncrypt, change);
        };
    };
    const std::string bad_signature = "BadSecurityChecksFailed: Chunk signature is invalid";
    const std::string bad_padding = "BadSecurityChecksFailed: Chunk padding is invalid";
    // Sizes for the 60-byte body in mode SignAndEncrypt: 8 + 60 + 1 + 32 is 101, padded to 112,
    // plus 16 clear bytes gives 128. Shortening by 3 leaves 109 encrypted bytes, which is the
    // ragged case. The server's message has sequence number 2, after the open's 1, so adding 5
    // gives 7. In mode Sign the chunk is 116 bytes and 40 from the end lands in the body.
    const std::vector<Case> cases{
        {"flipped ciphertext", kEncrypt, flip(40), bad_signature},
        {"flipped signature", kSign, flip(1), bad_signature},
        {"flipped body", kSign, flip(40), bad_signature},
        {"one block short", kEncrypt, shorten(16), bad_signature},
        {"ragged ciphertext", kEncrypt, shorten(3),
         "BadSecurityChecksFailed: Encrypted part of 109 bytes is not a whole number of 16-byte blocks"},
        // Signed correctly, but a padding byte differs from the padding size.
        {"padding byte", kEncrypt, reseal(kEncrypt, [](Bytes& plain) { plain[plain.size() - 2] ^= 1; }), bad_padding},
        // A padding size larger than the chunk.
        {"padding size", kEncrypt, reseal(kEncrypt, [](Bytes& plain) { plain.back() = 200; }), bad_padding},
        // A valid signature over a sequence number that does not follow.
        {"sequence", kEncrypt, reseal(kEncrypt, [](Bytes& plain) { plain[0] += 5; }),
         "BadSequenceNumberInvalid: Sequence number 7 does not follow 1"},
        {"sequence, signature broken too", kSign,
         [](const Bytes& chunk, const SymmetricKeys&) {
             Bytes out = chunk;
             // Byte 16 is the sequence number's first byte, in clear in mode Sign. Changing it
             // without resealing breaks the signature, and the signature error is reported rather
             // than the sequence error.
             out[16] += 5;
             return out;
         },
         bad_signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh ends for each case, since a refused chunk leaves the core failed.
        const SecuredEnds ends(kBasic256Sha256, c.mode, client_identity(), server_identity(2048));
        ChannelCore client = acknowledged_core(ends.client);
        ChannelCore server = acknowledged_core(ends.server);
        // The client's keys, whose `server` part is what the server signs and encrypts with.
        const TokenKeys keys = open_token(client, server, *ends.client, *ends.server, 5, 1).client;
        const Bytes chunk = server.encode_message(MessageType::Message, 3, counting_bytes(60));
        EXPECT_EQ(delivery_failure(client, c.tamper(chunk, keys.server)), c.error);
        // The core stays failed.
        EXPECT_EQ(delivery_failure(client, {}), c.error);
    }
}

// An OpenSecureChannel answer that names another sender certificate or another receiver than the client, or
// whose signature is broken.
TEST_F(SecuredCoreTest, AnOpenAnswerForOtherCertificatesOrWithABrokenSignatureIsRefused) {
    const TestIdentity& server_id = server_identity(2048);
    struct Case {
        std::string name;
        std::function<void(MirroredSecurity&)> lie;
        std::string error;
    };
    const std::vector<Case> cases{
        {"sender", [](MirroredSecurity& s) { s.claimed_certificate = server_identity(4096).certificate_der; },
         "BadSecurityChecksFailed: The server answered with a certificate other than the one it was asked with"},
        {"receiver", [](MirroredSecurity& s) { s.claimed_thumbprint = Bytes(20, 0x77); },
         "BadSecurityChecksFailed: The server encrypted its answer for a certificate other than the client's"},
        {"signature", [](MirroredSecurity& s) { s.corrupt_asymmetric_signature = true; },
         "BadSecurityChecksFailed: Chunk signature is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SecuredEnds ends(kAes256, kSign, client_identity(), server_id);
        // A server-side security built with the server's own certificate and key and the client's
        // certificate as peer, then altered by the case's change.
        auto lying = std::make_shared<MirroredSecurity>(make_channel_security(
            {kAes256, kSign, server_id.certificate_der, server_id.private_key, client_identity().certificate_der}));
        c.lie(*lying);
        ChannelCore client = acknowledged_core(ends.client);
        ChannelCore server = acknowledged_core(lying);
        // The server takes the client's open first, then answers it.
        deliver(server, client.encode_message(MessageType::Open, 1, counting_bytes(50)));
        EXPECT_EQ(delivery_failure(client, server.encode_message(MessageType::Open, 1, counting_bytes(60))), c.error);
    }
}

TEST_F(SecuredCoreTest, RenewalKeepsTheOldKeysUntilTheServerUsesTheNewToken) {
    const SecuredEnds ends(kAes128, kEncrypt, client_identity(), server_identity(2048));
    ChannelCore client = acknowledged_core(ends.client);
    ChannelCore server = acknowledged_core(ends.server);
    // Token 1, then token 2 on the same channel 5.
    const OpenedToken first = open_token(client, server, *ends.client, *ends.server, 5, 1);
    // The server answers the renewal but has not seen a message under the new token yet.
    const OpenedToken second = open_token(client, server, *ends.client, *ends.server, 5, 2, false);
    // The renewal gave new keys, yet the server's message under token 1 below is still accepted.
    EXPECT_NE(first.client.server.signing_key, second.client.server.signing_key);
    auto events = deliver(client, server.encode_message(MessageType::Message, 3, counting_bytes(40)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].body, counting_bytes(40));

    // The client already sends under the new token.
    ChannelCore renewed_server = acknowledged_core(ends.server);
    renewed_server.set_security_token(5, 2, second.server);
    ASSERT_EQ(deliver(renewed_server, client.encode_message(MessageType::Message, 9, counting_bytes(10))).size(), 1u);

    // Once the server uses the new token, the old one is refused.
    server.set_security_token(5, 2, second.server);
    // The first message from the server under token 2 is accepted.
    ASSERT_EQ(deliver(client, server.encode_message(MessageType::Message, 4, counting_bytes(41))).size(), 1u);
    Bytes old_token_chunk = server.encode_message(MessageType::Message, 5, counting_bytes(42));
    // Byte 12 is the start of the token id, set to 1. The chunk is then opened with token 2's keys
    // and sealed with token 1's, so only the token id can make it fail.
    old_token_chunk[12] = 1;
    old_token_chunk =
        reseal_symmetric_chunk(old_token_chunk, second.server.client, first.server.client, true, [](Bytes&) {});
    EXPECT_EQ(delivery_failure(client, old_token_chunk),
              "BadSecureChannelTokenUnknown: Server used unknown security token 1");
}

TEST_F(SecuredCoreTest, SettingsThatCannotMakeASecuredChannelAreRefused) {
    const TestIdentity small_key(1024, "urn:quillmarden:small");
    const TestIdentity& client = client_identity();
    const TestIdentity& server = server_identity(2048);
    struct Case {
        std::string name;
        ChannelSecuritySettings settings;
        std::string error_start;
    };
    const auto settings = [&](std::string policy, MessageSecurityMode mode) {
        return ChannelSecuritySettings{std::move(policy), mode, client.certificate_der, client.private_key,
                                       server.certificate_der};
    };
    ChannelSecuritySettings wrong_key = settings(kBasic256Sha256, kSign);
    // The server's private key paired with the client's certificate.
    wrong_key.own_private_key = server.private_key;
    ChannelSecuritySettings no_server = settings(kAes128, kSign);
    no_server.server_certificate.clear();
    ChannelSecuritySettings broken_server = settings(kAes128, kSign);
    // A certificate cut to 100 bytes, no longer valid DER.
    broken_server.server_certificate.resize(100);
    // A 1024-bit server certificate.
    ChannelSecuritySettings small_server = settings(kAes256, kEncrypt);
    small_server.server_certificate = small_key.certificate_der;
    const std::vector<Case> cases{
        {"unknown policy", settings("urn:unknown", kSign), "BadSecurityPolicyRejected: "},
        {"policy without channel support", settings("http://opcfoundation.org/UA/SecurityPolicy#Basic256", kSign),
         "BadSecurityPolicyRejected: "},
        {"secured policy in mode None", settings(kAes256, MessageSecurityMode::None), "BadSecurityModeRejected: "},
        {"policy None in mode Sign", settings(std::string(kSecurityPolicyNoneUri), kSign), "BadSecurityModeRejected: "},
        {"invalid mode", settings(kAes256, MessageSecurityMode::Invalid), "BadSecurityModeRejected: "},
        {"key of another certificate", wrong_key, "BadCertificateInvalid: The private key does not belong"},
        {"no server certificate", no_server, "BadCertificateInvalid: "},
        {"broken server certificate", broken_server, "BadCertificateInvalid: Not a DER certificate"},
        {"1024-bit server key", small_server, "BadCertificatePolicyCheckFailed: The server key (1024 bits)"},
    };
    for (const Case& c : cases) {
        try {
            make_channel_security(c.settings);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const OpcUaError& error) {
            // rfind with position 0 tests only for a prefix, so messages may go on after the
            // expected start.
            EXPECT_EQ(std::string(error.what()).rfind(c.error_start, 0), 0u) << c.name << ": " << error.what();
        }
    }
    // Default settings give no security object rather than an error.
    EXPECT_EQ(make_channel_security({}), nullptr);
}

// A policy with odd sizes: 7-byte plaintext blocks that become 11-byte blocks, a 5-byte signature and a
// two-byte padding size. The "cipher" is reversible and the "signature" a checksum, enough to show that the
// chunk arithmetic follows the sizes the policy reports.
class OddSizedSecurity final : public ChannelSecurity {
public:
    std::string_view policy_uri() const override { return "urn:odd"; }
    // The 7-byte URI and 100-byte certificate below feed the Open header sizes in the test.
    std::size_t nonce_length() const override { return 3; }
    Bytes create_nonce() const override { return Bytes(3, 1); }
    TokenKeys derive_keys(ByteView, ByteView) const override { return {}; }
    ByteView own_certificate() const override { return certificate_; }
    Bytes server_certificate_thumbprint() const override { return Bytes(20, 2); }
    void check_asymmetric_header(ByteView, ByteView) const override {}
    ChunkProtection asymmetric_sending() const override { return protection(); }
    ChunkProtection asymmetric_receiving() const override { return protection(); }
    Bytes asymmetric_sign(ByteView data) const override { return checksum(data); }
    bool asymmetric_verify(ByteView data, ByteView signature) const override {
        return checksum(data) == Bytes(signature.begin(), signature.end());
    }
    Bytes asymmetric_encrypt(ByteView plaintext) const override {
        // Refuses a partial block, so the chunk code must pad the plaintext to a multiple of 7.
        if (plaintext.size() % 7 != 0) throw OpcUaError(status::BadInternalError, "partial block");
        Bytes out;
        for (std::size_t at = 0; at < plaintext.size(); at += 7) {
            out.insert(out.end(), plaintext.begin() + at, plaintext.begin() + at + 7);
            // Four filler bytes turn each 7-byte block into an 11-byte one.
            out.insert(out.end(), {0xEE, 0xEE, 0xEE, 0xEE});
        }
        return out;
    }
    Bytes asymmetric_decrypt(ByteView ciphertext) const override {
        Bytes out;
        // Keeps the first 7 bytes of each 11-byte block, undoing the encryption above.
        for (std::size_t at = 0; at < ciphertext.size(); at += 11) {
            out.insert(out.end(), ciphertext.begin() + at, ciphertext.begin() + at + 7);
        }
        return out;
    }
    ChunkProtection symmetric() const override { return protection(); }
    Bytes symmetric_sign(const SymmetricKeys&, ByteView data) const override { return checksum(data); }
    bool symmetric_verify(const SymmetricKeys&, ByteView data, ByteView signature) const override {
        return asymmetric_verify(data, signature);
    }
    Bytes symmetric_encrypt(const SymmetricKeys&, ByteView plaintext) const override {
        return asymmetric_encrypt(plaintext);
    }
    Bytes symmetric_decrypt(const SymmetricKeys&, ByteView ciphertext) const override {
        return asymmetric_decrypt(ciphertext);
    }

private:
    // These are the sizes described above: 7-byte plaintext blocks, 11-byte ciphertext blocks and
    // a 5-byte signature.
    static ChunkProtection protection() { return {true, 7, 11, 5, true}; }
    static Bytes checksum(ByteView data) {
        Bytes sum(5, 0);
        // Mixes each byte into one of 5 slots, so the checksum tracks contents and order.
        for (std::size_t i = 0; i < data.size(); ++i) sum[i % 5] = static_cast<std::uint8_t>(sum[i % 5] * 31 + data[i]);
        return sum;
    }
    Bytes certificate_ = Bytes(100, 3);
};

TEST(OddSizedPolicy, ChunksFillTheChunkSizeAndReassemble) {
    const TransportLimits limits{8192, 8192, 0, 0};
    auto security = std::make_shared<OddSizedSecurity>();
    ChannelCore client = acknowledged_core(security, limits);
    ChannelCore server = acknowledged_core(security, limits);
    // Empty keys are enough because this policy never reads them.
    client.set_security_token(1, 1, TokenKeys{});
    server.set_security_token(1, 1, TokenKeys{});
    for (const MessageType type : {MessageType::Open, MessageType::Message}) {
        const std::size_t max_body = client.max_body_per_chunk(type);
        // Headers, then whole 11-byte blocks of 7 plaintext bytes: sequence header, body, padding count
        // (two bytes) and signature.
        const std::size_t headers = type == MessageType::Open ? 12 + 4 + 7 + 4 + 100 + 4 + 20 : 16;
        // For a message: (8192 - 16) / 11 is 743 blocks, times 7 is 5201 bytes, less 15 gives
        // 5186. For Open: 8041 / 11 is 731 blocks, times 7 is 5117 bytes, less 15 gives 5102.
        EXPECT_EQ(max_body, (8192 - headers) / 11 * 7 - 8 - 5 - 2);
        // The sizes cover an empty body, the edge of one full chunk, one byte over it, and a body
        // spread over four chunks.
        for (const std::size_t size : {std::size_t{0}, max_body - 1, max_body, max_body + 1, 3 * max_body + 4}) {
            const Bytes body = counting_bytes(size);
            const Bytes wire = client.encode_message(type, 2, body);
            for (const Bytes& chunk : split_chunks(wire)) {
                EXPECT_LE(chunk.size(), 8192u);
                // Each chunk's protected part is whole 11-byte blocks.
                EXPECT_EQ((chunk.size() - headers) % 11, 0u);
            }
            const auto events = deliver(server, wire);
            ASSERT_EQ(events.size(), 1u) << size;
            EXPECT_EQ(events[0].body, body) << size;
        }
    }
}

}  // namespace
}  // namespace qm::opcua::test
