#pragma once
// The text of a refused command argument, shared by the shell's own commands and the back end's.
#include <string>
#include <string_view>

namespace qm {

// "invalid args `{key}` for command `{command}`: {reason}"
inline std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

}  // namespace qm
