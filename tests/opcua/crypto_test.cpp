// The crypto primitives checked against the `openssl` command, computed at test time.

#include "crypto_test_support.hpp"

#include "opcua/crypto/digest_random.hpp"
#include "opcua/crypto/key_derivation.hpp"
#include "opcua/crypto/rsa.hpp"
#include "opcua/crypto/symmetric.hpp"
#include "opcua/error.hpp"

#include <gtest/gtest.h>

namespace qm::opcua::test {
namespace {

using namespace crypto;

// Byte i is start + 7i modulo 256; because 7 is odd, the values run through all 256 bytes before
// repeating. For example, pattern(3, 1) gives 1, 8, 15.
Bytes pattern(std::size_t size, std::uint8_t start) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(start + i * 7);
    return out;
}

class CryptoTest : public ::testing::Test {
protected:
    // Writes the bytes into the scratch folder and returns the full path for an openssl argument.
    std::filesystem::path file(const std::string& name, ByteView bytes) {
        write_file(scratch_.path() / name, bytes);
        return scratch_.path() / name;
    }
    // Runs the command with the scratch folder as its working directory, so relative -out names
    // land there and output() can read them.
    std::string openssl(const std::vector<std::string>& arguments) { return run_openssl(scratch_.path(), arguments); }
    Bytes output(const std::string& name) { return read_file(scratch_.path() / name); }

    qm::testing::TempDir scratch_{"qm-crypto"};
};

// TLS1-PRF computes P_SHA256(secret, label + seed); with no label given, its output is
// P_SHA256(secret, seed) itself.
TEST_F(CryptoTest, PSha256MatchesTheTlsPrfWithAnEmptyLabel) {
    struct Case {
        std::size_t secret, seed, length;
    };
    // The lengths of a token's keys (signing + encrypting + IV for AES-128 and AES-256), and odd ones that
    // end inside an HMAC block.
    for (const Case c : {Case{32, 32, 64}, Case{32, 32, 80}, Case{5, 7, 1}, Case{20, 3, 97}}) {
        // Case {5, 7, 1} ends inside the first 32-byte HMAC output, and 97 = 3 × 32 + 1 needs one
        // byte of a fourth.
        const Bytes secret = pattern(c.secret, 1), seed = pattern(c.seed, 100);
        const std::string expected =
            openssl({"kdf", "-keylen", std::to_string(c.length), "-kdfopt", "digest:SHA256", "-kdfopt",
                     "hexsecret:" + to_hex(secret), "-kdfopt", "hexseed:" + to_hex(seed), "TLS1-PRF"});
        // Both sides are compared as hex, so a mismatch prints readable text.
        EXPECT_EQ(to_hex(p_sha256(secret, seed, c.length)), to_hex(from_hex(expected))) << c.length;
    }
}

TEST_F(CryptoTest, HmacSha256AndSha1MatchTheDigestCommand) {
    // Covers empty input, a single byte and a larger buffer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8192}}) {
        const Bytes data = pattern(size, 3), key = pattern(32, 9);
        const auto data_file = file("data.bin", data).string();
        openssl({"dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + to_hex(key), "-binary", "-out", "mac.bin",
                 data_file});
        EXPECT_EQ(hmac_sha256(key, data), output("mac.bin")) << size;
        EXPECT_TRUE(hmac_sha256_matches(key, data, output("mac.bin")));
        openssl({"dgst", "-sha1", "-binary", "-out", "sha1.bin", data_file});
        EXPECT_EQ(sha1(data), output("sha1.bin")) << size;
    }
    const Bytes mac = hmac_sha256(pattern(32, 9), pattern(10, 3));
    Bytes wrong = mac;
    wrong.back() ^= 1;
    EXPECT_FALSE(hmac_sha256_matches(pattern(32, 9), pattern(10, 3), wrong));
    // A MAC cut to 31 bytes must not match, even though each of its bytes is correct.
    EXPECT_FALSE(hmac_sha256_matches(pattern(32, 9), pattern(10, 3), ByteView(mac).first(31)));
}

