#pragma once
// What the back end may ask of the running shell: events to the page, paths, the configuration, exit.
#include <filesystem>
#include <string>

#include "shell/json.hpp"
#include "shell/shell_context.hpp"

namespace qm::shell {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Sends an event to every listener of the page. Callable from any thread; events arrive in call order.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    virtual const ShellContext& context() const = 0;
    // The per-user application data folder; throws ShellError("unknown path") when no base folder is known.
    virtual std::filesystem::path app_data_dir() const = 0;
    // Ends the application with this exit code (from any thread).
    virtual void exit(int code) = 0;
};

}  // namespace qm::shell
