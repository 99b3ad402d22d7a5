#pragma once
// The "data-change" event: one live value of a monitored node, from a subscription or a polling cycle.
#include <string>
#include <string_view>

#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "opcua/builtin_types.hpp"
#include "base/replaceable_event.hpp"

namespace qm::commands {

inline constexpr const char* kDataChangeEvent = "data-change";

// {"connection_id":…,"node_id":canonical text,"value":JSON form or null,"status":status text ("Good" when it
// carries none),"source_timestamp":RFC 3339 text or null}: all five keys, always, in this order.
Json data_change_event(std::string_view connection_id, const opcua::NodeId& node, const opcua::DataValue& value);

// Only a node's latest value counts: on its way out, a waiting event is replaced by a newer one of the same
// connection and node.
ReplaceableEvent data_change_replacement();

// The same event written straight as text (the same bytes as to_json_text of the tree), with the key under which
// it replaces a waiting one (what replacement_key() gives for the tree under data_change_replacement()).
struct DataChangeText {
    JsonText payload;
    std::string key;
};
DataChangeText data_change_text(std::string_view connection_id, const opcua::NodeId& node,
                                const opcua::DataValue& value);

// What every event of one node on one connection begins with, {"connection_id":…,"node_id":…,"value":, and its
// replacement key: worked out once per monitored item, not once per value.
struct DataChangePrefix {
    std::string text;
    std::string key;
};
DataChangePrefix data_change_prefix(std::string_view connection_id, const opcua::NodeId& node);
// The event of that node for this value: the same text and key as data_change_text() gives.
DataChangeText data_change_text(const DataChangePrefix& prefix, const opcua::DataValue& value);

// Writes the event and hands it to the shell; a failure is dropped.
void emit_data_change(AppHandle& app, std::string_view connection_id, const opcua::NodeId& node,
                      const opcua::DataValue& value) noexcept;
void emit_data_change(AppHandle& app, const DataChangePrefix& prefix, const opcua::DataValue& value) noexcept;

}  // namespace qm::commands
