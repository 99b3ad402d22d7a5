#pragma once
// The public root certification authorities the update exchanges trust, compiled in from the bundle committed
// with the sources (the system's certificate folder is never consulted).
#include <string_view>

namespace qm::commands {

// The whole set as one PEM text; made once, kept for the life of the process.
std::string_view root_certificates();

}  // namespace qm::commands
