#pragma once
// A listener check for the page outbox's batches that lets every event through.
#include <string>

#include "shell/page_outbox.hpp"

namespace qm::testing {

inline const shell::PageOutbox::ListenerCheck everyone = [](const std::string&) { return true; };

}  // namespace qm::testing
