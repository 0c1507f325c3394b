#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "set_aside.h"
#include "base/console.h"
#include "base/utf8.h"
#include "core/debug_text.h"
#include "core/settings/settings_file.h"
#include "filesys/regular_file.h"

namespace orvel::settings {
namespace {

// A settings file is a few hundred bytes; anything past this is not one of ours.
constexpr std::uint64_t kMaxSettingsFileSize = 1 << 20;

// The settings the file holds, or why it cannot be used.
Result<UserSettings, std::string> read_settings(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, kMaxSettingsFileSize);
  if (!bytes) return Err{std::move(bytes.error().message)};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!is_valid_utf8(text)) return Err{std::string("not UTF-8")};
  auto loaded = load_settings(text);
  if (!loaded) return Err{std::move(loaded.error().message)};
  return std::move(*loaded);
}

// The reason as one safe console line: control characters of the file never reach the terminal.
std::string printable(std::string_view reason) {
  std::string out = utf8_lossy(reason);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

// A file we cannot use is kept under another name, so that the next write does not
// destroy what the user had. Through a symbolic link the file it names is set aside, in its
// own folder. A folder or other non-file at the path is left alone (writes to it fail).
// Returns the path later writes go to: the link's own target once that was set aside, so
// the link keeps naming the user's file. Empty when a file stays in place that the next write
// would replace: the store then writes nothing this session.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& path, std::string_view raw_reason) {
  const std::string reason = printable(raw_reason);
  std::error_code ec;
  std::filesystem::path file = path;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    file = std::filesystem::canonical(path, ec);
    if (ec) file.clear();
  }
  if (file.empty() || !std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
    eprint_line("Settings file {} cannot be used ({}); using default settings", path.string(), reason);
    return path;
  }
  const std::filesystem::path aside = move_aside(file);
  if (aside.empty()) {
    eprint_line("Settings file {} cannot be used ({}) and could not be renamed; using default settings; "
                "settings will not be saved this session",
                path.string(), reason);
    return std::nullopt;
  }
  eprint_line("Settings file {} cannot be used ({}); kept as {}; using default settings", path.string(), reason,
              aside.string());
  return file;
}

}  // namespace

SettingsStore open_settings_store(UserSettings defaults, const std::optional<std::filesystem::path>& user_data_directory,
                                  const SettingsServices& services) {
  SettingsStore store{nullptr, std::nullopt, services.key_names};
  if (!user_data_directory) {
    store.settings = make_shared_settings(std::move(defaults));
    return store;
  }
  const std::filesystem::path path = *user_data_directory / "settings.toml";
  store.file = PersistentFile::file_system(path);

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    store.settings = make_shared_settings(std::move(defaults));
    if (error == ENOENT) {
      (void)save_settings(store);
    } else {
      // Only a file known to be missing is created; any other failure may hide a real file.
      eprint_line("Settings file {} cannot be queried ({}); using default settings", path.string(),
                  std::generic_category().message(error));
    }
  } else {
    auto loaded = read_settings(path);
    if (loaded) {
      store.settings = make_shared_settings(std::move(*loaded));
    } else {
      const auto target = set_aside(path, loaded.error());
      if (target) {
        store.file = PersistentFile::file_system(*target);
      } else {
        store.file.reset();
      }
      store.settings = make_shared_settings(std::move(defaults));
    }
  }
  print_line("Settings file path: Some({})", debug_quoted(path.string()));
  apply_interface_language(store.settings, services.locale);
  return store;
}

}  // namespace orvel::settings
