#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "filesys/persistent_file.h"
#include "core/settings/interface_language.h"
#include "core/settings/keymap_binding.h"
#include "core/settings/user_settings.h"

namespace orvel::settings {

// The settings record together with the file it is kept in ("settings.toml" in the user
// data directory; absent when there is none) and the key names its bindings are written with.
struct SettingsStore {
  SharedSettings settings;
  std::optional<PersistentFile> file;
  KeyCodeName key_names = nullptr;
};

// Why a settings text was not taken. Never shown to the user; the defaults are kept.
struct SettingsReadError {
  std::string message;
};

struct SettingsWriteError {
  enum class Kind : std::uint8_t {
    NoFile,  // "No file configured"
    Borrow,  // the record is held for writing
    Io,      // the file's write error ("Cannot write to non-filesystem PersistentFile" or the OS error)
  };
  Kind kind;
  std::string message;
};

// Neighbours the start-up sequence uses: the platform's key names and the locale services.
struct SettingsServices {
  KeyCodeName key_names = nullptr;
  LocaleServices locale;
};

// Reads a whole settings.toml text (TOML 1.1) into a record, all or nothing: any broken
// rule rejects the text. Unknown tables and keys are ignored; a keymap binding that does
// not parse keeps its built-in binding. Safe on untrusted input.
Result<UserSettings, SettingsReadError> load_settings(std::string_view text);

// The settings.toml text of a record, byte for byte: seven tables in fixed order, and
// under [keymap] only the bindings that differ from the built-in ones, sorted by action id.
std::string settings_text(const UserSettings& settings, KeyCodeName key_names);

// A 32-bit float as settings.toml writes it: the shortest decimal that reads back as the
// same float, never with an exponent, ".0" added to whole numbers; nan, inf, -inf.
std::string format_settings_float(float value);

// Writes the whole record to the store's file (PersistentFile::write: a temporary file
// renamed over the old one, so a failed write leaves the old file whole). Never changes
// the record; reports nothing itself.
Result<void, SettingsWriteError> save_settings(const SettingsStore& store);

// The start-up sequence: finds, creates or reads settings.toml in the user data directory
// (data_dir(); nothing when there is none) and returns the store. Never fails; every failure
// ends in the defaults. A file that cannot be read or is rejected is renamed aside (with a
// line on standard error) rather than left to be overwritten, the file a symbolic link
// names included; when it cannot be renamed the store has no file, so nothing is written
// this session. A missing file is written with the defaults.
SettingsStore open_settings_store(UserSettings defaults, const std::optional<std::filesystem::path>& user_data_directory,
                                  const SettingsServices& services);

}  // namespace orvel::settings
