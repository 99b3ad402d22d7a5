/*
 * Tests how endpoints are chosen. A table of offered endpoint lists and preferences drives
 * choose_endpoint and checks the chosen index or the exact error text. match_session_endpoint must
 * find the endpoint whose policy, mode and path match the chosen one, and must keep the host of
 * the chosen URL. One more test fixes the text forms of security modes and of null and empty
 * strings.
 */
#include "opcua/endpoint_choice.hpp"
#include "opcua/codec.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "support/security_policies.hpp"

#include <gtest/gtest.h>

namespace qm::opcua {
namespace {

using testing::kAes256;
using testing::kBasic256Sha256;
using testing::kPolicyNone;

// Only URL, policy and mode are set and every other field keeps its default, so a choice can
// depend only on these three.
EndpointDescription endpoint(const std::string& url, const std::string& policy, MessageSecurityMode mode) {
    EndpointDescription e;
    e.endpoint_url = url;
    e.security_policy_uri = policy;
    e.security_mode = mode;
    return e;
}

TEST(EndpointChoice, Table) {
    using M = MessageSecurityMode;
    const std::vector<EndpointDescription> three{endpoint("opc.tcp://a:1", kPolicyNone, M::None),
                                                 endpoint("opc.tcp://a:1", kBasic256Sha256, M::Sign),
                                                 endpoint("opc.tcp://a:1", kBasic256Sha256, M::SignAndEncrypt)};
    const std::vector<EndpointDescription> two_urls{endpoint("opc.tcp://a:1", kBasic256Sha256, M::Sign),
                                                    endpoint("opc.tcp://b:2", kPolicyNone, M::None),
                                                    endpoint("opc.tcp://b:2", kBasic256Sha256, M::SignAndEncrypt)};
    const std::vector<EndpointDescription> secure_only{endpoint("opc.tcp://a:1", kBasic256Sha256, M::Sign),
                                                       endpoint("opc.tcp://c:3", kAes256, M::Sign)};
    // expected is an index into *endpoints. error is compared only when expected is negative.
    struct Case {
        const char* name;
        const std::vector<EndpointDescription>* endpoints;
        EndpointPreference preference;
        int expected;  // -1: an error
        const char* error;
    };
    // The rows set the order of preference. URL and policy together beat policy alone: in
    // two_urls, asking b:2 with Basic256Sha256 gives index 2, not the policy-only match at 0. A
    // stored mode decides between equal matches, giving 2 instead of 1. A short policy name
    // matches the full URI. If None is asked and none is offered, the URL decides, and otherwise
    // the first endpoint is taken. A secure or unknown policy that is not offered is an error.
    const Case cases[] = {
        {"url and policy", &three, {"opc.tcp://a:1", kBasic256Sha256, {}}, 1, ""},
        {"url and policy, stored mode preferred", &three, {"opc.tcp://a:1", kBasic256Sha256, M::SignAndEncrypt}, 2, ""},
        {"policy only", &three, {"opc.tcp://other", kBasic256Sha256, {}}, 1, ""},
        {"url and policy beat policy alone", &two_urls, {"opc.tcp://b:2", kBasic256Sha256, {}}, 2, ""},
        {"policy by short name", &three, {"opc.tcp://x", "Basic256Sha256", M::SignAndEncrypt}, 2, ""},
        {"None asked, none offered: url", &secure_only, {"opc.tcp://c:3", kPolicyNone, {}}, 1, ""},
        {"None asked, nothing matches: first", &secure_only, {"opc.tcp://zzz", kPolicyNone, {}}, 0, ""},
        {"nothing asked: url", &two_urls, {"opc.tcp://b:2", "", M::SignAndEncrypt}, 2, ""},
        {"secure policy not offered",
         &two_urls,
         {"opc.tcp://a:1", kAes256, {}},
         -1,
         "server advertised no endpoint with security policy "
         "'http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss'"},
        {"unknown policy not offered",
         &three,
         {"opc.tcp://a:1", "urn:weird", {}},
         -1,
         "server advertised no endpoint with security policy 'urn:weird'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EndpointChoice choice = choose_endpoint(*c.endpoints, c.preference);
        // An error row must leave the index empty and carry exactly the expected message.
        if (c.expected < 0) {
            EXPECT_FALSE(choice.index);
            EXPECT_EQ(choice.error, c.error);
        } else {
            ASSERT_TRUE(choice.index);
            EXPECT_EQ(*choice.index, std::size_t(c.expected));
        }
    }
    // An empty endpoint list gives its own error, whatever the preference.
    EXPECT_EQ(choose_endpoint({}, {"opc.tcp://a", kPolicyNone, {}}).error, "server advertised no endpoints");
}

TEST(EndpointChoice, SecurityModeTexts) {
    EXPECT_EQ(security_mode_text(MessageSecurityMode::Invalid), "Invalid");
    EXPECT_EQ(security_mode_text(MessageSecurityMode::SignAndEncrypt), "SignAndEncrypt");
    // A value outside the enumeration, here 7, maps to "Invalid" instead of failing.
    EXPECT_EQ(security_mode_text(static_cast<MessageSecurityMode>(7)), "Invalid");
    // A null String and an empty String must print differently.
    EXPECT_EQ(string_text(String{}), "[null]");
    EXPECT_EQ(string_text(String{""}), "");
}

TEST(SessionEndpointMatch, MatchesPathAndReplacesHost) {
    using M = MessageSecurityMode;
    const EndpointDescription chosen = endpoint("opc.tcp://10.0.0.5:4840/UA/Server", kPolicyNone, M::None);
    const std::vector<EndpointDescription> second{
        endpoint("opc.tcp://plc-host:4840/UA/Server", kBasic256Sha256, M::Sign),  // other policy
        endpoint("opc.tcp://plc-host:4840/UA/Other", kPolicyNone, M::None),       // other path
        endpoint("opc.tcp://plc-host:4841/UA/Server/", kPolicyNone, M::None),     // the match
        endpoint("opc.tcp://plc-host:4842/UA/Server", kPolicyNone, M::None)};
    const EndpointDescription matched = match_session_endpoint(second, chosen);
    EXPECT_EQ(matched.endpoint_url, String("opc.tcp://10.0.0.5:4841/UA/Server/"));

    // If no entry matches both policy and path, the call must throw BadTcpEndpointUrlInvalid
    // naming the chosen URL. ADD_FAILURE marks a call that returned normally.
    try {
        match_session_endpoint(std::vector<EndpointDescription>{second[0], second[1]}, chosen);
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "BadTcpEndpointUrlInvalid: Cannot find matching endpoint for opc.tcp://10.0.0.5:4840/UA/Server");
    }
    try {
        // A chosen URL whose scheme is not opc.tcp is rejected as BadInvalidArgument before any
        // match is tried.
        match_session_endpoint(second, endpoint("http://10.0.0.5/UA/Server", kPolicyNone, M::None));
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        EXPECT_EQ(std::string(error.what()), "BadInvalidArgument: Invalid OPC-UA URL: http://10.0.0.5/UA/Server");
    }
}

}  // namespace
}  // namespace qm::opcua
