/*
 * Splits URL text into scheme, authority (userinfo dropped, then host or bracketed IPv6 literal,
 * then port), fragment, query and path, in that order, rejecting malformed text by returning
 * nothing. Url turns the parts back into text, and same_endpoint_address compares two parsed URLs
 * while ignoring host and port.
 */
#include "opcua/url.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <algorithm>
#include <cctype>

namespace qm::opcua {
namespace {

bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

std::string_view without_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    // Space, control characters and DEL anywhere reject the whole text, so the later splits never
    // meet white space.
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7F;
        })) {
        return std::nullopt;
    }
    const std::size_t colon = text.find(':');
    // The scheme must be non-empty and begin with a letter.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    Url url;
    for (char c : text.substr(0, colon)) {
        if (!is_scheme_char(c)) return std::nullopt;
        url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view rest = text.substr(colon + 1);
    // "opc.tcp:host" has no authority marker and is refused.
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);

    // The authority ends at the first '/', '?' or '#'; rest keeps that character, so the path is
    // empty or starts with '/'.
    const std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    // The last '@' is used, so any userinfo, including one that contains '@', is dropped.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view port_text;
    bool has_port = false;
    // A bracketed host, as in "[::1]:4840", may hold only hex digits, colons and dots.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        url.host = std::string(authority.substr(1, close - 1));
        url.ipv6_literal = true;
        const std::string_view after = authority.substr(close + 1);
        // After ']' only ":port" may follow.
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port_text = after.substr(1);
            has_port = true;
        }
        if (url.host.empty() || url.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
            return std::nullopt;
        }
    } else {
        // The first colon splits host from port, so "a:b:c" leaves "b:c" as port text and fails
        // the digit check.
        const std::size_t port_colon = authority.find(':');
        url.host = std::string(authority.substr(0, port_colon));
        if (port_colon != std::string_view::npos) {
            port_text = authority.substr(port_colon + 1);
            has_port = true;
        }
        if (url.host.find_first_of("[]") != std::string::npos) return std::nullopt;
    }
    // "host:" is accepted with no port. At most five digits keeps stoul from overflowing or
    // throwing; 65536 to 99999 are refused by the range check.
    if (has_port && !port_text.empty()) {
        if (port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        const unsigned long port = std::stoul(std::string(port_text));
        if (port > 65535) return std::nullopt;
        url.port = static_cast<std::uint16_t>(port);
    }

    // The fragment is cut off before the query is looked for, so a '?' inside the fragment stays
    // in the fragment.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path = std::string(rest);
    return url;
}

Url parse_opc_tcp_url(std::string_view text) {
    std::optional<Url> url = parse_url(text);
    if (!url || url->scheme != "opc.tcp") {
        throw OpcUaError(status::BadInvalidArgument, "Invalid OPC-UA URL: " + std::string(text));
    }
    return *url;
}

std::string Url::host_and_port() const {
    const std::string shown_host = ipv6_literal ? "[" + host + "]" : host;
    return shown_host + ":" + std::to_string(port_or_default());
}

std::string Url::to_string() const {
    std::string text = scheme + "://" + (ipv6_literal ? "[" + host + "]" : host);
    // The port appears only when the text had one, so a parsed URL without a port prints back
    // without one.
    if (port) text += ":" + std::to_string(*port);
    text += path;
    if (query) text += "?" + *query;
    if (fragment) text += "#" + *fragment;
    return text;
}

bool same_endpoint_address(const Url& a, const Url& b) {
    // All trailing slashes go, so "/ua/" equals "/ua" and "/" equals an empty path; an absent
    // query differs from an empty one.
    return a.scheme == b.scheme && without_trailing_slashes(a.path) == without_trailing_slashes(b.path) &&
           a.query == b.query && a.fragment == b.fragment;
}

}  // namespace qm::opcua
