#pragma once
// The name the page shows for a data type node id.

#include "opcua/builtin_types.hpp"

#include <string>

namespace qm::convert {

// Namespace 0, numeric 1..30: the standard name of that data type ("Boolean" … "Image").
// Other namespaces with a string identifier: the identifier, except that one starting with DT_" gives the
// part up to the next double quote (the whole identifier when no closing quote follows).
// Anything else: the node id text ("i=31", "s=Foo", "ns=2;i=7").
std::string data_type_name(const opcua::NodeId& data_type);

}  // namespace qm::convert
