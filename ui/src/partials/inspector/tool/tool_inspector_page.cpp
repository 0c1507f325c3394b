// The page of the active tool: the brush page, a single page, or the tab bar over the
// current tab's content.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/state/editor_state.h"
#include "toolkit/containers.h"
#include "toolkit/scroll_container.h"
#include "toolkit/theme.h"
#include "tool_settings_sections.h"
#include "ui/app_builders.h"
#include "ui/inspector_host.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

// Looks up one line of text by its key and wraps it in a label row. It serves as the whole body of
// a tab that has nothing to edit.
Node notice(std::string_view key) { return label_row_node(ui_text(key)); }

// A vertical scroll view over `column`, taking the page's free height.
Node scroll_view(Node column) {
  auto scroll = std::make_unique<ScrollContainer>();
  scroll->vertical = 1;
  Node node(std::move(scroll));
  node.fill = {1, 1};
  node.push_child(std::move(column));
  return node;
}

Node column() { return Node::flex(); }

// What a tabbed tool shows in its Settings, Influence and Paint tabs; each is built only
// when its tab is the current one.
struct TabContents {
  // The functions made below hold references to the state, the tool record and the theme, so they
  // must run while the caller still has these. tabbed_page keeps that rule: it calls the one it
  // needs before it returns and stores none.
  std::function<Node()> settings;
  std::function<Node()> influence;
  std::function<Node()> paint;
};

Node tabbed_page(const EditorState& state, const TabContents& tabs) {
  Node content;
  // The state holds the tab as a raw byte, so each label casts its enumerator. The default branch
  // must stay, because it gives Paint its content and keeps a byte outside the enum from leaving
  // the page empty: a stored 7 shows the Paint content.
  switch (state.tool_inspector_tab) {
    case static_cast<std::uint8_t>(ToolInspectorTab::Presets):
      // The Presets content is the same for each tabbed tool, which is why TabContents has no
      // entry for it.
      content = no_presets_row();
      break;
    case static_cast<std::uint8_t>(ToolInspectorTab::Settings):
      content = tabs.settings();
      break;
    case static_cast<std::uint8_t>(ToolInspectorTab::Influence):
      content = tabs.influence();
      break;
    default:  // Paint, and any value past it
      content = tabs.paint();
      break;
  }
  Node page = Node::container(1);
  page.fill = {1, 1};
  // The bar goes in before the content, and this order puts it on top.
  page.push_child(build_tool_tabs(state.tool_inspector_tab));
  page.push_child(std::move(content));
  return std::move(page).with_id("tool_tabbed_page");
}

// The Settings content: a scroll view over the sections in order.
template <class... Sections>
Node settings_column(Sections... sections) {
  // The fold over the comma operator runs left to right, so the sections appear in argument order.
  // The arguments themselves may be built in any order, so a section builder must not depend on
  // another one having run first.
  Node sections_column = column();
  (sections_column.push_child(std::move(sections)), ...);
  return scroll_view(std::move(sections_column)).with_id("tool_settings_content");
}

// All four captures are references and must outlive the returned function. The influence and slots
// passed in below are fields of the tool record, which stays readable only while the caller holds
// the read lock.
std::function<Node()> influence_of(const EditorState& state, const SurfaceInfluenceProvider& influence,
                                   const AssetSlots& slots, const Theme& theme) {
  return [&state, &influence, &slots, &theme] { return build_influence_section(state, influence, slots, theme); };
}

std::function<Node()> paint_of(const EditorState& state, const SurfacePaintKernel& kernel, const AssetSlots& slots) {
  return [&state, &kernel, &slots] { return build_paint_section(state, kernel, slots); };
}

// The key is captured by copy, but a string_view does not own its characters. The callers pass
// string literals, which last for the whole program; text from a temporary string would dangle.
std::function<Node()> notice_of(std::string_view key) {
  return [key] { return notice(key); };
}

Node sampler_page(const SamplerTool& tool) {
  Node content = column();
  content.push_child(build_sampler_section(tool));
  return scroll_view(std::move(content));
}

