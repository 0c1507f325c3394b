#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filesys/io_error.h"
#include "filesys/persistent_file.h"

namespace orvel {

// "<qualifier>.<organisation>.<slug>", empty parts dropped. Needs the product set.
std::string application_id();

// $HOME when set and not empty, else the user database entry of the current user;
// none when neither gives a folder. Nothing checks that the folder exists.
std::optional<std::filesystem::path> home_dir();

// The per-user folder for copied assets, user assets and settings: $XDG_DATA_HOME/<id>
// when that is an absolute path, else <home>/.local/share/<id>. Only named, never created.
std::optional<std::filesystem::path> data_dir();
// The settings live in the same folder as the data.
std::optional<std::filesystem::path> config_dir();
// The per-user folder for throw-away files (export staging): $XDG_CACHE_HOME/<id> when
// that is an absolute path, else <home>/.cache/<id>. Only named, never created.
std::optional<std::filesystem::path> cache_dir();

// Where the built-in asset search starts; none where a place is unknown.
struct AssetSearchPlaces {
  std::optional<std::filesystem::path> executable_dir;
  std::optional<std::filesystem::path> working_dir;
};
// The executable's folder (from /proc/self/exe) and the current working folder.
AssetSearchPlaces current_asset_search_places();

// The first existing folder among the asset folder candidates beside the executable,
// in a "share" folder, in the working folder and in the executable's ancestors.
std::optional<std::filesystem::path> find_builtin_asset_dir(const AssetSearchPlaces& places);
std::optional<std::filesystem::path> find_builtin_asset_dir();

// A file below the asset folder, or none when there is no asset folder, the joined path
// does not exist, or the name is absolute, has a ".." component or ends in no ordinary name.
std::optional<PersistentFile> builtin_asset_file(const std::string& name, const AssetSearchPlaces& places);
std::optional<PersistentFile> builtin_asset_file(const std::string& name);

// The raw entry names (files and folders) of a folder below the asset folder, in the
// file system's order; none when there is no such folder or it cannot be listed.
std::optional<std::vector<std::string>> list_builtin_assets(const std::string& folder,
                                                            const AssetSearchPlaces& places);
std::optional<std::vector<std::string>> list_builtin_assets(const std::string& folder);

// Full paths of the regular files (subfolders) of a folder, links followed, in the file
// system's order; the error of opening the folder. Safe from any thread.
Result<std::vector<std::filesystem::path>, IoError> list_files(const std::filesystem::path& folder);
Result<std::vector<std::filesystem::path>, IoError> list_subdirectories(const std::filesystem::path& folder);
// The same for every entry that is not a folder: regular files and also what cannot be read
// as one (a pipe, a device, a link that leads nowhere or in a circle), for listings that
// show what they cannot open rather than leave it out without a word.
Result<std::vector<std::filesystem::path>, IoError> list_non_folders(const std::filesystem::path& folder);

}  // namespace orvel
