#pragma once
// The OPC UA client configuration one operation uses, built fresh from the certificate store folder and a copy
// of the connection settings taken at the operation's start. Building it opens the certificate store and creates
// the own certificate and key when the store holds none, whatever the operation; the trusted certificates are read
// only by a session that needs them (a secured channel or an encrypted password).
#include <asio/awaitable.hpp>
#include <filesystem>

#include "opcua/client_config.hpp"
#include "state/connection_settings.hpp"

namespace qm::commands {

// Throws CommandError with the configuration's problems joined by "; " when the stack refuses it. The store's
// files are read and written on the blocking pool; a store that cannot be used is logged, and the session that
// needs it reports why.
asio::awaitable<opcua::ClientConfig> build_client(std::filesystem::path pki_dir, state::ConnectionSettings settings);

}  // namespace qm::commands
