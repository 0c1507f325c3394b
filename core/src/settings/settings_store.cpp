#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "set_aside.h"
#include "base/console.h"
#include "base/utf8.h"
#include "core/debug_text.h"
#include "core/settings/settings_file.h"

namespace orvel::settings {
namespace {

// A settings file is a few hundred bytes; anything past this is not one of ours.
constexpr std::uintmax_t kMaxSettingsFileSize = 1 << 20;

struct FileText {
  std::string bytes;
  std::string error;  // empty when read
};

FileText read_settings_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {{}, "not a regular file"};
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return {{}, ec.message()};
  if (size > kMaxSettingsFileSize) return {{}, "larger than 1 MiB"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, "cannot be opened"};
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  // Read at most the limit even if the file grew since its size was taken.
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxSettingsFileSize) return {{}, "larger than 1 MiB"};
  }
  if (in.bad()) return {{}, "read failed"};
  return {std::move(bytes), {}};
}

// The settings the file holds, or why it cannot be used.
Result<UserSettings, std::string> read_settings(const std::filesystem::path& path) {
  FileText file = read_settings_file(path);
  if (!file.error.empty()) return Err{std::move(file.error)};
  if (!is_valid_utf8(file.bytes)) return Err{std::string("not UTF-8")};
  auto loaded = load_settings(file.bytes);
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
// destroy what the user had. A folder or other non-file at the path is left alone.
void set_aside(const std::filesystem::path& path, std::string_view raw_reason) {
  const std::string reason = printable(raw_reason);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
    eprint_line("Settings file {} cannot be used ({}); using default settings", path.string(), reason);
    return;
  }
  const std::filesystem::path aside = move_aside(path);
  if (aside.empty()) {
    eprint_line("Settings file {} cannot be used ({}) and could not be renamed; using default settings",
                path.string(), reason);
  } else {
    eprint_line("Settings file {} cannot be used ({}); kept as {}; using default settings", path.string(),
                reason, aside.string());
  }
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
      set_aside(path, loaded.error());
      store.settings = make_shared_settings(std::move(defaults));
    }
  }
  print_line("Settings file path: Some({})", debug_quoted(path.string()));
  apply_interface_language(store.settings, services.locale);
  return store;
}

}  // namespace orvel::settings
