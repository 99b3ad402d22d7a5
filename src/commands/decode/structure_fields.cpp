#include "commands/decode/structure_fields.hpp"

#include "commands/browse/node_browsing.hpp"
#include "convert/value_text.hpp"
#include "opcua/browse_continuation.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/services.hpp"

namespace qm::commands {

std::vector<ComponentField> component_fields(const std::vector<opcua::ReferenceDescription>& references,
                                             const std::vector<opcua::DataValue>& data_types) {
    std::vector<ComponentField> fields;
    fields.reserve(references.size());
    for (std::size_t index = 0; index < references.size(); ++index) {
        opcua::NodeId data_type(0, opcua::node_ids::BaseDataType);
        if (index < data_types.size() && data_types[index].value) {
            if (const auto* declared = data_types[index].value->get_if<opcua::NodeId>()) data_type = *declared;
        }
        fields.push_back({convert::string_text(references[index].browse_name.name), std::move(data_type)});
    }
    return fields;
}

asio::awaitable<std::vector<ComponentField>> lookup_structure_fields(const opcua::Session& session,
                                                                     opcua::NodeId type_node) {
    const std::vector<opcua::ReferenceDescription> references = co_await opcua::browse_continuing(
        session, browse_description(std::move(type_node), opcua::node_ids::HasComponent));
    if (references.empty()) co_return std::vector<ComponentField>{};
    std::vector<opcua::ReadValueId> reads;
    reads.reserve(references.size());
    for (const opcua::ReferenceDescription& reference : references) {
        reads.push_back(opcua::ReadValueId{
            reference.node_id.node_id, static_cast<opcua::UInt32>(opcua::AttributeId::DataType), {}, {}});
    }
    const opcua::ReadResponse response = co_await opcua::read(session, opcua::fresh_read_request(std::move(reads)));
    co_return component_fields(references, response.results);
}

}  // namespace qm::commands
