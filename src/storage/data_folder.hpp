#pragma once
// The folder that holds the database, the certificate store and the window geometry.
#include <filesystem>
#include <optional>

namespace qm::storage {

// The folder used when the shell knows no application data folder: the temporary folder joined with
// "quillmarden".
std::filesystem::path fallback_data_dir();

// Creates the application data folder (with its missing parents) with mode 0700 and tightens an existing one
// to 0700. Errors are ignored: a folder that cannot be made shows up when the database is opened.
void prepare_app_data_dir(const std::filesystem::path& dir);

// Creates the fallback folder with mode 0700 and makes sure it is private: a real folder (not a symbolic link)
// owned by this user that no other user can change; read access for others is taken away. The folder lies in a
// place every user can write to, so anything else fails with StorageError
// "failed to open database: data folder '{}' {reason}".
void prepare_fallback_data_dir(const std::filesystem::path& dir);

// The folder the program keeps its files in, prepared: `app_data_dir` as by prepare_app_data_dir, or, when the
// shell knows no folder, the fallback folder as by prepare_fallback_data_dir (which may throw).
std::filesystem::path prepare_data_dir(const std::optional<std::filesystem::path>& app_data_dir);

// Creates a folder with mode 0700 when it is missing; errors are ignored.
void create_private_dir(const std::filesystem::path& dir);

}  // namespace qm::storage