TEST_F(CryptoTest, AesCbcWithoutPaddingMatchesTheEncCommand) {
    for (const auto& [cipher, key_size] : {std::pair{"-aes-128-cbc", 16}, std::pair{"-aes-256-cbc", 32}}) {
        // The plaintext is five whole 16-byte blocks, as -nopad requires.
        const Bytes key = pattern(key_size, 5), iv = pattern(16, 77), plain = pattern(16 * 5, 11);
        openssl({"enc", cipher, "-nopad", "-K", to_hex(key), "-iv", to_hex(iv), "-in",
                 file("plain.bin", plain).string(), "-out", "cipher.bin"});
        const Bytes expected = output("cipher.bin");
        EXPECT_EQ(aes_cbc_encrypt(key, iv, plain), expected) << cipher;
        EXPECT_EQ(aes_cbc_decrypt(key, iv, expected), plain) << cipher;
    }
    // Nothing is padded or stripped: a partial block is refused, not completed.
    EXPECT_THROW(aes_cbc_encrypt(pattern(16, 0), pattern(16, 0), pattern(17, 0)), OpcUaError);
    // A 24-byte key, of neither size used above, is refused as well.
    EXPECT_THROW(aes_cbc_decrypt(pattern(24, 0), pattern(16, 0), pattern(16, 0)), OpcUaError);
}

class RsaTest : public CryptoTest {
protected:
    // One identity is shared by every test of the suite; it is created before the first test and
    // freed after the last.
    static void SetUpTestSuite() { identity_ = std::make_unique<TestIdentity>(); }
    static void TearDownTestSuite() { identity_.reset(); }
    static EVP_PKEY* key() { return identity_->private_key.get(); }
    static std::string private_pem() { return identity_->private_key_pem().string(); }
    static std::string public_pem() { return identity_->public_key_pem().string(); }
    static std::unique_ptr<TestIdentity> identity_;
};
std::unique_ptr<TestIdentity> RsaTest::identity_;

TEST_F(RsaTest, Pkcs1v15SignatureEqualsTheDgstCommandsAndRejectsChanges) {
    const Bytes data = pattern(1000, 1);
    const auto data_file = file("data.bin", data).string();
    openssl({"dgst", "-sha256", "-sign", private_pem(), "-out", "sig.bin", data_file});
    // PKCS#1 v1.5 signing is deterministic, so our signature must equal openssl's byte for byte;
    // the PSS test below can only cross-verify.
    const Bytes signature = rsa_sign(key(), RsaSignature::Pkcs1v15Sha256, data);
    EXPECT_EQ(signature, output("sig.bin"));
    // An RSA signature is as long as the modulus in bytes.
    EXPECT_EQ(signature.size(), rsa_key_bytes(key()));
    EXPECT_TRUE(rsa_verify(key(), RsaSignature::Pkcs1v15Sha256, data, signature));
    Bytes changed = data;
    changed[500] ^= 0x40;
    EXPECT_FALSE(rsa_verify(key(), RsaSignature::Pkcs1v15Sha256, changed, signature));
    // A PSS verifier must not accept a PKCS#1 v1.5 signature.
    EXPECT_FALSE(rsa_verify(key(), RsaSignature::PssSha256, data, signature));
}

TEST_F(RsaTest, PssSignatureWithADigestLongSaltInteroperatesWithTheDgstCommand) {
    const Bytes data = pattern(333, 2);
    const auto data_file = file("data.bin", data).string();
    // A salt of 32 bytes, the SHA-256 digest length, is the digest-long salt of the test name.
    const std::vector<std::string> pss{"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32",
                                       "-sigopt", "rsa_mgf1_md:sha256"};
    // Theirs verified by us.
    std::vector<std::string> sign{"dgst", "-sha256", "-sign", private_pem(), "-out", "theirs.bin"};
    sign.insert(sign.end(), pss.begin(), pss.end());
    sign.push_back(data_file);
    openssl(sign);
    EXPECT_TRUE(rsa_verify(key(), RsaSignature::PssSha256, data, output("theirs.bin")));
    // Ours verified by them.
    file("ours.bin", rsa_sign(key(), RsaSignature::PssSha256, data));
    std::vector<std::string> verify{"dgst", "-sha256", "-verify", public_pem(), "-signature", "ours.bin"};
    verify.insert(verify.end(), pss.begin(), pss.end());
    verify.push_back(data_file);
    EXPECT_NO_THROW(openssl(verify));
    // A salt of another length is refused.
    std::vector<std::string> short_salt{"dgst",    "-sha256",
                                        "-sign",   private_pem(),
                                        "-out",    "salt.bin",
                                        "-sigopt", "rsa_padding_mode:pss",
                                        "-sigopt", "rsa_pss_saltlen:20",
                                        data_file};
    openssl(short_salt);
    // A 20-byte salt fails verification, so the verifier requires the 32-byte length.
    EXPECT_FALSE(rsa_verify(key(), RsaSignature::PssSha256, data, output("salt.bin")));
}

