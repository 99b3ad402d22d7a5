#pragma once
// The private folder an installer is downloaded into: "quillmarden-update-{pid}" under the temporary folder,
// removed and created again (0700) at every install. Whatever else stands in its place (a link, a file, a
// folder of another user) is left alone and the install fails.
#include <filesystem>
#include <string>

#include "commands/update/unique_descriptor.hpp"

namespace qm::commands {

// The folder's path for this process under `temporary_folder`.
std::filesystem::path download_folder_path(const std::filesystem::path& temporary_folder);

// Removes an earlier folder of ours with its content and makes the folder afresh; throws CommandError
// "could not prepare a download folder: {}".
void prepare_download_folder(const std::filesystem::path& folder);

// Creates (or empties) the file for writing, without following a link in its place; throws CommandError
// "could not create the download file: {}".
UniqueDescriptor create_download_file(const std::filesystem::path& file);

}  // namespace qm::commands
