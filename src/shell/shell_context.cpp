/*
 * Builds a ShellContext from the configuration and permission documents, checking types and
 * required members and throwing ShellError on the first fault. Windows, security, build and
 * package data come from their own nested objects. Absent optional members keep the struct
 * defaults. The permission document is parsed last, so a configuration fault is reported before a
 * permission fault.
 */
#include "shell/shell_context.hpp"

#include <charconv>

#include "shell/shell_error.hpp"

namespace qm::shell {
namespace {

// Reads one optional member with a type check; the error names the member.
template <typename T>
void read_member(const Json& object, const char* name, T& target) {
    const auto it = object.find(name);
    // A null member is treated like an absent one, so the default stays.
    if (it == object.end() || it->is_null()) return;
    try {
        target = it->template get<T>();
    } catch (const std::exception& error) {
        // A type mismatch, such as a string for "center", is rethrown with the member's name.
        throw ShellError(std::string("invalid shell configuration: member \"") + name + "\": " + error.what());
    }
}

void read_size(const Json& object, const char* name, int& target) {
    const auto it = object.find(name);
    if (it == object.end()) return;
    // Accepts only integers from 1 to 100000, which also keeps get<int> in range. Unlike
    // read_member, this rejects null.
    if (!it->is_number_integer() || it->get<long long>() <= 0 || it->get<long long>() > 100000) {
        throw ShellError(std::string("invalid shell configuration: member \"") + name + "\" is not a size");
    }
    target = it->get<int>();
}

WindowConfig window_from_json(const Json& object) {
    if (!object.is_object()) throw ShellError("invalid shell configuration: a window is not an object");
    WindowConfig window;
    read_member(object, "label", window.label);
    read_member(object, "url", window.url);
    read_member(object, "title", window.title);
    read_size(object, "width", window.width);
    read_size(object, "height", window.height);
    int min_width = 0;
    int min_height = 0;
    read_size(object, "minWidth", min_width);
    read_size(object, "minHeight", min_height);
    // read_size never yields zero, so 0 here means the member was not given, and the config's own
    // minimum stays.
    if (min_width > 0) window.min_width = min_width;
    if (min_height > 0) window.min_height = min_height;
    read_member(object, "center", window.center);
    read_member(object, "decorations", window.decorations);
    read_member(object, "transparent", window.transparent);
    read_member(object, "resizable", window.resizable);
    read_member(object, "visible", window.visible);
    read_member(object, "focus", window.focus);
    read_member(object, "maximized", window.maximized);
    read_member(object, "fullscreen", window.fullscreen);
    read_member(object, "zoomHotkeysEnabled", window.zoom_hotkeys_enabled);
    if (window.label.empty()) throw ShellError("invalid shell configuration: a window has no label");
    // A missing url and an empty one both fall back to index.html.
    if (window.url.empty()) window.url = "index.html";
    return window;
}

const Json& member_object(const Json& object, const char* name) {
    // A missing section reads as an empty object, so lookups in it simply find nothing.
    static const Json empty = Json::object();
    const auto it = object.find(name);
    if (it == object.end()) return empty;
    if (!it->is_object())
        throw ShellError(std::string("invalid shell configuration: \"") + name + "\" is not an object");
    return *it;
}

}  // namespace

std::string SemanticVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

SemanticVersion SemanticVersion::parse(const std::string& text) {
    SemanticVersion version;
    // Pointers let one loop fill the three parts in order.
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.') throw ShellError("invalid version \"" + text + "\"");
            ++cursor;
        }
        // "1.2.3" gives 1, 2, 3. "1.2" throws at the missing dot, "1.x.3" throws because no digits
        // were read, and a value too large for unsigned throws too.
        const auto [next, error] = std::from_chars(cursor, end, *parts[i]);
        if (error != std::errc{} || next == cursor) throw ShellError("invalid version \"" + text + "\"");
        cursor = next;
    }
    // Trailing text is refused, so "1.2.3-beta" throws.
    if (cursor != end) throw ShellError("invalid version \"" + text + "\"");
    return version;
}

const WindowConfig& ShellContext::main_window() const {
    if (config.windows.empty()) throw ShellError("the shell configuration has no window");
    return config.windows.front();
}

ShellContext context_from_json(const Json& config, const Json& permissions) {
    if (!config.is_object()) throw ShellError("invalid shell configuration: not an object");
    ShellContext context;
    read_member(config, "productName", context.config.product_name);
    read_member(config, "version", context.config.version);
    read_member(config, "identifier", context.config.identifier);
    if (context.config.product_name.empty() || context.config.identifier.empty()) {
        throw ShellError("invalid shell configuration: productName and identifier are required");
    }
    // Refuses any slash and a leading dot, for example "a/b" or ".app". front() runs only after
    // the emptiness check above.
    if (context.config.identifier.find('/') != std::string::npos || context.config.identifier.front() == '.') {
        throw ShellError("invalid shell configuration: the identifier must be a plain folder name");
    }

    read_member(member_object(config, "build"), "devUrl", context.config.dev_url);
    const Json& app = member_object(config, "app");
    const auto windows = app.find("windows");
    // The list must hold at least one window, and the first is the one main_window() returns.
    if (windows == app.end() || !windows->is_array() || windows->empty()) {
        throw ShellError("invalid shell configuration: app.windows must list the main window");
    }
    for (const auto& window : *windows) context.config.windows.push_back(window_from_json(window));
    read_member(member_object(app, "security"), "csp", context.config.content_security_policy);
    if (context.config.content_security_policy.empty()) {
        // A missing or empty csp gets the default policy.
        context.config.content_security_policy = default_content_security_policy;
    }

    const Json& package = member_object(config, "package");
    context.package.name = context.config.product_name;
    // The version must read as major.minor.patch. parse throws on anything else, including an
    // empty text.
    context.package.version = SemanticVersion::parse(context.config.version);
    read_member(package, "authors", context.package.authors);
    read_member(package, "description", context.package.description);
    read_member(package, "packageName", context.package.package_name);

    context.permissions = PermissionSet::from_json(permissions);
    return context;
}

}  // namespace qm::shell
