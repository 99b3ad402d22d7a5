#pragma once
#include <stdexcept>
#include <string>

namespace qm::shell {
// The shell layer's one error type; its text is what start-up prints.
class ShellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
}  // namespace qm::shell
