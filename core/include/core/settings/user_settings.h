/*
 * Holds the user's preferences as six plain tables plus a keymap, and describes the tables so that
 * generic code can read and write them. Each table gives its name in the file and, through keys(),
 * a tuple that pairs each key's name with a pointer to the member holding it. Enumeration values
 * turn into text and back through one name list per type, chosen by overload on the enumeration.
 * UserSettings gathers the tables, and make_shared_settings moves one record into a guarded cell
 * that its holders then share.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "core/model/guarded_cell.h"
#include "core/model/tracked_value.h"
#include "core/settings/keymap.h"

namespace orvel::settings {

// Settings enumerations: one byte holding the variant index; settings.toml holds the
// variant name. `variant_names(E{})` lists the names in index order.
enum class InterfaceLanguage : std::uint8_t { System, English, Japanese, Chinese };
enum class LayoutHandedness : std::uint8_t { Right, Left };
enum class TabletApi : std::uint8_t { WinTab, WindowsInk };
enum class ThemeVariant : std::uint8_t { Dark, Light, System };
// The default of a setting is chosen in its table, not by position here: the theme table starts
// from ThemeSpacing::Default, which has value 1, while a bare ThemeSpacing{} would be Compact.
enum class ThemeSpacing : std::uint8_t { Compact, Default, Spacious };
enum class KeymapPreset : std::uint8_t { Default, Maya, Blender };
enum class CameraMovement : std::uint8_t { Trackball, Turntable };
enum class InspectorBarSide : std::uint8_t { Left, Right };
enum class FixedInspector : std::uint8_t { None, Layer, Scene };
enum class OptimizationTarget : std::uint8_t { Performance, MemoryUsage };
enum class ViewportScale : std::uint8_t { Full, Half, Quarter };
// OnPoinerDown is spelled the same way in the name list below, and that string is the text
// variant_from_name matches, so changing it there stops it matching files that hold the present
// spelling.
enum class ModalControlBehavior : std::uint8_t { OnPoinerDown, OnShortcutPress };
enum class ModalTweakDirection : std::uint8_t { Horizontal, Vertical };

// Makes one constant name array per enumeration and an overload of variant_names that returns a
// span over it. The parameter has no name because its type alone picks the overload. The span
// stays valid for the whole run, since the array has static storage.
#define ORVEL_SETTINGS_ENUM_NAMES(Enum, ...)                                           \
  inline constexpr auto k##Enum##Names = std::to_array<std::string_view>({__VA_ARGS__}); \
  constexpr std::span<const std::string_view> variant_names(Enum) { return k##Enum##Names; }

// Each list must repeat the enumerators in declaration order, because the numeric value is used as
// the position: ThemeVariant::Light is 1 and must find "Light" at index 1. No check ties the two
// together, so a new variant needs its name added here at the same place.
ORVEL_SETTINGS_ENUM_NAMES(InterfaceLanguage, "System", "English", "Japanese", "Chinese")
ORVEL_SETTINGS_ENUM_NAMES(LayoutHandedness, "Right", "Left")
ORVEL_SETTINGS_ENUM_NAMES(TabletApi, "WinTab", "WindowsInk")
ORVEL_SETTINGS_ENUM_NAMES(ThemeVariant, "Dark", "Light", "System")
ORVEL_SETTINGS_ENUM_NAMES(ThemeSpacing, "Compact", "Default", "Spacious")
ORVEL_SETTINGS_ENUM_NAMES(KeymapPreset, "Default", "Maya", "Blender")
ORVEL_SETTINGS_ENUM_NAMES(CameraMovement, "Trackball", "Turntable")
ORVEL_SETTINGS_ENUM_NAMES(InspectorBarSide, "Left", "Right")
ORVEL_SETTINGS_ENUM_NAMES(FixedInspector, "None", "Layer", "Scene")
ORVEL_SETTINGS_ENUM_NAMES(OptimizationTarget, "Performance", "MemoryUsage")
ORVEL_SETTINGS_ENUM_NAMES(ViewportScale, "Full", "Half", "Quarter")
ORVEL_SETTINGS_ENUM_NAMES(ModalControlBehavior, "OnPoinerDown", "OnShortcutPress")
ORVEL_SETTINGS_ENUM_NAMES(ModalTweakDirection, "Horizontal", "Vertical")

#undef ORVEL_SETTINGS_ENUM_NAMES

template <class E>
constexpr std::string_view variant_name(E value) {
  // E{} is there to select the overload. The index is not range-checked, so the value must be a
  // declared variant: a ThemeSpacing holding 3 would read past its three names.
  return variant_names(E{})[static_cast<std::size_t>(value)];
}

// The variant whose name equals the text byte for byte, or nothing.
template <class E>
constexpr std::optional<E> variant_from_name(std::string_view name) {
  // Going through the same list as variant_name makes the two functions inverses for the declared
  // variants.
  const auto names = variant_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The position found is the variant's value: "Blender" matches at index 2 and gives
    // KeymapPreset::Blender. The lists are far shorter than 256 names, so the index fits the
    // one-byte type.
    if (names[i] == name) return static_cast<E>(i);
  }
  // Reached for unknown text, for other letter case such as "dark", and for empty text, as no list
  // has an empty name.
  return std::nullopt;
}

// One key of a settings table: its name in the file and the member holding it.
template <class Table, class T>
struct SettingKey {
  // A view, not a copy, so the text must outlive the key; the tables pass string literals.
  std::string_view name;
  // A pointer to member belongs to no particular table object. Applied to one as table.*member, it
  // gives the tracked value to read or assign.
  model::TrackedValue<T> Table::*member;
};
template <class Table, class T>
constexpr SettingKey<Table, T> setting_key(std::string_view name, model::TrackedValue<T> Table::*member) {
  // Both type parameters are deduced from the member pointer, so the keys() lists need not name
  // the value types. Since those types differ from key to key, the keys are gathered in tuples
  // rather than arrays.
  return {name, member};
}

// The six value tables. Every key is a tracked value; a default-built table draws one
// fresh id per key, in key order. `keys()` lists the keys in written order.
struct SystemSettings {
  static constexpr std::string_view table_name = "system";
  // Members are initialised in declaration order, which is also the order their ids are drawn in,
  // so a new key belongs at the same place here and in keys().
  model::TrackedValue<InterfaceLanguage> language{InterfaceLanguage::System};
  // The string given to setting_key, not this member's name, decides the key in the file. Renaming
  // the member alone leaves files readable; changing the string does not.
  model::TrackedValue<LayoutHandedness> layout_handeness{LayoutHandedness::Right};
  model::TrackedValue<TabletApi> tablet_api{TabletApi::WindowsInk};

  // Static, so the key list can be had without building a table, which would draw new ids.
  static constexpr auto keys() {
    return std::tuple{setting_key("language", &SystemSettings::language),
                      setting_key("layout_handeness", &SystemSettings::layout_handeness),
                      setting_key("tablet_api", &SystemSettings::tablet_api)};
  }
  friend bool operator==(const SystemSettings&, const SystemSettings&) = default;
};

struct ThemeSettings {
  static constexpr std::string_view table_name = "theme";
  model::TrackedValue<ThemeVariant> theme_variant{ThemeVariant::Dark};
  model::TrackedValue<ThemeSpacing> theme_spacing{ThemeSpacing::Default};

  static constexpr auto keys() {
    return std::tuple{setting_key("theme_variant", &ThemeSettings::theme_variant),
                      setting_key("theme_spacing", &ThemeSettings::theme_spacing)};
  }
  friend bool operator==(const ThemeSettings&, const ThemeSettings&) = default;
};

struct CameraControlSettings {
  static constexpr std::string_view table_name = "camera_control";
  model::TrackedValue<KeymapPreset> keymap_preset{KeymapPreset::Default};
  model::TrackedValue<CameraMovement> movement{CameraMovement::Trackball};
  // Not clamped here: any float the file holds, NaN and infinities included.
  model::TrackedValue<float> rotation_speed{0.5f};
  model::TrackedValue<bool> pointer_inertia{false};
  model::TrackedValue<bool> touch_inertia{true};
  model::TrackedValue<bool> use_touch_input{true};

  static constexpr auto keys() {
    return std::tuple{setting_key("keymap_preset", &CameraControlSettings::keymap_preset),
                      setting_key("movement", &CameraControlSettings::movement),
                      setting_key("rotation_speed", &CameraControlSettings::rotation_speed),
                      setting_key("pointer_inertia", &CameraControlSettings::pointer_inertia),
                      setting_key("touch_inertia", &CameraControlSettings::touch_inertia),
                      setting_key("use_touch_input", &CameraControlSettings::use_touch_input)};
  }
  friend bool operator==(const CameraControlSettings&, const CameraControlSettings&) = default;
};

struct MorvatInterfaceSettings {
  // The table's name in the file is this string and is independent of the type's name.
  static constexpr std::string_view table_name = "interface";
  model::TrackedValue<InspectorBarSide> inspector_bar_side{InspectorBarSide::Left};
  model::TrackedValue<FixedInspector> fixed_inspector{FixedInspector::None};
  model::TrackedValue<bool> show_touch_shortcuts{false};
  model::TrackedValue<bool> show_touch_to_paint_toggle{false};

  static constexpr auto keys() {
    return std::tuple{setting_key("inspector_bar_side", &MorvatInterfaceSettings::inspector_bar_side),
                      setting_key("fixed_inspector", &MorvatInterfaceSettings::fixed_inspector),
                      setting_key("show_touch_shortcuts", &MorvatInterfaceSettings::show_touch_shortcuts),
                      setting_key("show_touch_to_paint_toggle",
                                  &MorvatInterfaceSettings::show_touch_to_paint_toggle)};
  }
  friend bool operator==(const MorvatInterfaceSettings&, const MorvatInterfaceSettings&) = default;
};

struct MorvatPerformanceSettings {
  static constexpr std::string_view table_name = "performance";
  model::TrackedValue<OptimizationTarget> optimization_target{OptimizationTarget::Performance};
  model::TrackedValue<ViewportScale> viewport_scale{ViewportScale::Full};
  model::TrackedValue<bool> use_fast_viewport_navigation{true};

  static constexpr auto keys() {
    return std::tuple{
        setting_key("optimization_target", &MorvatPerformanceSettings::optimization_target),
        setting_key("viewport_scale", &MorvatPerformanceSettings::viewport_scale),
        setting_key("use_fast_viewport_navigation", &MorvatPerformanceSettings::use_fast_viewport_navigation)};
  }
  friend bool operator==(const MorvatPerformanceSettings&, const MorvatPerformanceSettings&) = default;
};

struct MorvatToolSettings {
  static constexpr std::string_view table_name = "tool";
  model::TrackedValue<ModalControlBehavior> modal_control_behavior{ModalControlBehavior::OnPoinerDown};
  model::TrackedValue<ModalTweakDirection> modal_tweak_direction{ModalTweakDirection::Horizontal};
  model::TrackedValue<bool> touch_gestures_object_selection{true};

  static constexpr auto keys() {
    return std::tuple{
        setting_key("modal_control_behavior", &MorvatToolSettings::modal_control_behavior),
        setting_key("modal_tweak_direction", &MorvatToolSettings::modal_tweak_direction),
        setting_key("touch_gestures_object_selection", &MorvatToolSettings::touch_gestures_object_selection)};
  }
  friend bool operator==(const MorvatToolSettings&, const MorvatToolSettings&) = default;
};

// The user's preferences, one field per table of settings.toml, in written order. A
// default-built record holds the defaults with fresh ids and the built-in keymap.
// Equality compares values only (ids never count).
struct UserSettings {
  SystemSettings system;
  ThemeSettings theme;
  CameraControlSettings camera_control;
  MorvatInterfaceSettings interface;
  MorvatPerformanceSettings performance;
  MorvatToolSettings tool;
  // Runs for each default-built record, so each has its own entries and its own copies of the
  // built-in bindings.
  Keymap keymap = default_keymap();

  // Includes the whole keymap, and there both the current entries and the built-in ones.
  friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

// The one shared settings record: single-threaded, reference-counted, many readers or
// one writer at a time.
using SharedSettings = std::shared_ptr<model::GuardedCell<UserSettings>>;

// Takes the record by value and moves it on, so a caller that hands over a temporary avoids
// copying the keymap's list and map. Copies of the returned pointer refer to the same cell, so a
// change made through one is seen through the others.
inline SharedSettings make_shared_settings(UserSettings settings) {
  return std::make_shared<model::GuardedCell<UserSettings>>(std::move(settings));
}

}  // namespace orvel::settings
