/*
 * Runs browse_node. It looks up the session of the given connection, parses the node id and builds
 * the browse description. It then hands each batch of references from browse_continuing to a
 * callback that appends every reference as a child to one JSON array. The reply is that array,
 * built as text in a single buffer.
 */
#include "commands/browse/node_browsing.hpp"

#include "commands/browse/browse_child.hpp"
#include "commands/browse/requested_node.hpp"
#include "commands/connection/session_lookup.hpp"
#include "opcua/browse_continuation.hpp"
#include "opcua/generated/node_ids.hpp"

namespace qm::commands {

opcua::BrowseDescription browse_description(opcua::NodeId node, std::uint32_t reference_type) {
    // 0xFF sets all eight NodeClass bits that node_class_name names, so no node class is filtered
    // out.
    constexpr std::uint32_t kEveryNodeClass = 0xFF;
    constexpr std::uint32_t kEveryResultField = 0x7F;
    // The reference type is a numeric id in namespace 0, and `true` also takes in its subtypes.
    return opcua::BrowseDescription{
        std::move(node),  opcua::BrowseDirection::Forward, opcua::NodeId(0, reference_type), true, kEveryNodeClass,
        kEveryResultField};
}

asio::awaitable<JsonText> browse_node(CommandContext& context, const NodeArguments& arguments) {
    const std::shared_ptr<opcua::Session> session = session_for_connection(*context.state, arguments.connection_id);
    // An unparsable node id throws CommandError here, before any request reaches the server.
    opcua::NodeId node = requested_node_id(arguments.node_id);
    // Each response's references are written as children as they arrive.
    JsonText children;
    // The writer appends to children.text. The array is closed only after the await, once every
    // continuation has been followed.
    JsonWriter json(children.text);
    json.begin_array();
    co_await opcua::browse_continuing(*session,
                                      browse_description(std::move(node), opcua::node_ids::HierarchicalReferences),
                                      [&json](opcua::Array<opcua::ReferenceDescription>& references) {
                                          for (const opcua::ReferenceDescription& reference : references)
                                              write_browse_child(json, reference);
                                      });
    json.end_array();
    co_return children;
}

}  // namespace qm::commands
