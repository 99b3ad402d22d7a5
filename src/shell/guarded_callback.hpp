#pragma once
// Runs the body of a GTK/WebKit callback so that no exception escapes into the toolkit.
#include <cstdio>
#include <exception>

namespace qm::shell {

template <typename F>
void guarded(const char* where, F&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "shell: %s: %s\n", where, error.what());
    } catch (...) {
        std::fprintf(stderr, "shell: %s: unknown error\n", where);
    }
}

}  // namespace qm::shell
