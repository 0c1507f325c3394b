/*
 * Builds the inspector card of one mesh surface, with the symmetry toggles that sit inside it. The
 * builders read EditorState and return node trees without changing it; edits leave as AppMessages
 * that name the surface by its index. surface_card checks that index before it passes the surface
 * to the header, menu and detail helpers, which do not check it again. Mute, solo, a set axis, the
 * active surface and a surface that is not shown appear as paint hooks chosen during the build, so
 * a tree reflects the state it was built from.
 */
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/state/editor_state.h"
#include "scene_parts.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/string_input_modal.h"
#include "ui/export_screens.h"
#include "ui/scene_inspector.h"
#include "ui/tool_gallery.h"

namespace orvel {

using namespace scene_ui;

namespace {

// Packs red into the lowest byte and a full alpha into the highest, so rgb(190, 70, 70) gives
// 0xFF4646BE. Arguments must stay within 0 to 255: nothing masks them, and a larger one would
// spill into the next channel.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | (g << 8) | (b << 16) | (0xFFu << 24);
}
// Indexed by axis, like kAxisLetters. symmetry_axis_toggle checks the axis against the letters
// only, so both arrays must keep the same length.
constexpr std::array<std::uint32_t, 3> kAxisColors = {rgb(190, 70, 70), rgb(85, 150, 80), rgb(75, 100, 190)};
constexpr std::array<const char*, 3> kAxisLetters = {"X", "Y", "Z"};

// A label that takes its row's width and ends a text too long for it in "…".
Node cut_with_ellipsis(Node label) {
  // The cast is unchecked, so callers must pass a node whose widget is a Label. The assignment
  // replaces the flags the label had before.
  static_cast<Label&>(*label.widget).flags = Label::kCutWithEllipsis;
  label.fill = {1, 0};
  return label;
}

// The message is made while the tree is built and stored in the button, so a click sends the index
// and flag values of that build.
Node message_button(Node content, AppMessage message) {
  auto button = std::make_unique<Button>();
  button->click_output = send(std::move(message));
  Node node(std::move(button));
  node.push_child(std::move(content));
  return node;
}

// Mute or solo: 50 px wide, wider for a longer word; tinted while on.
Node switch_button(std::string_view key, AppMessage message, bool on) {
  Node node = message_button(plain_label(text(key)), std::move(message));
  node.fill = {0, 0};
  // Sizes are in 1/256 px, hence the factor. Only the preferred size is set, not a minimum.
  node.preferred_override = Size2{50 * 256, 0};
  if (on) node.paint_hooks.push_back(std::make_unique<ThemeOutlineHook>(OutlineStyle::AccentTint));
  return node;
}

// The closures run after this function has returned, when an entry is used, so they capture the
// index by value. They do not hold the surface reference, which may be gone by then.
Node surface_menu(const model::MeshSurface& surface, std::size_t index) {
  PropertyCallback<std::string> rename(PropertyCallback<std::string>::Closure(
      [index](const Property<std::string>& typed) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::RenameSurface{index, typed.value});
      }));
  // The selector lists the texture sets only: the card can change a surface's set, not clear it.
  auto assign = std::make_shared<const std::function<FrameOutput(std::size_t)>>(
      [index](std::size_t set) { return send(AppMessage::AssignTextureSetToSurface{index, set}); });
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::message(text("inspector.scene.surface.delete"),
                                       std::make_unique<AppMessage>(AppMessage::RemoveSurface{index})));
  entries.push_back(MenuEntry::action(
      text("inspector.scene.surface.rename"),
      string_input_modal(text("inspector.scene.surface.rename_modal"), surface.name, std::move(rename))));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::action(text("inspector.scene.surface.assign_texture_set"), texture_set_selector(assign)));
  return contextual_menu(entries);
}

