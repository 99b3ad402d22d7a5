#pragma once
// Tells the user why the program could not start, in a window: started from a menu, nobody reads its standard error.
#include <string>

namespace qm::shell {

// The dialog's window title.
inline constexpr const char* startup_failure_title = "Quill Marden cannot start";

// Shows `text` in a modal error dialog with a Close button and returns once it is closed. Does nothing when no
// display can be opened.
void show_startup_failure(const std::string& text);

}  // namespace qm::shell
