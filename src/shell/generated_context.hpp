#pragma once
// The shell context compiled into the program: the front end's files, the shell configuration, the
// permission set and the window icon. Defined by the file that qm_generate_shell_context() writes.
#include "shell/shell_context.hpp"

namespace qm::shell {
ShellContext generate_context();
}
