/*
 * Writes node ids and expanded node ids as i=, s=, g= or b= text with optional ns=, svr= and nsu=
 * parts, and reads the plain node id form back. try_parse_node_id takes an optional ns= prefix,
 * then a one-letter kind, '=' and a body, which read_identifier turns into the identifier in
 * place. parse_node_id throws a BadNodeIdInvalid error wherever try_parse_node_id gives nullopt.
 */
#include "convert/node_id_text.hpp"

#include "convert/base64.hpp"
#include "convert/guid_text.hpp"
#include "convert/status_code_text.hpp"
#include "convert/value_text.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <charconv>
#include <limits>
#include <type_traits>

namespace qm::convert {
namespace {

std::string identifier_text(const opcua::NodeId::Identifier& identifier) {
    struct Visitor {
        std::string operator()(opcua::UInt32 id) const { return "i=" + std::to_string(id); }
        std::string operator()(const opcua::String& id) const { return "s=" + string_text(id); }
        std::string operator()(const opcua::Guid& id) const { return "g=" + guid_text(id); }
        std::string operator()(const opcua::ByteString& id) const { return "b=" + byte_string_text(id); }
    };
    return std::visit(Visitor{}, identifier);
}

// A decimal number of one or more digits that fits in T, or nullopt.
template <class T>
std::optional<T> read_decimal(std::string_view digits) {
    static_assert(std::is_unsigned_v<T>);
    if (digits.empty()) return std::nullopt;
    T value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<T>(c - '0');
        // The check runs before multiplying. For UInt16, 6553 followed by 6 fails because (65535 -
        // 6) / 10 = 6552, while 6553 followed by 5 passes and gives 65535.
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// Reads the identifier into `identifier` (made in place: a node id text is parsed for every value of a large read
// or write); false when the body does not spell one.
bool read_identifier(char kind, std::string_view body, opcua::NodeId::Identifier& identifier) {
    if (body.empty()) return false;
    switch (kind) {
        case 'i': {
            // A single leading '+' is allowed: "i=+5" reads as 5, while "i=++5" fails.
            if (body.front() == '+') body.remove_prefix(1);
            const auto id = read_decimal<opcua::UInt32>(body);
            if (!id) return false;
            identifier = *id;
            return true;
        }
        case 's':
            // A string identifier may hold any character except a newline. An empty body has
            // already failed above.
            if (body.find('\n') != std::string_view::npos) return false;
            identifier.emplace<opcua::String>(std::in_place, body);
            return true;
        case 'g': {
            // Every form parse_guid accepts works here, braces and urn prefix included.
            auto guid = parse_guid(body);
            if (!guid) return false;
            identifier = guid.value();
            return true;
        }
        case 'b': {
            // A b= body must be strict base64. Hex is not accepted.
            auto bytes = base64_decode(body);
            if (!bytes) return false;
            identifier.emplace<opcua::ByteString>(std::move(*bytes));
            return true;
        }
        default: return false;
    }
}

}  // namespace

std::string node_id_text(const opcua::NodeId& node_id) {
    // Namespace 0 is written without a prefix ("i=85"), and other namespaces with one
    // ("ns=2;s=Foo").
    if (node_id.namespace_index == 0) return identifier_text(node_id.identifier);
    return "ns=" + std::to_string(node_id.namespace_index) + ";" + identifier_text(node_id.identifier);
}

std::string expanded_node_id_text(const opcua::ExpandedNodeId& node_id) {
    const std::string server = "svr=" + std::to_string(node_id.server_index) + ";";
    // With no namespace URI, the full node id text follows, namespace index included:
    // "svr=0;ns=2;i=7".
    if (!node_id.namespace_uri || node_id.namespace_uri->empty()) return server + node_id_text(node_id.node_id);
    std::string uri;
    for (const char c : string_text(node_id.namespace_uri)) {
        // Escaping '%' and ';' keeps the ';' that ends nsu= unambiguous: "a;b%" becomes
        // "a%3bb%25".
        if (c == '%') {
            uri += "%25";
        } else if (c == ';') {
            uri += "%3b";
        } else {
            uri += c;
        }
    }
    return server + "nsu=" + uri + ";" + identifier_text(node_id.node_id.identifier);
}

std::optional<opcua::NodeId> try_parse_node_id(std::string_view text) {
    // The node id is built in place with its default namespace index, which stays when there is no
    // ns= prefix.
    std::optional<opcua::NodeId> node_id(std::in_place);
    if (text.starts_with("ns=")) {
        // The ns= part must end with ';' and fit in UInt16, so "ns=70000;i=1" fails.
        const std::size_t end = text.find(';');
        if (end == std::string_view::npos) return std::nullopt;
        const auto ns = read_decimal<opcua::UInt16>(text.substr(3, end - 3));
        if (!ns) return std::nullopt;
        node_id->namespace_index = *ns;
        text.remove_prefix(end + 1);
    }
    // The rest needs a kind letter followed by '=', so "x" and "i5" fail.
    if (text.size() < 2 || text[1] != '=') return std::nullopt;
    if (!read_identifier(text[0], text.substr(2), node_id->identifier)) return std::nullopt;
    return node_id;
}

opcua::NodeId parse_node_id(std::string_view text) {
    if (auto node_id = try_parse_node_id(text)) return std::move(*node_id);
    throw opcua::OpcUaError(opcua::status::BadNodeIdInvalid, "not a node id text: '" + std::string(text) + "'");
}

std::string invalid_node_id_message(std::string_view received_text) {
    // The message joins the received text with the status code's text for BadNodeIdInvalid.
    return "invalid node id '" + std::string(received_text) + "': " + status_code_text(opcua::status::BadNodeIdInvalid);
}

}  // namespace qm::convert
