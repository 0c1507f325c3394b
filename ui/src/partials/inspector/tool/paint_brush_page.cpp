/*
 * Assembles the inspector page of a brush tool: a row of tabs above the content of the tab chosen
 * in the editor state, which is the preset list, the brush settings, the influence section or the
 * paint section. The tracing pattern and wet paint sections are defined here too and join the
 * others in the settings tab. Presets are shared records behind read locks, so the code tries a
 * lock and falls back instead of waiting. The selected preset is a special case: its data is
 * passed down as a plain pointer when the caller has it locked already, and that pointer must be
 * used in place of a second lock.
 */
#include <memory>
#include <string>

#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "core/state/tool/builtin_presets.h"
#include "setting_rows.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/scroll_container.h"
#include "toolkit/texture_view.h"
#include "toolkit/toggle.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

namespace orvel {

namespace {

// Both this node and the ones around it must fill the free height; the page and the settings
// content set the same fill on their own nodes for that reason.
Node scrolling_column(Node column) {
  Node scroll(std::make_unique<ScrollContainer>());
  scroll.push_child(std::move(column));
  scroll.fill = {1, 1};  // the content takes the page's free height
  return scroll;
}

// The brush preview image, or an empty box while there is none (or its lock fails).
Node preview_node(const BrushSettings& settings) {
  // The handle is declared outside the lock's scope and copied inside it, so the read lock is
  // released before the image widget is made.
  SharedTexture texture;
  if (settings.preview) {
    if (auto guard = settings.preview->try_read()) texture = *(*guard)->texture.borrow();
  }
  if (texture) return Node(std::make_unique<TextureImage>(std::move(texture)));
  return Node(std::make_unique<PaddedBox>());
}

// The first two alternatives of the tool variant both hold brush settings, so they are fetched by
// index. A tool of another alternative yields null, and the caller then shows an empty box as its
// preview.
const BrushSettings* brush_settings(const ToolState& tool) {
  if (const auto* brush = std::get_if<0>(&tool.value)) return brush;
  return std::get_if<1>(&tool.value);
}

// A flat button holding the name and the preview.
Node flat_button(std::string_view name, Node preview, FrameOutput click) {
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->highlight = ButtonHighlight::NoHighlight;
  button->click_output = std::move(click);
  Node node(std::move(button));
  Node column = Node::container(1);
  column.push_child(Node(std::make_unique<Label>(name)));
  column.push_child(std::move(preview));
  node.push_child(std::move(column));
  return node;
}

// Gives one entry of the preset list, or nullopt when the record is null, belongs to another tool
// kind or cannot be locked at once. A preset that a writer holds is therefore left out of this
// build of the list instead of stalling it. The lambda works on plain preset data, so the same
// code serves both the caller's locked data and a lock taken here.
std::optional<Node> preset_button(const EditorState& state, const SharedToolPreset& record, std::uint8_t kind,
                                  const Theme& theme, const ToolPreset* held) {
  if (!record) return std::nullopt;
  const bool active = state.selected_tool && state.selected_tool == record;
  auto build = [&](const ToolPreset& preset) -> std::optional<Node> {
    // The kind is compared as a number, so the page's kind argument has to use the numbering of
    // tool_kind.
    if (static_cast<std::uint8_t>(tool_kind(preset.tool)) != kind) return std::nullopt;
    const BrushSettings* settings = brush_settings(preset.tool);
    const std::string name = shown_preset_name(preset);
    Node button = flat_button(name, settings ? preview_node(*settings) : Node(std::make_unique<PaddedBox>()),
                              send(AppMessage::ActivateToolPreset{record}));
    button.with_id(name);
    if (active) button.paint_hooks.push_back(std::make_unique<BoxStyleHook>(theme_accent_outline(theme)));
    return button;
  };
  // The caller holds the selected tool's read lock: taking it again could wait behind a
  // queued writer, so that record is read from the caller's data.
  if (active && held) return build(*held);
  auto guard = record->try_read();
  if (!guard) return std::nullopt;  // poisoned, or a writer holds it right now
  return build(**guard);
}

// The held pointer goes to each entry, but preset_button uses it just for the record that is the
// selected tool; the others are locked one by one.
Node presets_content(const EditorState& state, std::uint8_t kind, const Theme& theme, const ToolPreset* held) {
  Node column = Node::container(1);
  for (const SharedToolPreset& record : state.tool_presets) column.push_child(preset_button(state, record, kind, theme, held));
  return scrolling_column(std::move(column));
}

Node settings_content(const EditorState& state, const BrushSettings& settings, const ToolPreset* held) {
  // Wet paint and jitter are shown for the Paint operation alone. Painting gives eight sections;
  // another operation gives six, in the same order with those two left out.
  const bool paint = settings.kernel.surface_operation.value == SurfaceOperation::Paint;
  Node sections = Node::container(1);
  sections.push_child(build_falloff_section(state, settings.falloff, settings.slots));
  if (paint) sections.push_child(build_wet_paint_section(settings.wet_paint));
  sections.push_child(build_dynamics_section(settings.dynamics));
  if (paint) sections.push_child(build_jitter_section(settings.jitter));
  sections.push_child(build_sampler_module_section(settings.stroke_sampler));
  sections.push_child(build_stabilizer_section(settings.stabilizer));
  sections.push_child(build_tracing_pattern_section(settings.tracing_pattern));
  sections.push_child(build_tip_section(settings.tip));

  // The name comes from the caller's locked data if there is any, else from a brief try at the
  // selected tool's lock. With no selected tool, or when that try fails, this fallback text stays.
  std::string name = "Brush";
  if (held) {
    name = shown_preset_name(*held);
  } else if (state.selected_tool) {
    if (auto guard = state.selected_tool->try_read()) name = shown_preset_name(**guard);
  }
  Node content = Node::container(1);
  content.fill = {1, 1};
  // The header doubles as a way to the tab with index 0. It sits outside the scrolling column, so
  // it stays in place while the sections scroll.
  content.push_child(flat_button(name, preview_node(settings), send(AppMessage::SetToolInspectorTab{0}))
                         .with_id("paint_brush_header"));
  content.push_child(scrolling_column(std::move(sections)).with_id("paint_brush_sections"));
  return content;
}

}  // namespace

// Shows the rows that suit the chosen shape, and none while the pattern is off. The tests below
// work on the shape's numeric value, so reordering the enumerators would change which rows appear.
Node build_tracing_pattern_section(const TracingPattern& pattern) {
  std::optional<Node> rows;
  if (pattern.enabled.value) {
    const auto shape = static_cast<std::uint8_t>(pattern.shape.value);
    rows = Node::container(1);
    rows->push_child(setting_row(
        "inspector.tool.modules.tracing_pattern.shape",
        setting_enum(pattern.shape, TracingPatternShape::Lines,
                     {{"inspector.tool.modules.tracing_pattern.lines", TracingPatternShape::Lines},
                      {"inspector.tool.modules.tracing_pattern.waves", TracingPatternShape::Waves},
                      {"inspector.tool.modules.tracing_pattern.quads", TracingPatternShape::Quads},
                      {"inspector.tool.modules.tracing_pattern.triangles", TracingPatternShape::Triangles},
                      {"inspector.tool.modules.tracing_pattern.circles", TracingPatternShape::Circles}})));
    // Besides the shape row, value 0 gets direction alone; 1 gets direction, scale and aspect
    // ratio; 2 and 3 get scale, aspect ratio and the endpoint toggle; a higher value gets scale
    // and aspect ratio.
    if (shape <= 1)
      rows->push_child(setting_row(
          "inspector.tool.modules.tracing_pattern.direction",
          setting_enum(pattern.direction, TracingPatternDirection::Horizontal,
                       {{"inspector.tool.modules.tracing_pattern.horizontal", TracingPatternDirection::Horizontal},
                        {"inspector.tool.modules.tracing_pattern.vertical", TracingPatternDirection::Vertical}})));
    if (shape != 0) {
      rows->push_child(setting_row("inspector.tool.modules.tracing_pattern.scale",
                                   setting_float_field(pattern.scale, 120.0f, 8.0f, 512.0f)));
      rows->push_child(setting_row("inspector.tool.modules.tracing_pattern.aspect_ratio",
                                   setting_slider(pattern.aspect_ratio, 0.5f, 0.0f, 1.0f)));
    }
    if (shape == 2 || shape == 3) {
      // Wired by hand in the same way as setting_switch, with the same property and commit
      // message, but on a Toggle widget instead of a Switch.
      auto toggle = std::make_unique<Toggle>();
      toggle->property = setting_property(pattern.stop_at_endpoints, false);
      toggle->binding.on_commit = PropertyCallback<bool>(make_property_message<bool>);
      rows->push_child(setting_row("inspector.tool.modules.tracing_pattern.stop_at_endpoints", Node(std::move(toggle))));
    }
  }
  return labeled_section(ui_text("inspector.tool.modules.tracing_pattern.section"), setting_switch(pattern.enabled, false),
                         std::move(rows));
}

// The mix slider exists just while wet paint is enabled; the switch in the header is built either
// way.
Node build_wet_paint_section(const WetPaint& wet) {
  std::optional<Node> rows;
  if (wet.enabled.value) {
    rows = Node::container(1);
    rows->push_child(setting_row("inspector.tool.modules.wet_paint.paint_color_mix", setting_slider(wet.mix, 0.0f, 0.0f, 1.0f)));
  }
  return labeled_section(ui_text("inspector.tool.modules.wet_paint.section"), setting_switch(wet.enabled, false),
                         std::move(rows));
}

// Builds just the content of the open tab. Of the arguments, kind matters to the preset list
// alone, while held serves both the preset list and the settings tab. It must point to the
// selected tool's preset, or be null when the caller holds no lock on it.
Node build_paint_brush_page(const EditorState& state, const BrushSettings& settings, std::uint8_t kind,
                            const Theme& theme, const ToolPreset* held) {
  Node content;
  switch (state.tool_inspector_tab) {
    case static_cast<std::uint8_t>(ToolInspectorTab::Presets):
      content = presets_content(state, kind, theme, held);
      break;
    case static_cast<std::uint8_t>(ToolInspectorTab::Settings):
      content = settings_content(state, settings, held);
      break;
    case static_cast<std::uint8_t>(ToolInspectorTab::Influence):
      content = build_influence_section(state, settings.influence, settings.slots, theme);
      break;
    // Catches each tab value not listed above, so an unexpected number still gives a usable page.
    default:
      content = build_paint_section(state, settings.kernel, settings.slots);
      break;
  }
  Node page = Node::container(1);
  page.fill = {1, 1};
  // Set once after the switch because the builders come back with differing fills; here each tab's
  // content is made to take the height left below the tabs.
  content.fill = {1, 1};
  page.push_child(build_tool_tabs(state.tool_inspector_tab));
  page.push_child(std::move(content));
  return std::move(page).with_id("paint_brush_page");
}

}  // namespace orvel
