/*
 * Works out per-user folders, finds the built-in asset folder and lists folder contents. The data
 * and cache paths put the application id below an absolute XDG variable or, failing that, below
 * the home folder. Asset lookups run the candidate search again on every call, then join a checked
 * relative name to the folder found. The overloads without places fill them in from the running
 * process, and the three public folder listings share one loop that differs only in its filter.
 */
#include "filesys/locations.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filesys/path_names.h"
#include "product/product.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kQualifier = "app";
constexpr std::string_view kOrganisation = "orvel";

bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// None for a root and for a bare relative name: "/" has no relative part and "a" has an empty
// parent, while "/a" gives "/". Loops that climb with it therefore stop at the root.
std::optional<fs::path> parent_of(const fs::path& p) {
  if (!p.has_relative_path()) return std::nullopt;
  fs::path parent = p.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

std::optional<fs::path> user_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit, so the buffer starts at 512 bytes and relies on
  // the growth below.
  std::vector<char> buffer(size < 0 ? 512 : static_cast<std::size_t>(size));
  struct passwd entry {};
  struct passwd* found = nullptr;
  for (;;) {
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. From 512 bytes, eleven doublings reach 1 MiB, where a
    // further ERANGE falls through and gives none.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    // pw_dir points into the buffer, so the path has to copy the text before the buffer goes away.
    return fs::path(found->pw_dir);
  }
}

// A name joined below the asset folder must stay below it.
bool is_contained_name(const std::string& name) {
  fs::path p(name);
  // Joining an absolute path with "/" would discard the asset folder and use that path alone.
  if (p.is_absolute()) return false;
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  // Also refuses names such as "" and ".", which would resolve to the asset folder itself.
  return path_file_name(name).has_value();
}

enum class Listed : std::uint8_t { Folders, RegularFiles, NonFolders };

Result<std::vector<fs::path>, IoError> list_kind(const fs::path& folder, Listed kind) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Err{IoError::from_errno(errno)};
  std::vector<fs::path> out;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path full = folder / fs::path(std::string(name));
    struct stat st {};
    // stat follows links, so a link counts as what it points to. It fails for a dangling or
    // looping link, which only the NonFolders case keeps.
    const bool typed = ::stat(full.c_str(), &st) == 0;
    bool take = false;
    switch (kind) {
      case Listed::Folders: take = typed && S_ISDIR(st.st_mode); break;
      case Listed::RegularFiles: take = typed && S_ISREG(st.st_mode); break;
      case Listed::NonFolders: take = !typed || !S_ISDIR(st.st_mode); break;
    }
    if (take) out.push_back(std::move(full));
  }
  ::closedir(dir);
  return out;
}

}  // namespace

// A slug "My App" gives "app.orvel.My-App". The data and cache folders end in this id, so changing
// how it is built moves where both are looked for.
std::string application_id() {
  std::string app = product_slug();
  for (char& c : app) {
    if (c == ' ') c = '-';
  }
  std::string id;
  for (std::string_view part : {kQualifier, kOrganisation, std::string_view(app)}) {
    if (part.empty()) continue;
    if (!id.empty()) id += '.';
    id += part;
  }
  return id;
}

std::optional<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return fs::path(home);
  return user_database_home();
}

std::optional<fs::path> data_dir() {
  std::string id = application_id();
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored as if unset; otherwise the folder would depend on the working
  // folder.
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / id;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / id;
}

std::optional<fs::path> config_dir() { return data_dir(); }

std::optional<fs::path> cache_dir() {
  std::string id = application_id();
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / id;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".cache" / id;
}

AssetSearchPlaces current_asset_search_places() {
  AssetSearchPlaces places;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    if (auto parent = parent_of(exe)) places.executable_dir = *parent;
  }
  // A successful call clears the error code, so a failed executable lookup does not hide the
  // working folder.
  fs::path cwd = fs::current_path(ec);
  if (!ec) places.working_dir = cwd;
  return places;
}

// The order of the candidates is their priority: the first that is a folder wins, so inserting one
// earlier can change which assets are used. Folders named by the slug beside the executable come
// first, then the working folder and its parent, and last the executable's folder and ancestors by
// codename.
std::optional<fs::path> find_builtin_asset_dir(const AssetSearchPlaces& places) {
  if (!places.working_dir) return std::nullopt;
  const fs::path& w = *places.working_dir;
  const auto& e = places.executable_dir;
  std::string slug = product_slug();
  std::string code(product().codename);
  std::vector<fs::path> candidates;
  if (e) {
    candidates.push_back(*e / slug / "assets");
    auto parent = parent_of(*e);
    if (e->filename() == "MacOS" && parent) candidates.push_back(*parent / "Resources" / slug / "assets");
    // For an executable in /opt/x/bin this is /opt/x/share/<slug>/assets.
    if (parent) candidates.push_back(*parent / "share" / slug / "assets");
  }
  candidates.push_back(w / slug / "assets");
  candidates.push_back(w / code / "assets");
  if (auto p = parent_of(w)) {
    candidates.push_back(*p / "assets");
    candidates.push_back(*p / code / "assets");
  }
  if (e) {
    candidates.push_back(*e / code / "assets");
    std::optional<fs::path> ancestor = parent_of(*e);
    // Climbs at most five levels and stops early at the root: from /opt/x/bin it tries /opt/x,
    // /opt and /.
    for (int i = 0; i < 5 && ancestor; ++i) {
      candidates.push_back(*ancestor / code / "assets");
      ancestor = parent_of(*ancestor);
    }
  }
  for (auto& c : candidates) {
    if (is_dir(c)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> find_builtin_asset_dir() { return find_builtin_asset_dir(current_asset_search_places()); }

std::optional<PersistentFile> builtin_asset_file(const std::string& name, const AssetSearchPlaces& places) {
  auto dir = find_builtin_asset_dir(places);
  if (!dir) return std::nullopt;
  if (!is_contained_name(name)) return std::nullopt;
  fs::path joined = *dir / name;
  struct stat st {};
  // Only existence is checked, so the name of a folder gives a handle too.
  if (::stat(joined.c_str(), &st) != 0) return std::nullopt;
  return PersistentFile::file_system(std::move(joined));
}

std::optional<PersistentFile> builtin_asset_file(const std::string& name) {
  return builtin_asset_file(name, current_asset_search_places());
}

std::optional<std::vector<std::string>> list_builtin_assets(const std::string& folder,
                                                            const AssetSearchPlaces& places) {
  auto dir = find_builtin_asset_dir(places);
  if (!dir) return std::nullopt;
  fs::path p(folder);
  if (p.is_absolute()) return std::nullopt;
  // An empty name passes here, unlike in builtin_asset_file, and lists the asset folder itself.
  for (const auto& part : p) {
    if (part == "..") return std::nullopt;
  }
  fs::path joined = *dir / p;
  if (!is_dir(joined)) return std::nullopt;
  DIR* d = ::opendir(joined.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

std::optional<std::vector<std::string>> list_builtin_assets(const std::string& folder) {
  return list_builtin_assets(folder, current_asset_search_places());
}

Result<std::vector<fs::path>, IoError> list_files(const fs::path& folder) {
  return list_kind(folder, Listed::RegularFiles);
}

Result<std::vector<fs::path>, IoError> list_subdirectories(const fs::path& folder) {
  return list_kind(folder, Listed::Folders);
}

Result<std::vector<fs::path>, IoError> list_non_folders(const fs::path& folder) {
  return list_kind(folder, Listed::NonFolders);
}

}  // namespace orvel
