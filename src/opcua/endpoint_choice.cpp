/*
 * Turns endpoint descriptions into text and picks among them. choose_endpoint ranks endpoints by
 * URL, security policy and mode. match_session_endpoint finds, in another list, the entry that
 * agrees with an earlier choice, keeping the chosen host. Null strings compare as the text [null].
 */
#include "opcua/endpoint_choice.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/security_policy.hpp"
#include "opcua/url.hpp"

namespace qm::opcua {

std::string string_text(const String& value) { return value ? *value : std::string("[null]"); }

std::string security_mode_text(MessageSecurityMode mode) {
    switch (mode) {
        case MessageSecurityMode::None: return "None";
        case MessageSecurityMode::Sign: return "Sign";
        case MessageSecurityMode::SignAndEncrypt: return "SignAndEncrypt";
        // Values outside the three modes, and Invalid itself, print as Invalid, which
        // security_mode_from_text reads back as Invalid.
        default: return "Invalid";
    }
}

std::optional<MessageSecurityMode> security_mode_from_text(std::string_view text) {
    if (text == "None") return MessageSecurityMode::None;
    if (text == "Sign") return MessageSecurityMode::Sign;
    if (text == "SignAndEncrypt") return MessageSecurityMode::SignAndEncrypt;
    if (text == "Invalid") return MessageSecurityMode::Invalid;
    return std::nullopt;
}

EndpointChoice choose_endpoint(std::span<const EndpointDescription> endpoints, const EndpointPreference& preference) {
    if (endpoints.empty()) return {std::nullopt, "server advertised no endpoints"};
    const std::string wanted_policy = normalize_security_policy(preference.security_policy);

    const auto url_matches = [&](const EndpointDescription& e) {
        return string_text(e.endpoint_url) == preference.endpoint_url;
    };
    const auto policy_matches = [&](const EndpointDescription& e) {
        return !wanted_policy.empty() && string_text(e.security_policy_uri) == wanted_policy;
    };
    // The first endpoint passing the test, preferring one with the wanted security mode.
    const auto first = [&](auto&& test) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < endpoints.size(); ++i) {
            if (!test(endpoints[i])) continue;
            // With no wanted mode the first passing endpoint wins at once; otherwise a mode match
            // wins and the first passing endpoint is only the fallback.
            if (!preference.security_mode || endpoints[i].security_mode == *preference.security_mode) return i;
            if (!found) found = i;
        }
        return found;
    };

    if (auto i = first([&](const auto& e) { return url_matches(e) && policy_matches(e); })) return {i, {}};
    if (auto i = first(policy_matches)) return {i, {}};
    // Tried so far: same URL and policy, then policy alone. An empty wanted policy matches
    // nothing. A named policy other than None that no endpoint offers is an error; empty or None
    // falls through to URL, then to any endpoint.
    if (!wanted_policy.empty() && !is_security_policy_none(wanted_policy)) {
        return {std::nullopt,
                "server advertised no endpoint with security policy '" + preference.security_policy + "'"};
    }
    if (auto i = first(url_matches)) return {i, {}};
    if (auto i = first([](const auto&) { return true; })) return {i, {}};
    return {0, {}};
}

EndpointDescription match_session_endpoint(std::span<const EndpointDescription> endpoints,
                                           const EndpointDescription& chosen) {
    const std::string chosen_text = string_text(chosen.endpoint_url);
    const Url chosen_url = parse_opc_tcp_url(chosen_text);
    for (const EndpointDescription& candidate : endpoints) {
        // Mode and policy URI must equal the chosen ones exactly, while URLs are compared only by
        // address through same_endpoint_address.
        if (candidate.security_mode != chosen.security_mode ||
            candidate.security_policy_uri != chosen.security_policy_uri) {
            continue;
        }
        // parse_url gives no value for unparsable text, so such candidates are skipped; the chosen
        // URL itself went through parse_opc_tcp_url above.
        const std::optional<Url> url = parse_url(string_text(candidate.endpoint_url));
        if (!url || !same_endpoint_address(*url, chosen_url)) continue;
        Url resulting = *url;
        // The candidate's URL is kept except for its host, which becomes the chosen one, so a
        // server that advertises another host name is still reached at the chosen host.
        resulting.host = chosen_url.host;
        resulting.ipv6_literal = chosen_url.ipv6_literal;
        const std::string text = resulting.to_string();
        // The rebuilt text is parsed again as opc.tcp before it is returned.
        parse_opc_tcp_url(text);
        EndpointDescription matched = candidate;
        matched.endpoint_url = text;
        return matched;
    }
    // Reached when no candidate shares the chosen mode, policy and address.
    throw OpcUaError(status::BadTcpEndpointUrlInvalid, "Cannot find matching endpoint for " + chosen_text);
}

}  // namespace qm::opcua
