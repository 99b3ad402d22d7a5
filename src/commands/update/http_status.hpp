#pragma once
// An HTTP status as messages show it: the three digits, a blank and the standard reason phrase.
#include <string>

namespace qm::commands {

// "404 Not Found", "200 OK"; a code without a standard phrase reads "599 <unknown status code>".
std::string http_status_text(int status);

}  // namespace qm::commands
