#pragma once
// Node id texts: the canonical form written in replies and events, and the one reader for node ids that
// come from the page.
//
// Written: "i=85", "ns=2;s=Tank1", "ns=3;g=<guid>", "ns=4;b=<base64>"; no "ns=" part in namespace 0.
// Read: ["ns=" <decimal 0..65535> ";"] then "i=" <decimal 0..4294967295, one leading '+' allowed>,
// "s=" <one or more characters, no line feed>, "g=" <GUID text> or "b=" <padded base64, at least one
// character>; nothing before or after.

#include "opcua/builtin_types.hpp"
#include "opcua/error.hpp"  // parse_node_id throws opcua::OpcUaError

#include <optional>
#include <string>
#include <string_view>

namespace qm::convert {

std::string node_id_text(const opcua::NodeId& node_id);

// "svr={index};nsu={uri};{identifier}" when the namespace URI is present and not empty ('%' written as
// "%25", then ';' as "%3b"); otherwise "svr={index};{node id text}".
std::string expanded_node_id_text(const opcua::ExpandedNodeId& node_id);

// The node id the text spells, or nullopt.
std::optional<opcua::NodeId> try_parse_node_id(std::string_view text);

// The node id the text spells; throws opcua::OpcUaError with status BadNodeIdInvalid otherwise.
opcua::NodeId parse_node_id(std::string_view text);

// The command failure for a node id text that does not read: "invalid node id '{text}': BadNodeIdInvalid".
std::string invalid_node_id_message(std::string_view received_text);

}  // namespace qm::convert
