// Fuzz entry point: a byte stream from a hostile server through the channel core (framing, chunk reassembly,
// limits, sequence numbers) and each reassembled message into the response decoder.
// The first input byte picks where the stream is split, so partial chunks are exercised too.
// Each input runs three times: on a channel without security, then sealed as a server would seal it on a
// signed and on a signed and encrypted channel (fixed keys), so that padding, sequence headers and bodies
// behind a valid signature are fuzzed as well; the unsealed bytes also go to the secured cores.

#include <cstdint>
#include <cstring>
#include <span>

#include "opcua/channel_core.hpp"
#include "opcua/crypto/symmetric.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/service_message.hpp"

namespace {

using qm::opcua::ChannelCore;
using qm::opcua::ChunkProtection;
using qm::opcua::SymmetricKeys;
using qm::opcua::TokenKeys;
namespace crypto = qm::opcua::crypto;

// Symmetric protection with the real primitives and fixed keys. OpenSecureChannel chunks carry no asymmetric
// signature or encryption here (that needs RSA keys), but their security header is still parsed and checked.
class FuzzSecurity final : public qm::opcua::ChannelSecurity {
public:
    explicit FuzzSecurity(bool encrypt) : encrypt_(encrypt) {}
    static SymmetricKeys keys() { return {crypto::Bytes(32, 0x11), crypto::Bytes(32, 0x22), crypto::Bytes(16, 0x33)}; }

    std::string_view policy_uri() const override { return "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"; }
    std::size_t nonce_length() const override { return 32; }
    crypto::Bytes create_nonce() const override { return crypto::Bytes(32, 0); }
    TokenKeys derive_keys(crypto::ByteView, crypto::ByteView) const override { return {keys(), keys()}; }
    crypto::ByteView own_certificate() const override { return {}; }
    crypto::Bytes server_certificate_thumbprint() const override { return {}; }
    void check_asymmetric_header(crypto::ByteView, crypto::ByteView) const override {}
    ChunkProtection asymmetric_sending() const override { return {}; }
    ChunkProtection asymmetric_receiving() const override { return {}; }
    crypto::Bytes asymmetric_sign(crypto::ByteView) const override { return {}; }
    bool asymmetric_verify(crypto::ByteView, crypto::ByteView) const override { return true; }
    crypto::Bytes asymmetric_encrypt(crypto::ByteView data) const override { return {data.begin(), data.end()}; }
    crypto::Bytes asymmetric_decrypt(crypto::ByteView data) const override { return {data.begin(), data.end()}; }
    ChunkProtection symmetric() const override {
        return encrypt_ ? ChunkProtection{true, 16, 16, 32, false} : ChunkProtection{false, 1, 1, 32, false};
    }
    crypto::Bytes symmetric_sign(const SymmetricKeys& keys, crypto::ByteView data) const override {
        return crypto::hmac_sha256(keys.signing_key, data);
    }
    bool symmetric_verify(const SymmetricKeys& keys, crypto::ByteView data, crypto::ByteView signature) const override {
        return crypto::hmac_sha256_matches(keys.signing_key, data, signature);
    }
    crypto::Bytes symmetric_encrypt(const SymmetricKeys& keys, crypto::ByteView data) const override {
        return crypto::aes_cbc_encrypt(keys.encrypting_key, keys.initialization_vector, data);
    }
    crypto::Bytes symmetric_decrypt(const SymmetricKeys& keys, crypto::ByteView data) const override {
        return crypto::aes_cbc_decrypt(keys.encrypting_key, keys.initialization_vector, data);
    }

private:
    bool encrypt_;
};

// The stream with each MSG/CLO chunk's plaintext (everything after its 16-byte header) signed, and encrypted
// when the plaintext and signature fill whole AES blocks; other chunks and a trailing partial chunk unchanged.
std::vector<std::uint8_t> seal(std::span<const std::uint8_t> stream, bool encrypt) {
    std::vector<std::uint8_t> out;
    const SymmetricKeys keys = FuzzSecurity::keys();
    std::size_t at = 0;
    while (stream.size() - at >= 16) {
        std::uint32_t size = 0;
        std::memcpy(&size, stream.data() + at + 4, 4);
        if (size < 16 || size > stream.size() - at) break;
        const auto chunk = stream.subspan(at, size);
        at += size;
        const bool symmetric = std::memcmp(chunk.data(), "MSG", 3) == 0 || std::memcmp(chunk.data(), "CLO", 3) == 0;
        if (!symmetric || (encrypt && (size - 16 + 32) % 16 != 0)) {
            out.insert(out.end(), chunk.begin(), chunk.end());
            continue;
        }
        std::vector<std::uint8_t> sealed(chunk.begin(), chunk.end());
        const std::uint32_t sealed_size = size + 32;
        std::memcpy(sealed.data() + 4, &sealed_size, 4);
        const auto signature = crypto::hmac_sha256(keys.signing_key, sealed);
        sealed.insert(sealed.end(), signature.begin(), signature.end());
        if (encrypt) {
            const auto encrypted =
                crypto::aes_cbc_encrypt(keys.encrypting_key, keys.initialization_vector, std::span(sealed).subspan(16));
            sealed.resize(16);
            sealed.insert(sealed.end(), encrypted.begin(), encrypted.end());
        }
        out.insert(out.end(), sealed.begin(), sealed.end());
    }
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
    return out;
}

void decode_body(const std::vector<std::uint8_t>& body) {
    try {
        (void)qm::opcua::decode_service_response<qm::opcua::ReadResponse>(body);
    } catch (const qm::opcua::OpcUaError&) {}
    try {
        (void)qm::opcua::decode_service_response<qm::opcua::OpenSecureChannelResponse>(body);
    } catch (const qm::opcua::OpcUaError&) {}
}

void drain(ChannelCore& core) {
    while (auto event = core.next_event()) {
        if (event->kind == qm::opcua::ChannelEvent::Kind::Response) {
            decode_body(event->body);
            // Let later messages pass the token check once a channel would be open.
            if (event->type == qm::opcua::MessageType::Open) {
                core.set_security_token(1, 1, TokenKeys{FuzzSecurity::keys(), FuzzSecurity::keys()});
            }
        }
    }
}

void run(std::span<const std::uint8_t> input, std::size_t split, std::shared_ptr<const FuzzSecurity> security) {
    ChannelCore core({}, std::move(security));
    (void)core.hello("opc.tcp://127.0.0.1:4840");
    try {
        core.feed(input.first(split));
        drain(core);
        core.feed(input.subspan(split));
        drain(core);
    } catch (const qm::opcua::OpcUaError&) {
        // A protocol violation is the expected answer to most inputs.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
    run(input, split, nullptr);
    for (const bool encrypt : {false, true}) {
        auto security = std::make_shared<const FuzzSecurity>(encrypt);
        run(input, split, security);
        const std::vector<std::uint8_t> sealed = seal(input, encrypt);
        run(sealed, split * sealed.size() / std::max<std::size_t>(input.size(), 1), security);
    }
    return 0;
}