// The operation and element rows edit the tool itself, so they show with or without a surface. The
// actions and the visibility section need a surface index and are left out when no surface is
// active.
Node selection_page(const EditorState& state, const TriangleSelectionTool& tool) {
  Node content = column();
  content.push_child(build_selection_operation_row(tool.operation));
  content.push_child(build_selection_element_row(tool.element));
  // The condition tests whether the optional holds an index, not the index itself, so surface 0
  // passes.
  if (const std::optional<std::size_t> surface = state.model.surfaces.active_surface_idx) {
    content.push_child(build_selection_actions_section(*surface));
    content.push_child(build_visibility_section(*surface));
  }
  return scroll_view(std::move(content)).with_id("selection_tool_settings");
}

// Has the same shape as the selection page, without the operation row and the selection actions.
Node partial_visibility_page(const EditorState& state, const PartialVisibilityTool& tool) {
  Node content = column();
  content.push_child(build_partial_visibility_element_row(tool.element));
  if (const std::optional<std::size_t> surface = state.model.surfaces.active_surface_idx)
    content.push_child(build_visibility_section(*surface));
  return scroll_view(std::move(content)).with_id("partial_visibility_settings");
}

// The page of the tool held by `preset`, read under its read lock by the caller.
Node page_of(const EditorState& state, const ToolPreset& preset, const Theme& theme) {
  // A reference into the preset, not a copy. The lambdas below refer to its fields, and this works
  // because tabbed_page runs the chosen one before page_of returns.
  const ToolState& tool = preset.tool;
  // The variant picks both the record type and the page. The get in each branch must name the same
  // variant as its label, since that is the alternative the tool holds at that point.
  switch (tool.variant()) {
    case ToolVariant::PaintBrush:
      // The brush and the eraser share one page builder; the argument after the tool record tells
      // them apart, 0 for the brush and 1 for the eraser.
      return build_paint_brush_page(state, tool.get<ToolVariant::PaintBrush>(), 0, theme, &preset);
    case ToolVariant::Eraser:
      return build_paint_brush_page(state, tool.get<ToolVariant::Eraser>(), 1, theme, &preset);
    case ToolVariant::SmoothBrush: {
      const SmoothBrushTool& t = tool.get<ToolVariant::SmoothBrush>();
      // The braces fill a TabContents in the order settings, influence, paint. All three are
      // functions without parameters, so swapping two of them would still compile and show the
      // wrong content under a tab.
      return tabbed_page(state, {[&] {
                                   return settings_column(build_smooth_brush_section(t),
                                                          build_falloff_section(state, t.falloff, t.slots),
                                                          build_dynamics_section(t.dynamics),
                                                          build_stabilizer_section(t.stabilizer),
                                                          build_tip_section(t.tip),
                                                          build_sampler_module_section(t.stroke_sampler));
                                 },
                                 influence_of(state, t.influence, t.slots, theme),
                                 no_painting_row});
    }
    case ToolVariant::Gradient: {
      const GradientTool& t = tool.get<ToolVariant::Gradient>();
      return tabbed_page(
          state, {[&] { return settings_column(build_gradient_section(t), build_gradient_pattern_section(t)); },
                  influence_of(state, t.influence, t.slots, theme), paint_of(state, t.kernel, t.slots)});
    }
    case ToolVariant::ShapeClip: {
      const ShapeClipTool& t = tool.get<ToolVariant::ShapeClip>();
      // Only the shape part of the tool goes to the section, which adds rows depending on the
      // shape picked.
      return tabbed_page(state, {[&] { return settings_column(build_shape_clip_section(t.shape)); },
                                 influence_of(state, t.influence, t.slots, theme),
                                 paint_of(state, t.kernel, t.slots)});
    }
    case ToolVariant::PixelPencil: {
      const PixelPencilTool& t = tool.get<ToolVariant::PixelPencil>();
      // The pencil page offers neither influence nor paint settings, so both tabs stay in the bar
      // and show a notice instead.
      return tabbed_page(state, {[&] { return settings_column(build_pixel_pencil_section(t)); },
                                 notice_of("inspector.tool.influence.no_influence"),
                                 notice_of("inspector.tool.assets.no_assets")});
    }
    case ToolVariant::Sampler:
      return sampler_page(tool.get<ToolVariant::Sampler>());
    case ToolVariant::Filter: {
      const FilterTool& t = tool.get<ToolVariant::Filter>();
      return tabbed_page(state, {[&] { return settings_column(build_filter_mode_section(t)); },
                                 influence_of(state, t.influence, t.slots, theme),
                                 no_painting_row});
    }
    case ToolVariant::Stamp: {
      const StampTool& t = tool.get<ToolVariant::Stamp>();
      // build_stamp_settings already returns a finished settings_column, so it is not wrapped
      // again; that would nest one scroll view in another. The smudge brush below follows the same
      // pattern.
      return tabbed_page(state, {[&] { return build_stamp_settings(state, t); },
                                 influence_of(state, t.influence, t.slots, theme),
                                 paint_of(state, t.kernel, t.slots)});
    }
    case ToolVariant::Decal: {
      const DecalTool& t = tool.get<ToolVariant::Decal>();
      return tabbed_page(
          state, {[&] { return settings_column(build_decal_section(t), build_falloff_section(state, t.falloff, t.slots)); },
                  influence_of(state, t.influence, t.slots, theme), paint_of(state, t.kernel, t.slots)});
    }
    case ToolVariant::TriangleSelection:
      return selection_page(state, tool.get<ToolVariant::TriangleSelection>());
    case ToolVariant::SymmetryOrigin:
      return build_symmetry_page(state, theme);
    case ToolVariant::PartialVisibility:
      return partial_visibility_page(state, tool.get<ToolVariant::PartialVisibility>());
    case ToolVariant::Fill: {
      const FillTool& t = tool.get<ToolVariant::Fill>();
      return tabbed_page(state, {[&] { return settings_column(build_fill_element_row(t.element)); },
                                 influence_of(state, t.influence, t.slots, theme),
                                 paint_of(state, t.kernel, t.slots)});
    }
    case ToolVariant::SmudgeBrush: {
      const SmudgeBrushTool& t = tool.get<ToolVariant::SmudgeBrush>();
      return tabbed_page(state, {[&] { return build_smudge_settings(state, t); },
                                 influence_of(state, t.influence, t.slots, theme),
                                 no_painting_row});
    }
  }
  return Node::flex();  // not reached: every variant is listed above
}