TEST_F(RsaTest, OaepEncryptsBlockByBlockAsThePkeyutlCommandDoes) {
    struct Case {
        RsaEncryption algorithm;
        std::string digest;
        std::size_t plain_block;  // of a 2048-bit key
    };
    for (const Case& c :
         {Case{RsaEncryption::OaepSha1, "sha1", 256 - 42}, Case{RsaEncryption::OaepSha256, "sha256", 256 - 66}}) {
        // OAEP fits k - 2·hLen - 2 plain bytes in a k-byte block: 256 - 42 = 214 for SHA-1's
        // 20-byte digest and 256 - 66 = 190 for SHA-256's 32-byte digest.
        ASSERT_EQ(rsa_plain_block_size(key(), c.algorithm), c.plain_block);
        const std::vector<std::string> oaep{"-pkeyopt", "rsa_padding_mode:oaep",  "-pkeyopt", "rsa_oaep_md:" + c.digest,
                                            "-pkeyopt", "rsa_mgf1_md:" + c.digest};
        // Ours, two and a half blocks, decrypted block by block by them.
        const Bytes plain = pattern(c.plain_block * 5 / 2, 4);
        const Bytes cipher = rsa_encrypt(key(), c.algorithm, plain);
        ASSERT_EQ(cipher.size(), 3 * rsa_key_bytes(key())) << c.digest;
        Bytes decrypted;
        for (std::size_t block = 0; block < 3; ++block) {
            // Each 256-byte block is decrypted separately by openssl, which shows that rsa_encrypt
            // concatenates independent OAEP blocks.
            file("block.bin", ByteView(cipher).subspan(block * 256, 256));
            std::vector<std::string> decrypt{"pkeyutl", "-decrypt",  "-inkey", private_pem(),
                                             "-in",     "block.bin", "-out",   "plain.bin"};
            decrypt.insert(decrypt.end(), oaep.begin(), oaep.end());
            openssl(decrypt);
            const Bytes piece = output("plain.bin");
            decrypted.insert(decrypted.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(decrypted, plain) << c.digest;
        // Theirs decrypted by us; a block under the other digest is refused.
        std::vector<std::string> encrypt{
            "pkeyutl", "-encrypt",  "-pubin", "-inkey", public_pem(), "-in", file("small.bin", pattern(50, 8)).string(),
            "-out",    "theirs.bin"};
        encrypt.insert(encrypt.end(), oaep.begin(), oaep.end());
        openssl(encrypt);
        EXPECT_EQ(rsa_decrypt(key(), c.algorithm, output("theirs.bin")), pattern(50, 8)) << c.digest;
        const RsaEncryption other =
            c.algorithm == RsaEncryption::OaepSha1 ? RsaEncryption::OaepSha256 : RsaEncryption::OaepSha1;
        // Under the other digest the OAEP check fails, and rsa_decrypt throws instead of returning
        // bytes.
        EXPECT_THROW(rsa_decrypt(key(), other, output("theirs.bin")), OpcUaError) << c.digest;
    }
    // 255 bytes is not a whole 256-byte block of this key.
    EXPECT_THROW(rsa_decrypt(key(), RsaEncryption::OaepSha1, pattern(255, 0)), OpcUaError);
}

}  // namespace
}  // namespace qm::opcua::test
