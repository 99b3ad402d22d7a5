#include "app/command_table.hpp"

#include <algorithm>

namespace qm::app {
namespace {

using enum ArgumentKind;

constexpr ArgumentSpec connect_args[] = {{"name", text},           {"url", text},      {"endpointUrl", text},
                                         {"securityPolicy", text}, {"username", text}, {"password", text}};
constexpr ArgumentSpec conn_id[] = {{"connId", text}};
constexpr ArgumentSpec conn_node[] = {{"connId", text}, {"nodeId", text}};
constexpr ArgumentSpec save_node_args[] = {{"connId", text},     {"monitorId", text},   {"nodeId", text},
                                           {"browseName", text}, {"displayName", text}, {"dataType", text}};
constexpr ArgumentSpec url_arg[] = {{"url", text}};
constexpr ArgumentSpec port_arg[] = {{"port", port}};
constexpr ArgumentSpec name_arg[] = {{"name", text}};
constexpr ArgumentSpec rename_args[] = {{"oldName", text}, {"newName", text}};
constexpr ArgumentSpec write_args[] = {{"connId", text}, {"entries", write_entries}};
constexpr ArgumentSpec conn_name[] = {{"connId", text}, {"name", text}};
constexpr ArgumentSpec id_arg[] = {{"id", text}};
constexpr ArgumentSpec read_values_args[] = {{"connId", text}, {"nodeIds", text_list}};
constexpr ArgumentSpec update_args[] = {{"connId", text},         {"name", text},
                                        {"url", text},            {"endpointUrl", text},
                                        {"securityPolicy", text}, {"securityMode", text},
                                        {"username", text},       {"password", text}};
constexpr ArgumentSpec group_args[] = {{"connId", text}, {"group", text}};
constexpr ArgumentSpec pinned_args[] = {{"connId", text}, {"pinned", boolean}};
constexpr ArgumentSpec settings_arg[] = {{"settings", settings}};
constexpr std::span<const ArgumentSpec> none{};

constexpr RunMode task = RunMode::task;
constexpr RunMode at_once = RunMode::calling_thread;

constexpr CommandSpec commands[] = {
    {"connect", task, true, true, connect_args},
    {"reconnect", task, true, true, conn_id},
    {"read_node", task, true, false, conn_node},
    {"save_node", task, true, false, save_node_args},
    {"disconnect", task, true, false, conn_id},
    {"list_groups", task, true, false, none},
    {"browse_node", task, true, false, conn_node},
    {"get_app_info", at_once, false, true, none},
    {"find_servers", task, true, false, url_arg},
    {"scan_network", task, false, false, port_arg},
    {"create_group", task, true, false, name_arg},
    {"delete_group", task, true, false, name_arg},
    {"rename_group", task, true, false, rename_args},
    {"write_values", task, true, false, write_args},
    {"get_endpoints", task, true, false, url_arg},
    {"list_monitors", task, true, false, none},
    {"install_update", task, false, true, none},
    {"create_monitor", task, true, false, conn_name},
    {"delete_monitor", task, true, false, id_arg},
    {"open_in_browser", at_once, false, false, url_arg},
    {"stop_monitoring", task, true, false, id_arg},
    {"list_connections", task, true, false, none},
    {"list_saved_nodes", task, true, false, none},
    {"start_monitoring", task, true, true, id_arg},
    {"read_node_values", task, true, false, read_values_args},
    {"check_for_updates", task, false, true, none},
    {"update_connection", task, true, true, update_args},
    {"remove_connection", task, true, false, conn_id},
    {"decode_node_value", task, true, false, conn_node},
    {"remove_saved_node", task, true, false, id_arg},
    {"set_connection_group", task, true, false, group_args},
    {"set_connection_pinned", task, true, false, pinned_args},
    {"get_connection_settings", task, true, false, none},
    {"set_connection_settings", task, true, true, settings_arg},
};

constexpr std::size_t longest_name = 23;

// For each length, the first index and the count of the names of that length in `commands`.
struct LengthBucket {
    std::size_t first = 0;
    std::size_t count = 0;
};

constexpr auto make_buckets() {
    std::array<LengthBucket, longest_name + 1> buckets{};
    for (std::size_t index = 0; index < std::size(commands); ++index) {
        auto& bucket = buckets[commands[index].name.size()];
        if (bucket.count == 0) bucket.first = index;
        ++bucket.count;
    }
    return buckets;
}

constexpr auto buckets = make_buckets();

constexpr bool names_grouped_by_length() {
    for (std::size_t index = 1; index < std::size(commands); ++index) {
        if (commands[index].name.size() < commands[index - 1].name.size()) return false;
    }
    return true;
}
static_assert(names_grouped_by_length(), "the look-up relies on names of one length standing together");
static_assert(std::size(commands) == 34);

}  // namespace

std::span<const CommandSpec> command_table() { return commands; }

std::optional<std::size_t> match_command(std::string_view name) {
    if (name.size() > longest_name) return std::nullopt;
    const LengthBucket& bucket = buckets[name.size()];
    for (std::size_t index = bucket.first; index < bucket.first + bucket.count; ++index) {
        if (commands[index].name == name) return index;
    }
    return std::nullopt;
}

}  // namespace qm::app
