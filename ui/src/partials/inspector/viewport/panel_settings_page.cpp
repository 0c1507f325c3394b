/*
 * Builds the settings page of one viewport panel, choosing the page by the panel's content and
 * filling it with rows that pair a looked-up label with a control. Small helpers turn a tracked
 * setting into a slider, toggle, choice or colour swatch. They go through setting_property, so a
 * control holds its own copy of the id, value and default instead of pointing into the state. The
 * pages read current values to decide which dependent rows exist, so a row appears or goes when
 * the page is built again after an edit. The aspect ratio differs: it belongs to a texture set and
 * is sent as an app message.
 */
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "core/model/panel_content.h"
#include "core/state/app_message.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/layout.h"
#include "toolkit/toggle.h"
#include "ui/color_widgets.h"
#include "ui/ui_text.h"
#include "ui/viewport_inspector.h"
#include "partials/app_output.h"
#include "partials/setting_property.h"

namespace orvel {
namespace {

// Property names are plain functions so every copy of a property can carry them.
#define ORVEL_PROPERTY_NAME(text) (+[]() -> std::string_view { return text; })

// Default of the 3D, UV and reference board background colours alike. With alpha at 1, dividing
// the channels by alpha leaves them unchanged, so the stored and the shown form of this default
// are the same numbers.
constexpr model::Color kBackgroundDefault{0.5f, 0.5f, 0.5f, 1.0f};


// The range starts at 0 for every slider, so callers give just the upper end. A drag is reported
// in three stages, begin, change and end, each through its own tracked-value callback; the
// text-free helpers below that use sliders rely on this one binding.
Node slider(const model::TrackedValue<float>& tracked, float fallback, float max, SettingIdText name) {
  auto control = std::make_unique<PropertySlider>();
  control->property = setting_property(tracked, fallback, name);
  control->property.min = PropertyBound<float>::fixed(0.0f);
  control->property.max = PropertyBound<float>::fixed(max);
  control->binding.on_begin = PropertyCallback<float>(tracked_value_edit_begin);
  control->binding.on_change = PropertyCallback<float>(tracked_value_edit_change);
  control->binding.on_commit = PropertyCallback<float>(tracked_value_edit_end);
  control->vertical = false;
  return Node(std::move(control));
}

// Binds the commit alone: a flip goes straight from one value to the other, so there is no begin
// or intermediate change to report as there is for a slider.
Node toggle(const model::TrackedValue<bool>& tracked, bool fallback, SettingIdText name) {
  auto control = std::make_unique<Toggle>();
  control->property = setting_property(tracked, fallback, name);
  control->binding.on_commit = PropertyCallback<bool>(&make_property_message<bool>);
  return Node(std::move(control));
}

// Entries of these pages: the current one on the theme's surface 2, framed on surface 0
// unless `framed` is off; labels centred; a pick never closes anything.
template <class E>
Node choice_widget(std::uint64_t layout_kind, bool framed, std::initializer_list<std::pair<std::string_view, E>> options,
                   ChoiceBinding<E> binding) {
  // The initializer list's storage ends with the caller's expression, so the options are turned
  // into an owned vector, with each text key looked up on the way, before being moved into the
  // widget.
  std::vector<ChoiceOption<E>> choices;
  for (const auto& option : options) choices.push_back(ChoiceOption<E>::text(ui_text(option.first), option.second));
  return choice_buttons(std::move(choices), std::move(binding),
                        layout_kind, framed ? std::optional<BoxStyleRef>(BoxStyleRef::surface(0)) : std::nullopt);
}

// For choices that edit a tracked setting: the binding carries the setting's property, so no
// callback is written per setting. A choice that must send some other message calls choice_widget
// with its own binding, as aspect_ratio_choice does.
template <class E>
Node choice(const model::TrackedValue<E>& tracked, E fallback, SettingIdText name, std::uint64_t layout_kind, bool framed,
            std::initializer_list<std::pair<std::string_view, E>> options) {
  return choice_widget<E>(layout_kind, framed, options, ChoiceBinding<E>::to_queue(setting_property(tracked, fallback, name)));
}

// The swatch carries two forms of one colour: the opaque one it displays and edits, and the
// untouched stored one. For example, stored {0.25, 0.25, 0.25, 0.5} is displayed as {0.5, 0.5,
// 0.5, 1}.
Node color_swatch(const model::TrackedValue<model::Color>& tracked, SettingIdText name) {
  auto control = std::make_unique<ColorSwatch<model::Color>>();
  control->binding = color_edit_binding<model::Color>();
  control->property = setting_property(tracked, kBackgroundDefault, name);
  // Must follow the setting_property call, which fills in the raw stored value; swapping the two
  // lines would bring back the undivided channels and the stored alpha.
  control->property.value = shown_background_color(tracked.value);
  // Cancel in the modal puts back the colour as stored, alpha included.
  control->stored = tracked.value;
  return Node(std::move(control));
}

Node row(std::string_view key, Node control) { return labeled_row(ui_text(key), std::move(control)); }

Node slider_row(std::string_view key, const model::TrackedValue<float>& tracked, float fallback, float max,
                SettingIdText name) {
  return row(key, slider(tracked, fallback, max, name));
}

// Each page passes a different identity, which keeps the columns of the three pages distinct when
// a panel switches its content.
Node page_column(std::string_view identity) {
  Node column = Node::flex();
  column.with_id(identity);
  return column;
}

// The shading mode decides the lighting rows: Flat gets none, Pbr gets the environment intensity,
// and Shaded gets the anchor and four sliders. Leaving a row out writes nothing, so a hidden
// setting keeps its stored value and shows it again when its mode returns.
Node scene3d_page(const model::Scene3dPanelSettings& s) {
  using model::Background3d;
  using model::LightAnchor;
  using model::ShadingMode;
  Node page = page_column("scene3d_settings_inspector");
  const ShadingMode shading = s.shading_mode.value;
  page.push_child(row("inspector.viewport.scene.shading",
                      choice(s.shading_mode, ShadingMode::Shaded,
                             ORVEL_PROPERTY_NAME("scene3d_panel_settings.shading_mode"), 1, true,
                             {{"inspector.viewport.scene.flat", ShadingMode::Flat},
                              {"inspector.viewport.scene.shaded", ShadingMode::Shaded},
                              {"inspector.viewport.scene.pbr", ShadingMode::Pbr}})));
  // The default equals the upper end here, so this slider can only lower the intensity from its
  // default.
  if (shading == ShadingMode::Pbr)
    page.push_child(slider_row("inspector.viewport.scene.environment_intensity", s.hdri_intensity, 1.0f, 1.0f,
                               ORVEL_PROPERTY_NAME("scene3d_panel_settings.hdri_intensity")));
  if (shading == ShadingMode::Shaded) {
    page.push_child(row("inspector.viewport.scene.light_anchor",
                        choice(s.light_anchor, LightAnchor::Camera,
                               ORVEL_PROPERTY_NAME("scene3d_panel_settings.light_anchor"), 0, false,
                               {{"inspector.viewport.scene.camera", LightAnchor::Camera},
                                {"inspector.viewport.scene.world", LightAnchor::World}})));
    // The one slider on this page that goes beyond 1: it runs from 0 to 4 with a default of 1.5,
    // while the three after it stop at 1.
    page.push_child(slider_row("inspector.viewport.scene.light_intensity", s.shaded_light_intensity, 1.5f, 4.0f,
                               ORVEL_PROPERTY_NAME("scene3d_panel_settings.shaded_light_intensity")));
    page.push_child(slider_row("inspector.viewport.scene.ambient", s.shaded_ambient_intensity, 0.5f, 1.0f,
                               ORVEL_PROPERTY_NAME("scene3d_panel_settings.shaded_ambient_intensity")));
    page.push_child(slider_row("inspector.viewport.scene.specular", s.shaded_specular, 1.0f, 1.0f,
                               ORVEL_PROPERTY_NAME("scene3d_panel_settings.shaded_specular")));
    page.push_child(slider_row("inspector.viewport.scene.roughness", s.shaded_roughness, 0.6f, 1.0f,
                               ORVEL_PROPERTY_NAME("scene3d_panel_settings.shaded_roughness")));
  }
  page.push_child(row("inspector.viewport.scene.normal_mapping",
                      toggle(s.use_normal_mapping, true,
                             ORVEL_PROPERTY_NAME("scene3d_panel_settings.use_normal_mapping"))));
  page.push_child(Node::separator());
  page.push_child(row("inspector.viewport.scene.background",
                      choice(s.background, Background3d::Default,
                             ORVEL_PROPERTY_NAME("scene3d_panel_settings.background"), 1, true,
                             {{"inspector.viewport.scene.background_default", Background3d::Default},
                              {"inspector.viewport.scene.background_color", Background3d::Color},
                              {"inspector.viewport.scene.background_environment", Background3d::Environment}})));
  // Tests the stored choice, so the swatch joins the page on the first build after Color has been
  // applied, and the colour itself survives a change to another background.
  if (s.background.value == Background3d::Color)
    page.push_child(row("inspector.viewport.scene.background_color",
                        color_swatch(s.background_color,
                                     ORVEL_PROPERTY_NAME("scene3d_panel_settings.background_color"))));
  page.push_child(Node::separator());
  // At the default of 0 the value row below is absent; raising the opacity to, say, 0.2 brings it
  // in on the next build.
  page.push_child(slider_row("inspector.viewport.scene.wireframe_opacity", s.wireframe_opacity, 0.0f, 1.0f,
                             ORVEL_PROPERTY_NAME("scene3d_panel_settings.wireframe_opacity")));
  // Not a number compares false, so it hides the row like 0 does.
  if (s.wireframe_opacity.value > 0.0f)
    page.push_child(slider_row("inspector.viewport.scene.wireframe_value", s.wireframe_value, 0.1f, 1.0f,
                               ORVEL_PROPERTY_NAME("scene3d_panel_settings.wireframe_value")));
  return page;
}

// The texture set of the active surface when its reference resolution is not square.
std::optional<std::size_t> non_square_active_set(const EditorState& state) {
  const model::SurfaceContainer& surfaces = state.model.surfaces;
  // Both links, from container to active surface and from surface to texture set, may be unset or
  // point past the end of their list. Either case yields no set, so the caller leaves the row out.
  // The tests rely on short-circuiting: the index is read only once it is known to exist.
  if (!surfaces.active_surface_idx || *surfaces.active_surface_idx >= surfaces.surfaces.size()) return std::nullopt;
  const auto& set_index = surfaces.surfaces[*surfaces.active_surface_idx].texture_set_idx;
  if (!set_index || *set_index >= state.model.texture_sets.size()) return std::nullopt;
  const auto& resolution = state.model.texture_sets[*set_index].reference_resolution;
  // A set of 2048 by 1024 passes and returns its index; 2048 by 2048 stops here, because the two
  // choices, square and texture size, would then give the same ratio.
  if (resolution[0] == resolution[1]) return std::nullopt;
  return static_cast<std::size_t>(*set_index);
}

// Works on a texture set instead of a tracked panel setting, so there is no setting id to bind;
// the current ratio is handed to the binding directly to mark the selected entry.
Node aspect_ratio_choice(std::size_t set_index, model::TextureSetUvAspectRatio current) {
  using model::TextureSetUvAspectRatio;
  return choice_widget<TextureSetUvAspectRatio>(
      1, true,
      {{"inspector.viewport.uv.square", TextureSetUvAspectRatio::Square},
       {"inspector.viewport.uv.texture_size", TextureSetUvAspectRatio::ReferenceResolution}},
      ChoiceBinding<TextureSetUvAspectRatio>::callback(
          [set_index](const TextureSetUvAspectRatio& ratio) {
            // The index was captured by value when the page was built, so a pick goes to the set
            // the row was showing, even if another surface has become active before the message is
            // made.
            return send(AppMessage::SetTextureSetUvAspectRatio{set_index, ratio});
          },
          current));
}

// Needs the whole editor state besides the panel's own settings, because the last row depends on
// the active surface, which is not stored in the panel.
Node uv_page(const EditorState& state, const model::Scene2dPanelSettings& s) {
  using model::Background2d;
  Node page = page_column("uv_settings_inspector");
  page.push_child(slider_row("inspector.viewport.uv.wire_opacity", s.uv_wire_opacity, 0.4f, 1.0f,
                             ORVEL_PROPERTY_NAME("scene2d_panel_settings.uv_wire_opacity")));
  // Same rule as for the wireframe rows of the 3D page: the default of 0.4 shows the value row,
  // while 0 or not a number hides it.
  if (s.uv_wire_opacity.value > 0.0f)
    page.push_child(slider_row("inspector.viewport.uv.wire_value", s.uv_wire_value, 0.1f, 1.0f,
                               ORVEL_PROPERTY_NAME("scene2d_panel_settings.uv_wire_value")));
  page.push_child(slider_row("inspector.viewport.uv.padding_opacity", s.uv_padding_opacity, 0.5f, 1.0f,
                             ORVEL_PROPERTY_NAME("scene2d_panel_settings.uv_padding_opacity")));
  page.push_child(Node::separator());
  page.push_child(row("inspector.viewport.uv.background",
                      choice(s.background, Background2d::Default, ORVEL_PROPERTY_NAME("scene2d_panel_settings.background"),
                             0, true,
                             {{"inspector.viewport.uv.background_default", Background2d::Default},
                              {"inspector.viewport.uv.background_color", Background2d::Color}})));
  if (s.background.value == Background2d::Color)
    page.push_child(row("inspector.viewport.uv.background_color",
                        color_swatch(s.background_color, ORVEL_PROPERTY_NAME("scene2d_panel_settings.background_color"))));
  // The helper has checked this index against the same state, so the lookup below needs no second
  // bounds test. Both calls must keep using one state for that to hold.
  if (const std::optional<std::size_t> set = non_square_active_set(state))
    page.push_child(row("inspector.viewport.uv.aspect_ratio",
                        aspect_ratio_choice(*set, state.model.texture_sets[*set].uv_aspect_ratio)));
  return page;
}

// Shows one choice, plus the swatch while Color is picked. It shares the Background2d type with
// the UV page but edits its own record, so the two backgrounds are independent.
Node reference_board_page(const model::ReferenceBoardPanelSettings& s) {
  using model::Background2d;
  Node page = page_column("reference_board_settings_inspector");
  page.push_child(row("inspector.viewport.reference_board.background",
                      choice(s.background, Background2d::Default,
                             ORVEL_PROPERTY_NAME("reference_board_panel_settings.background"), 1, true,
                             {{"inspector.viewport.reference_board.default", Background2d::Default},
                              {"inspector.viewport.reference_board.color", Background2d::Color}})));
  if (s.background.value == Background2d::Color)
    page.push_child(row("inspector.viewport.reference_board.color",
                        color_swatch(s.background_color,
                                     ORVEL_PROPERTY_NAME("reference_board_panel_settings.background_color"))));
  return page;
}

#undef ORVEL_PROPERTY_NAME

}  // namespace

// Turns a stored colour, whose channels are scaled by its alpha, into an opaque one by dividing
// the scale out: {0.2, 0.1, 0.4, 0.5} becomes {0.4, 0.2, 0.8, 1}. Results are not clamped, so a
// channel larger than its alpha comes out above 1.
model::Color shown_background_color(const model::Color& stored) {
  // Written as a negated comparison so that not a number is caught along with zero and negative
  // alpha. All of them give opaque black and never reach the division.
  if (!(stored.a > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
  return {stored.r / stored.a, stored.g / stored.a, stored.b / stored.a, 1.0f};
}

// Gives nothing only when the panel index is out of range; build_viewport_panel_section then drops
// its whole section too.
std::optional<Node> build_panel_settings_page(const EditorState& state, std::size_t panel) {
  const auto& panels = state.model.layout.panels;
  if (panel >= panels.size()) return std::nullopt;
  const model::Panel& p = panels[panel];
  // The view switch in the panel's header passes the content through the same check, so the marked
  // entry and the page below it agree.
  switch (model::checked_panel_content(p.content)) {
    case model::ViewportSceneContent::Scene3d:
      return scene3d_page(p.settings_3d);
    case model::ViewportSceneContent::Uv2d:
      return uv_page(state, p.settings_2d);
    // Leaves the switch instead of returning, so the final return serves both the reference board
    // and a value that matches no case, and every path yields a page.
    case model::ViewportSceneContent::ReferenceBoard:
      break;
  }
  return reference_board_page(p.settings_reference_board);
}

}  // namespace orvel
