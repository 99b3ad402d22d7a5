#pragma once
// The application handle as the shell gives it: the base handle plus the shell's whole configuration.
#include "base/app_handle.hpp"
#include "shell/shell_context.hpp"

namespace qm::shell {

// Its app_data_dir() throws ShellError("unknown path") when no base folder is known.
class AppHandle : public qm::AppHandle {
public:
    virtual const ShellContext& context() const = 0;

    qm::AppIdentity identity() const override {
        const ShellContext& shell = context();
        return {shell.package.name, shell.package.version.text(), shell.config.identifier};
    }
};

}  // namespace qm::shell
