#pragma once
// The command layer's one error type: its text is exactly what the page's call rejects with.
#include <stdexcept>
#include <string>

namespace qm::commands {
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
}  // namespace qm::commands
