#pragma once
// The security policy URIs the tests ask for, written out so that a test does not take them from the code under
// test.
#include <string>

namespace qm::testing {

inline const std::string kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
inline const std::string kBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
inline const std::string kAes128 = "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";
inline const std::string kAes256 = "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss";

}  // namespace qm::testing
