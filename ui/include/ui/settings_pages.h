#pragma once
// The seven pages of the settings modal. Each page looks at one table of the live user
// settings and builds its rows from the values of the moment; a control never writes a
// setting, it sends a commit `PropertyMessage` with the field's tracked id, which the
// application's message handler stores and saves.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings/keymap.h"
#include "core/settings/user_settings.h"
#include "toolkit/node.h"
#include "toolkit/property.h"
#include "toolkit/theme.h"

namespace orvel {

class SettingsPage {
 public:
  virtual ~SettingsPage() = default;
  // The title in the current locale (the key itself when no locale has a text).
  virtual std::string name() const = 0;
  // The content of the page; `theme` may be null.
  virtual Node build(const Theme* theme) const = 0;
};

inline constexpr std::uint64_t kSettingsPageCount = 7;

// The page at an index of the modal's list (system, theme, navigation, interface,
// performance, tool, keymap), looking at `settings`; null from 7 on. The page keeps a
// reference to the table, so it must not outlive the borrow it was made under.
std::unique_ptr<SettingsPage> settings_page(const settings::UserSettings& settings, std::uint64_t index);

class SystemSettingsPage final : public SettingsPage {
 public:
  explicit SystemSettingsPage(const settings::SystemSettings& table) : table(table) {}
  const settings::SystemSettings& table;
  std::string name() const override;
  Node build(const Theme* theme) const override;
};

class ThemeSettingsPage final : public SettingsPage {
 public:
  explicit ThemeSettingsPage(const settings::ThemeSettings& table) : table(table) {}
  const settings::ThemeSettings& table;
  std::string name() const override;
  Node build(const Theme* theme) const override;
};

class NavigationSettingsPage final : public SettingsPage {
 public:
  explicit NavigationSettingsPage(const settings::CameraControlSettings& table) : table(table) {}
  const settings::CameraControlSettings& table;
  std::string name() const override;
  Node build(const Theme* theme) const override;
};

class InterfaceSettingsPage final : public SettingsPage {
 public:
  explicit InterfaceSettingsPage(const settings::MorvatInterfaceSettings& table) : table(table) {}
  const settings::MorvatInterfaceSettings& table;
  std::string name() const override;
  Node build(const Theme* theme) const override;
};

class PerformanceSettingsPage final : public SettingsPage {
 public:
  explicit PerformanceSettingsPage(const settings::MorvatPerformanceSettings& table) : table(table) {}
  const settings::MorvatPerformanceSettings& table;
  std::string name() const override;
  Node build(const Theme* theme) const override;
};

class ToolSettingsPage final : public SettingsPage {
 public:
  explicit ToolSettingsPage(const settings::MorvatToolSettings& table) : table(table) {}
  const settings::MorvatToolSettings& table;
  std::string name() const override;
  Node build(const Theme* theme) const override;
};

class KeymapSettingsPage final : public SettingsPage {
 public:
  explicit KeymapSettingsPage(const settings::Keymap& keymap) : keymap(keymap) {}
  const settings::Keymap& keymap;
  std::string name() const override;
  // Exactly `keymap_settings_page`.
  Node build(const Theme* theme) const override;
};

// The on-change callback of every flag toggle of the settings pages: a commit message of
// the (already flipped) flag for the bound id.
std::unique_ptr<Message> bool_change_message(const Property<bool>& property);

// A key known only at run time looked up in the core catalogue along the current
// locale's chain; the key itself when no locale has it.
std::string translate_runtime_key(std::string_view key);
// What the keymap screen shows for a group or entry key: the core text, else the
// application text, else the key.
std::string keymap_name_text(std::string_view key);

// The text of a binding on the keymap screen ("Not bound", "Ctrl+Shift+S", "Scroll Up").
std::string keymap_binding_text(const settings::KeymapBinding& binding);

// The keymap screen: groups of entries under their titles, with conflict and changed
// markers and a button per entry opening the event picker.
Node keymap_settings_page(const settings::Keymap& keymap);

}  // namespace orvel
