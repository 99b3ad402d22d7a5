#pragma once

// The RSA algorithms a security policy names.

namespace qm::opcua::crypto {

enum class RsaSignature { Pkcs1v15Sha256, PssSha256 };
enum class RsaEncryption { OaepSha1, OaepSha256 };

}  // namespace qm::opcua::crypto
