#pragma once
// The OPC UA client configuration one operation uses, built fresh from the certificate store folder and a copy
// of the connection settings taken at the operation's start. The store itself is opened by the session that
// needs it (a secured channel or an encrypted password), not here.
#include <filesystem>

#include "opcua/client_config.hpp"
#include "state/connection_settings.hpp"

namespace qm::commands {

// Throws CommandError with the configuration's problems joined by "; " when the stack refuses it.
opcua::ClientConfig build_client(const std::filesystem::path& pki_dir, const state::ConnectionSettings& settings);

}  // namespace qm::commands
