/*
 * Turns write entries into one OPC UA Write request and its answer into one status row per entry.
 * plan_writes converts each value, either recording a conversion error in that entry's slot or
 * queueing a WriteValue with the entry's position. write_values sends the queued writes, if any,
 * and write_results_json puts each returned status into the slot of its entry before writing the
 * rows in entry order.
 */
#include "commands/write/value_writing.hpp"

#include "base/json_writer.hpp"
#include "commands/browse/requested_node.hpp"
#include "commands/connection/session_lookup.hpp"
#include "commands/support/command_error.hpp"
#include "convert/json_to_variant.hpp"
#include "convert/status_code_text.hpp"
#include "opcua/services.hpp"

namespace qm::commands {
namespace {

// A row less its node id, with a good status: {"node_id":"","status":"Good"},
constexpr std::size_t usual_write_row_bytes = 32;

}  // namespace

WritePlan plan_writes(const std::vector<WriteEntry>& entries) {
    WritePlan plan;
    // One slot per entry from the start, so the rows can be written in entry order whatever was
    // skipped; for entries A (bad value), B and C the plan ends with an error in slot 0, positions
    // [1, 2] and two writes.
    plan.slots.resize(entries.size());
    plan.positions.reserve(entries.size());
    plan.writes.reserve(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const WriteEntry& entry = entries[position];
        convert::Result<opcua::Variant> value = convert::json_to_variant(entry.data_type, entry.value);
        if (!value) {
            // A value that does not convert gets no write; its slot holds the conversion error
            // text, which becomes its status in the reply.
            plan.slots[position] = value.error();
            continue;
        }
        opcua::WriteValue write;
        write.node_id = requested_node_id(entry.node_id);
        write.attribute_id = static_cast<opcua::UInt32>(opcua::AttributeId::Value);
        write.value.value = std::move(value).value();
        plan.positions.push_back(position);
        plan.writes.push_back(std::move(write));
    }
    return plan;
}

JsonText write_results_json(const std::vector<WriteEntry>& entries, WritePlan plan,
                            const std::vector<opcua::StatusCode>& statuses) {
    // Counted by positions: the writes themselves may have been handed to the request.
    if (statuses.size() != plan.positions.size()) {
        throw CommandError("server returned " + std::to_string(statuses.size()) + " statuses for " +
                           std::to_string(plan.positions.size()) + " writes");
    }
    // positions[i] maps the i-th status to its entry, so statuses land only in the slots of
    // entries that were written.
    for (std::size_t index = 0; index < statuses.size(); ++index)
        plan.slots[plan.positions[index]] = convert::status_code_text(statuses[index]);
    JsonText results;
    // Room for the usual row, so that a large reply is not moved as it grows.
    std::size_t usual = 2;
    for (const WriteEntry& entry : entries) usual += entry.node_id.size() + usual_write_row_bytes;
    results.text.reserve(usual);
    JsonWriter json(results.text);
    json.begin_array();
    for (std::size_t position = 0; position < entries.size(); ++position) {
        json.begin_object();
        json.key("node_id");
        json.text(entries[position].node_id);
        json.key("status");
        json.text(plan.slots[position] ? *plan.slots[position] : std::string_view("Good"));
        json.end_object();
    }
    json.end_array();
    return results;
}

asio::awaitable<JsonText> write_values(CommandContext& context, const WriteValuesArguments& arguments) {
    const std::shared_ptr<opcua::Session> session = session_for_connection(*context.state, arguments.connection_id);
    WritePlan plan = plan_writes(arguments.entries);
    std::vector<opcua::StatusCode> statuses;
    // With no converted entry no request is sent; the empty statuses then match the empty
    // positions, and each row carries its conversion error.
    if (!plan.writes.empty()) {
        // The request takes the writes; the plan's positions still count them.
        opcua::WriteRequest request;
        request.nodes_to_write = std::move(plan.writes);
        opcua::WriteResponse response = co_await opcua::write(*session, std::move(request));
        statuses = std::move(response.results);
    }
    co_return write_results_json(arguments.entries, std::move(plan), statuses);
}

}  // namespace qm::commands
