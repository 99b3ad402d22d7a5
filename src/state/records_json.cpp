/*
 * Gives monitors and saved nodes their JSON form, one member per listed field, in list order.
 */
#include "state/fields_json.hpp"
#include "state/monitor_info.hpp"
#include "state/saved_node.hpp"

namespace qm::state {

Json to_json(const MonitorInfo& monitor) { return fields_json(monitor); }

Json to_json(const SavedNode& node) { return fields_json(node); }

}  // namespace qm::state
