/*
 * Holds the settings pages and the factory that creates them by index. Apart from the keymap page,
 * which hands over to keymap_settings_page, a page wraps the fields of its settings table in
 * properties and places one labelled control per row. The controls never write to the table: a
 * pick or a committed change goes out as a message for the field's property, and the page shows it
 * once it is built from updated settings. The first three pages take their texts from the
 * application catalogue, the next three from the core catalogue.
 */
#include "ui/settings_pages.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "application/translation.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "toolkit/toggle.h"
#include "toolkit/widgets.h"
#include "ui/ui_text.h"
#include "partials/setting_property.h"

namespace orvel {

namespace {

using TextOf = std::string (*)(std::string_view);

// The gap uses the same scale as other spacing, with 0x100 as one unit, so 0x200 is a gap of two.
Node column(std::uint16_t gap_factor) { return flex_box(1, gap_factor); }

Node spacer() { return Node(std::make_unique<Empty>()); }

// The container of the system, theme and navigation pages: a scrolling column.
Node scrolling_page(std::vector<Node> children) {
  Node list = column(0x100);
  for (Node& child : children) list.push_child(std::move(child));
  Node scroll(std::make_unique<ScrollContainer>());
  // Growing the list in width alone lets it keep its natural height, which may exceed that of the
  // scroll container; the container itself fills both directions.
  scroll.push_child(grown(std::move(list), 1, 0));
  return grown(std::move(scroll), 1, 1);
}

// The column of the interface, performance and tool pages.
Node row_page(std::vector<Node> rows) {
  Node page = column(0x200);
  for (Node& row : rows) page.push_child(std::move(row));
  // Grows in width only and adds no scroll container, so a page built with this has to fit the
  // space it is given or be scrolled from outside.
  return grown(std::move(page), 1, 0);
}


// A column of option buttons over an enum field; a pick queues the option's value for the
// field's id. Option values are the enum indices, labels follow the keys' order.
template <class E>
Node choice_control(std::initializer_list<std::string_view> keys, TextOf text, Property<E> property) {
  // The text function decides which catalogue the labels come from, so the keys and the function
  // must belong together: app_text for the first three pages, core_text for the others.
  return choice_buttons(indexed_options<E>(keys, text), ChoiceBinding<E>::to_queue(std::move(property)),
                        1, BoxStyleRef::surface(0));
}

// Unlike a choice, a toggle reports through a commit callback. No target node is set, because the
// change is meant for the setting and not for a widget on the page.
Node toggle_control(Property<bool> property) {
  auto toggle = std::make_unique<Toggle>();
  toggle->binding.on_commit = PropertyCallback<bool>(&bool_change_message);
  toggle->property = std::move(property);
  toggle->style.box = BoxStyleRef::surface(0);
  toggle->style.active_box = BoxStyleRef::surface(2);
  toggle->style.padding = SizeRef{0, 0x100};
  return Node(std::move(toggle));
}

}  // namespace

// A named function around the template, so that toggle_control can give its address to the
// callback.
std::unique_ptr<Message> bool_change_message(const Property<bool>& property) {
  return make_property_message<bool>(property);
}

// The index is the position of the page, so the numbers here have to stay in step with whatever
// list the caller counts through. Each page receives just its own section of the settings.
std::unique_ptr<SettingsPage> settings_page(const settings::UserSettings& s, std::uint64_t index) {
  switch (index) {
    case 0:
      return std::make_unique<SystemSettingsPage>(s.system);
    case 1:
      return std::make_unique<ThemeSettingsPage>(s.theme);
    case 2:
      return std::make_unique<NavigationSettingsPage>(s.camera_control);
    case 3:
      return std::make_unique<InterfaceSettingsPage>(s.interface);
    case 4:
      return std::make_unique<PerformanceSettingsPage>(s.performance);
    case 5:
      return std::make_unique<ToolSettingsPage>(s.tool);
    case 6:
      return std::make_unique<KeymapSettingsPage>(s.keymap);
    default:
      // Any index above 6 ends here, so callers must test the pointer before using it.
      return nullptr;
  }
}

// ---- system, theme and navigation: application catalogue texts ----

std::string SystemSettingsPage::name() const { return app_text("settings.system.view_name"); }

// The constant passed beside a field is the setting's default, while the value shown comes from
// the field. The label order carries meaning: Japanese is the third key, so picking it sends the
// enumerator with index 2. Inserting a key in the middle would shift the meaning of those after
// it.
Node SystemSettingsPage::build(const Theme*) const {
  using settings::InterfaceLanguage;
  using settings::LayoutHandedness;
  std::vector<Node> children;
  children.push_back(labeled_row(
      app_text("settings.system.language"),
      choice_control<InterfaceLanguage>(
          {"settings.system.language_system", "settings.system.language_english",
           "settings.system.language_japanese", "settings.system.language_chinese"},
          &app_text,
          setting_property(table.language, InterfaceLanguage::System,
                           []() -> std::string_view { return "system_settings.language"; }))));
  children.push_back(labeled_row(
      app_text("settings.system.layout"),
      choice_control<LayoutHandedness>(
          {"settings.system.layout_right", "settings.system.layout_left"}, &app_text,
          setting_property(table.layout_handeness, LayoutHandedness::Right,
                           []() -> std::string_view { return "system_settings.layout_handeness"; }))));
  children.push_back(spacer());
  return scrolling_page(std::move(children));
}

std::string ThemeSettingsPage::name() const { return app_text("settings.theme.view_name"); }

// The defaults sit at different positions: Dark is the first variant, while the default spacing is
// the second label, index 1, between compact and spacious. Moving a label to put the default first
// would change what is stored.
Node ThemeSettingsPage::build(const Theme*) const {
  using settings::ThemeSpacing;
  using settings::ThemeVariant;
  std::vector<Node> children;
  children.push_back(labeled_row(
      app_text("settings.theme.variant"),
      choice_control<ThemeVariant>(
          {"settings.theme.variant_dark", "settings.theme.variant_light", "settings.theme.variant_system"},
          &app_text,
          setting_property(table.theme_variant, ThemeVariant::Dark,
                           []() -> std::string_view { return "theme_settings.theme_variant"; }))));
  children.push_back(labeled_row(
      app_text("settings.theme.spacing"),
      choice_control<ThemeSpacing>(
          {"settings.theme.spacing_compact", "settings.theme.spacing_default", "settings.theme.spacing_spacious"},
          &app_text,
          setting_property(table.theme_spacing, ThemeSpacing::Default,
                           []() -> std::string_view { return "theme_settings.theme_spacing"; }))));
  return scrolling_page(std::move(children));
}

std::string NavigationSettingsPage::name() const { return app_text("settings.navigation.view_name"); }

// Rows are grouped by spacers: preset and movement, then rotation speed, then pointer inertia,
// then the two touch settings. All rows are shown at all times; the touch inertia row does not
// depend on touch input being on.
Node NavigationSettingsPage::build(const Theme*) const {
  using settings::CameraMovement;
  using settings::KeymapPreset;
  std::vector<Node> children;
  children.push_back(labeled_row(
      app_text("settings.navigation.keymap_preset"),
      choice_control<KeymapPreset>({"settings.navigation.keymap_preset_default",
                                    "settings.navigation.keymap_preset_maya",
                                    "settings.navigation.keymap_preset_blender"},
                                   &app_text,
                                   setting_property(table.keymap_preset, KeymapPreset::Default,
                                                    []() -> std::string_view {
                                                      return "camera_control_settings.keymap_preset";
                                                    }))));
  children.push_back(labeled_row(
      app_text("settings.navigation.movement"),
      choice_control<CameraMovement>(
          {"settings.navigation.movement_trackball", "settings.navigation.movement_turntable"}, &app_text,
          setting_property(table.movement, CameraMovement::Trackball,
                           []() -> std::string_view { return "camera_control_settings.movement"; }))));
  children.push_back(spacer());

  // The one numeric setting among these pages, so the drag control is set up here rather than in a
  // helper.
  auto speed = std::make_unique<FloatDragProperty>();
  speed->property = setting_property(table.rotation_speed, 0.5f, []() -> std::string_view {
    return "camera_control_settings.rotation_speed";
  });
  // The lower bound is above zero, so the speed cannot be set to a value at which dragging no
  // longer rotates the view. The default of 0.5 lies within the bounds.
  speed->property.min = PropertyBound<float>::computed([] { return 0.01f; });
  speed->property.max = PropertyBound<float>::computed([] { return 1.0f; });
  // Only the commit callback is set, so the setting changes once at the end of a drag and not with
  // every step of it.
  speed->binding.on_commit = PropertyCallback<float>(&make_property_message<float>);
  speed->vertical = false;
  speed->keypad_on_double_tap = true;
  children.push_back(labeled_row(app_text("settings.navigation.rotation_speed"), Node(std::move(speed))));
  children.push_back(spacer());

  children.push_back(labeled_row(
      app_text("settings.navigation.pointer_inertia"),
      toggle_control(setting_property(table.pointer_inertia, false, []() -> std::string_view {
        return "camera_control_settings.pointer_inertia";
      }))));
  children.push_back(spacer());
  // Touch input and touch inertia default to on, whereas pointer inertia above defaults to off.
  children.push_back(labeled_row(
      app_text("settings.navigation.touch_input"),
      toggle_control(setting_property(table.use_touch_input, true, []() -> std::string_view {
        return "camera_control_settings.use_touch_input";
      }))));
  children.push_back(labeled_row(
      app_text("settings.navigation.touch_inertia"),
      toggle_control(setting_property(table.touch_inertia, true, []() -> std::string_view {
        return "camera_control_settings.touch_inertia";
      }))));
  return scrolling_page(std::move(children));
}

// ---- interface, performance and tool: core catalogue texts ----

std::string InterfaceSettingsPage::name() const { return core_text("settings.interface.name"); }

// From here on the pages use row_page, so they have no scroll container of their own, and their
// labels must be looked up with core_text. With app_text the same keys would be searched in the
// other catalogue.
Node InterfaceSettingsPage::build(const Theme*) const {
  using settings::FixedInspector;
  using settings::InspectorBarSide;
  std::vector<Node> rows;
  rows.push_back(labeled_row(
      core_text("settings.interface.inspector_bar_side"),
      choice_control<InspectorBarSide>(
          {"settings.interface.inspector_bar_side_left", "settings.interface.inspector_bar_side_right"},
          &core_text,
          setting_property(table.inspector_bar_side, InspectorBarSide::Left, []() -> std::string_view {
            return "morvat_interface_settings.inspector_bar_side";
          }))));
  // Left and None, the defaults of the two choices on this page, are the first labels of their
  // lists, index 0.
  rows.push_back(labeled_row(
      core_text("settings.interface.fixed_inspector"),
      choice_control<FixedInspector>({"settings.interface.fixed_inspector_none",
                                      "settings.interface.fixed_inspector_layer",
                                      "settings.interface.fixed_inspector_scene"},
                                     &core_text,
                                     setting_property(table.fixed_inspector, FixedInspector::None,
                                                      []() -> std::string_view {
                                                        return "morvat_interface_settings.fixed_inspector";
                                                      }))));
  rows.push_back(labeled_row(
      core_text("settings.interface.show_touch_shortcuts"),
      toggle_control(setting_property(table.show_touch_shortcuts, false, []() -> std::string_view {
        return "morvat_interface_settings.show_touch_shortcuts";
      }))));
  // The paint toggle belongs to the touch shortcuts: hidden (its value kept) while they are off.
  if (table.show_touch_shortcuts.value) {
    // The condition is read while the page is built, so after the shortcuts are switched the row
    // appears or goes with the next build. Leaving the row out sends no message, which is why the
    // stored value survives.
    rows.push_back(labeled_row(
        core_text("settings.interface.show_touch_to_paint_toggle"),
        toggle_control(setting_property(table.show_touch_to_paint_toggle, false, []() -> std::string_view {
          return "morvat_interface_settings.show_touch_to_paint_toggle";
        }))));
  }
  return row_page(std::move(rows));
}

std::string PerformanceSettingsPage::name() const { return core_text("settings.performance.name"); }

// Both choices default to their first option, performance over memory use and full viewport scale,
// and fast navigation is on by default.
Node PerformanceSettingsPage::build(const Theme*) const {
  using settings::OptimizationTarget;
  using settings::ViewportScale;
  std::vector<Node> rows;
  rows.push_back(labeled_row(
      core_text("settings.performance.priority"),
      choice_control<OptimizationTarget>(
          {"settings.performance.best_performance", "settings.performance.low_memory_usage"}, &core_text,
          setting_property(table.optimization_target, OptimizationTarget::Performance, []() -> std::string_view {
            return "morvat_performance_settings.optimization_target";
          }))));
  // The labels run full, half, quarter, so a higher index means a coarser viewport: picking
  // quarter sends index 2.
  rows.push_back(labeled_row(
      core_text("settings.performance.viewport_quality"),
      choice_control<ViewportScale>({"settings.performance.viewport_scale_full",
                                     "settings.performance.viewport_scale_half",
                                     "settings.performance.viewport_scale_quarter"},
                                    &core_text,
                                    setting_property(table.viewport_scale, ViewportScale::Full,
                                                     []() -> std::string_view {
                                                       return "morvat_performance_settings.viewport_scale";
                                                     }))));
  rows.push_back(labeled_row(
      core_text("settings.performance.fast_viewport_navigation"),
      toggle_control(setting_property(table.use_fast_viewport_navigation, true, []() -> std::string_view {
        return "morvat_performance_settings.use_fast_viewport_navigation";
      }))));
  return row_page(std::move(rows));
}

std::string ToolSettingsPage::name() const { return core_text("settings.tool.name"); }

// The two choices concern the same modal tweak, first how it starts and then which drag direction
// it uses, and they are stored independently: changing one leaves the other as it is.
Node ToolSettingsPage::build(const Theme*) const {
  using settings::ModalControlBehavior;
  using settings::ModalTweakDirection;
  std::vector<Node> rows;
  // The label keys speak of a pen and a shortcut press, while the stored enum is
  // ModalControlBehavior. Match new labels to the enumerators by position, not by wording.
  rows.push_back(labeled_row(
      core_text("settings.tool.radius_flow_tweaking_start"),
      choice_control<ModalControlBehavior>(
          {"settings.tool.on_pen_down", "settings.tool.on_shortcut_press"}, &core_text,
          setting_property(table.modal_control_behavior, ModalControlBehavior::OnPoinerDown,
                           []() -> std::string_view { return "morvat_tool_settings.modal_control_behavior"; }))));
  rows.push_back(labeled_row(
      core_text("settings.tool.tweak_drag_direction"),
      choice_control<ModalTweakDirection>(
          {"settings.tool.horizontal", "settings.tool.vertical"}, &core_text,
          setting_property(table.modal_tweak_direction, ModalTweakDirection::Horizontal,
                           []() -> std::string_view { return "morvat_tool_settings.modal_tweak_direction"; }))));
  rows.push_back(labeled_row(
      core_text("settings.tool.double_tap_object_selection"),
      toggle_control(setting_property(table.touch_gestures_object_selection, true, []() -> std::string_view {
        return "morvat_tool_settings.touch_gestures_object_selection";
      }))));
  return row_page(std::move(rows));
}

std::string KeymapSettingsPage::name() const { return core_text("settings.keymap.name"); }

// Nothing here is wrapped in setting_property, since a binding is edited in the picker popup and
// changed through its own keymap messages.
Node KeymapSettingsPage::build(const Theme*) const { return keymap_settings_page(keymap); }

// Gives keys that are known only at run time, such as the group and label names in a keymap, the
// same lookup as the fixed ones.
std::string translate_runtime_key(std::string_view key) { return core_text(key); }

// Looks a name up in two steps: the core text for the key is itself used as the key into the
// application catalogue for the current locale. If core_text gives "Undo" and the catalogue has an
// entry for "Undo", that entry is returned, otherwise "Undo" itself.
std::string keymap_name_text(std::string_view key) {
  std::string first = translate_runtime_key(key);
  // The locale is dereferenced unchecked, so current_locale must yield one before any keymap name
  // is shown. The found text is copied into a string, so the result does not depend on the
  // catalogue's storage.
  if (auto text = application_catalogue_try_translate(*current_locale(), first)) return std::string(*text);
  return first;
}

}  // namespace orvel
