#pragma once
// What the commands may ask of the running application: events to the page, who the application is, its data
// folder, exit.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace qm {

// The application's name, version ("major.minor.patch") and identifier.
struct AppIdentity {
    std::string name;
    std::string version;
    std::string identifier;
};

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Sends an event to every listener of the page. Callable from any thread; events arrive in call order.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    // The same with the payload already written as JSON text, and the key under which it replaces a waiting event
    // (what replacement_key() gives for its tree; used only when the shell's rules name the event). This default
    // parses the text back into a tree; the shells write it as it is.
    virtual void emit_text(const std::string& event, JsonText payload, std::optional<std::string> replacement_key) {
        static_cast<void>(replacement_key);
        emit(event, Json::parse(payload.text));
    }
    virtual AppIdentity identity() const = 0;
    // The per-user application data folder; throws when no base folder is known.
    virtual std::filesystem::path app_data_dir() const = 0;
    // Ends the application with this exit code (from any thread).
    virtual void exit(int code) = 0;
};

}  // namespace qm