// Tells apart a surface without a set, one whose index is past the end, and one with a valid set.
// With two sets, index 1 gives the second set's name and index 2 the "invalid" text. The range
// check has to stay ahead of the lookup.
std::string texture_set_text(const EditorState& state, const model::MeshSurface& surface) {
  if (!surface.texture_set_idx) return text("inspector.scene.surface.texture_set_none");
  const auto& sets = state.model.texture_sets;
  if (*surface.texture_set_idx >= sets.size()) return text("inspector.scene.surface.texture_set_invalid");
  return text("inspector.scene.surface.texture_set_name", {{"name", sets[*surface.texture_set_idx].name}});
}

Node normal_map_row(const model::MeshSurface& surface, std::size_t index) {
  Node row = flex(0);
  if (surface.normal_map) {
    const std::string width = std::to_string(surface.normal_map->resolution[0]);
    const std::string height = std::to_string(surface.normal_map->resolution[1]);
    row.push_child(styled_label(text("inspector.scene.surface.normal_map_size", {{"width", width}, {"height", height}}), 1, 1));
  } else {
    row.push_child(styled_label(text("inspector.scene.surface.normal_map_none"), 1, 1));
  }
  // The request is filled completely before it is moved into the import button below; nothing may
  // use it after that.
  OpenFilesRequest request;
  request.multiple = 1;  // the callback imports each chosen file
  // Makes one import message per chosen file, in the order received and all for the same surface.
  // An empty choice gives an empty list, so nothing is imported. The paths arrive by value, which
  // lets each one be moved into its message.
  request.callback = std::make_shared<std::function<MessageList(std::vector<std::filesystem::path>)>>(
      [index](std::vector<std::filesystem::path> files) {
        MessageList out;
        for (std::filesystem::path& file : files)
          out.push_back(std::make_unique<AppMessage>(
              AppMessage::ImportSurfaceNormalMap{index, PersistentFile::file_system(std::move(file))}));
        return out;
      });
  row.push_child(icon_button("app::import", FrameOutput::platform_request(PlatformRequest(std::move(request)))));
  // Clearing is offered only while there is a normal map to clear; importing is offered in both
  // cases.
  if (surface.normal_map) row.push_child(icon_button("app::close", send(AppMessage::ClearSurfaceNormalMap{index})));
  return row;
}

Node details(const EditorState& state, const model::MeshSurface& surface, std::size_t index) {
  // Three indices make one triangle, so 36 indices are shown as 12. Integer division drops an
  // incomplete last triangle.
  const std::string triangles = std::to_string(surface.source_mesh.indices.size() / 3);
  Node symmetry = flex(1);
  symmetry.push_child(styled_label(text("inspector.scene.surface.symmetry_label"), 1, 1));
  symmetry.push_child(surface_symmetry_toggles(state, index));

  Node column = flex(1);
  column.push_child(styled_label(text("inspector.scene.surface.triangles", {{"count", triangles}}), 1, 1));
  column.push_child(cut_with_ellipsis(styled_label(texture_set_text(state, surface), 1, 1)));
  column.push_child(Node::separator());
  column.push_child(std::move(symmetry));
  column.push_child(Node::separator());
  column.push_child(normal_map_row(surface, index));

  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::background(2);
  Node framed(std::move(frame));
  framed.fill = {1, 0};
  framed.push_child(std::move(column));
  return framed;
}

}  // namespace

// Takes only the corner radius and stroke width from the theme's accent tint, so the box matches
// other highlights in shape while keeping its axis colour. Without a theme or that tint, the
// BoxStyle defaults stay.
void AxisHighlightHook::paint(Painter& painter) {
  BoxStyle box;
  if (painter.theme) {
    if (std::optional<BoxStyle> tint = painter.theme->outline_style(OutlineStyle::AccentTint)) {
      box.corner_radius = tint->corner_radius;
      box.stroke_width = tint->stroke_width;
    }
  }
  // Halves each channel to go with the fill's alpha of 127 out of 255: 190, 70, 70 becomes 95, 35,
  // 35. Each channel is masked before its shift so that its lowest bit cannot slip into the
  // channel below. The stroke keeps the full colour at full alpha.
  const std::uint32_t halved = ((color & 0xFFu) >> 1) | ((((color >> 8) & 0xFFu) >> 1) << 8) |
                               ((((color >> 16) & 0xFFu) >> 1) << 16);
  box.fill = halved | (127u << 24);
  box.stroke = color | (0xFFu << 24);
  painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, box);
}

