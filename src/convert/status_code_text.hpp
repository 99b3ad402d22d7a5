#pragma once
// The text of a status code: "Good" for 0, else the symbolic name of its upper 16 bits ("Invalid" when the
// standard table has no such code) and one ", {flag}" suffix per info flag that is set.

#include "opcua/status_code.hpp"

#include <string>

namespace qm::convert {

std::string status_code_text(opcua::StatusCode status);

}  // namespace qm::convert