// Highlights of a page built without the frame's theme use the default dark theme.
const Theme& default_theme() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for pages that capture it.
  static const Theme theme(dark_theme_record());
  return theme;
}

}  // namespace

Node no_presets_row() { return notice("inspector.tool.no_presets"); }

// Takes no arguments, so the tools without paint settings can pass the function itself as their
// Paint content.
Node no_painting_row() { return notice("inspector.tool.paint.no_painting"); }

Node build_stamp_settings(const EditorState& state, const StampTool& tool) {
  return settings_column(build_falloff_section(state, tool.falloff, tool.slots));
}

Node build_smudge_settings(const EditorState& state, const SmudgeBrushTool& tool) {
  return settings_column(build_falloff_section(state, tool.falloff, tool.slots), build_dynamics_section(tool.dynamics),
                         build_tip_section(tool.tip), build_jitter_section(tool.jitter),
                         build_stabilizer_section(tool.stabilizer), build_sampler_module_section(tool.stroke_sampler));
}

// An empty result means that no tool is selected or that its lock could not be taken at once.
// Callers must accept both as "no page now" and ask again on a later frame.
std::optional<Node> build_tool_inspector(const EditorState& state, const Theme& theme) {
  if (!state.selected_tool) return std::nullopt;
  // Tool workers write the preset under its lock: never wait for them on the main thread.
  // A held write lock, or a poisoned one, leaves the page out for this frame only.
  auto guard = state.selected_tool->try_read();
  if (!guard) return std::nullopt;
  // The first star opens the result of try_read, the second reaches the preset. The guard lives
  // until the returned page is complete, so the whole build happens under the read lock; anything
  // a node keeps and uses later runs without it.
  return page_of(state, **guard, theme);
}

std::optional<Node> build_tool_inspector(const EditorState& state) { return build_tool_inspector(state, default_theme()); }

}  // namespace orvel