// Returns nothing for a surface or axis out of range, which guards both the surface lookup and the
// colour and letter arrays.
std::optional<Node> symmetry_axis_toggle(const EditorState& state, std::size_t surface, std::uint8_t axis) {
  const auto& surfaces = state.model.surfaces.surfaces;
  if (surface >= surfaces.size() || axis >= kAxisLetters.size()) return std::nullopt;
  const bool set = surfaces[surface].symmetry.axis[axis];
  // The message carries the value to set, the opposite of the current one, instead of asking for a
  // flip. Sending the same message twice therefore asks for the same result.
  const std::uint8_t flag = set ? 0 : 1;
  Node node = message_button(plain_label(kAxisLetters[axis]), AppMessage::SetSurfaceSymmetry{surface, axis, flag});
  node.fill = {0, 0};
  node.with_id(kAxisLetters[axis]);
  if (set) node.paint_hooks.push_back(std::make_unique<AxisHighlightHook>(kAxisColors[axis]));
  return node;
}

// Each toggle checks the surface index itself, so this may be called with any index; a missing
// surface gives three empty optionals.
Node surface_symmetry_toggles(const EditorState& state, std::size_t surface) {
  return collect_three_optional_children(flex(0, "symm_row"), symmetry_axis_toggle(state, surface, 0),
                                         symmetry_axis_toggle(state, surface, 1),
                                         symmetry_axis_toggle(state, surface, 2));
}

// Returns nothing when the index is past the last surface. This check must come first, as the
// reference taken below and all the helpers depend on it.
std::optional<Node> surface_card(const EditorState& state, std::size_t index) {
  const auto& container = state.model.surfaces;
  if (index >= container.surfaces.size()) return std::nullopt;
  const model::MeshSurface& surface = container.surfaces[index];

  Node switches = flex(0);
  switches.fill = {0, 0};
  switches.push_child(switch_button("inspector.scene.surface.mute", AppMessage::ToggleSurfaceMute{index},
                                    surface.visibility_mute));
  switches.push_child(switch_button("inspector.scene.surface.solo", AppMessage::ToggleSurfaceSolo{index},
                                    surface.visibility_solo));

  // The title fills the free width, which moves the switches and the menu to the far end. An
  // unnamed surface is titled by its zero-based index, so the first one reads "Surface 0".
  Node header = flex(0);
  // A long name ends in "…" before the switches; the rename field holds it whole.
  Node title = cut_with_ellipsis(plain_label(surface.name.empty() ? "Surface " + std::to_string(index) : surface.name));
  header.push_child(std::move(title));
  header.push_child(std::move(switches));
  header.push_child(surface_menu(surface, index));

  Node content = flex(1);
  content.push_child(std::move(header));
  content.push_child(details(state, surface, index));

  // The whole card is one button that selects the surface. The switches, toggles and menu are
  // nested inside it and have outputs of their own.
  Node card = message_button(std::move(content), AppMessage::SelectSurface{index});
  card.fill = {1, 0};
  // Keyed by the record, so the card keeps its state when cards before it go away.
  card.id = record_card_id(surface.identity);
  // This test and the next are independent: an active surface that is not shown gets both hooks,
  // the accent one first.
  if (container.active_surface_idx && *container.active_surface_idx == index)
    card.paint_hooks.push_back(std::make_unique<ThemeOutlineHook>(OutlineStyle::AccentTint));
  if (!surface_shown(state, index))
    card.paint_hooks.push_back(std::make_unique<ThemeOutlineHook>(OutlineStyle::NeutralFill));
  return card;
}

}  // namespace orvel
