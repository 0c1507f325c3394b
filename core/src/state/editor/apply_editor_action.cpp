/*
 * Turns each editor message into a change of the editor state. apply_editor_action unpacks the
 * message, apply_editor_variant hands its index and a closure to run_editor_action, and the
 * closure runs the switch in apply_variant. The index of the variant alternative is the key
 * throughout: it picks the case, tells whether a frame is needed and selects the entries in the
 * action tables. The functions at the end decide what may run during a busy modal, refresh what
 * depends on the state, and clear the history when a change has no record.
 */
#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "core/model/export_run.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/document_setup_actions.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/export_profile_actions.h"
#include "core/state/interaction_modal.h"
#include "core/state/layer_actions.h"
#include "core/state/layer_content_actions.h"
#include "core/state/layer_image_actions.h"
#include "core/state/layer_merge.h"
#include "core/state/reference_actions.h"
#include "core/state/texture_set_actions.h"
#include "core/state/tool/tool_selection.h"
#include "core/state/viewport/tool_input.h"
#include "core/state/surface_actions.h"
#include "core/state/surface_selection.h"
#include "core/state/use_asset_action.h"
#include "core/state/viewport/camera_framing.h"
#include "core/state/viewport/camera_input.h"
#include "core/state/viewport/surface_pick.h"
#include "core/state/working_state_actions.h"
#include "dispatch.h"
#include "inline_effects.h"

namespace orvel {

namespace {

using M = AppMessage;

// Adding a message without extending the count stops the build here. It does not check the switch
// below, where a forgotten case would fall into default and do nothing.
static_assert(kEditorActionCount == kAppMessageVariantCount, "the action tables cover every message variant");

// Tool input and the camera inputs act through the frame's GPU context and pointer tracks.
constexpr bool needs_frame(std::size_t index) { return index == 0 || (index >= 2 && index <= 4); }

}  // namespace

namespace editor {

// The case numbers must follow the order of the alternatives in AppMessage::Variant. If the two
// drift apart, std::get finds another type than it asks for and throws std::bad_variant_access.
// Several cases move strings or presets out of value, so the caller must not read the message's
// contents afterwards.
void apply_variant(EditorState& editor, AppMessage::Variant&& value, const FrameContext* frame,
                   const EditorFrameServices& services) {
  // Messages 0, 2, 3 and 4 are dropped without a frame, because their cases use the frame pointer
  // with no further test. A new case that dereferences it has to be added to needs_frame too.
  if (needs_frame(value.index()) && frame == nullptr) return;
  switch (value.index()) {
    case 0: {  // ToolInput
      auto& input = std::get<M::ToolInput>(value);
      ToolInputServices tool_services;
      // A plain pointer borrowed from the frame, so it is meant for the length of this call only.
      tool_services.gpu = frame->gpu.get();
      // Passes the function itself, so the tool code can ask whether the camera already has the
      // pointer without depending on the camera code.
      tool_services.camera_owns_pointer = panel_camera_owns_pointer;
      handle_tool_input(input.panel, editor, input.sample, tool_services);
      break;
    }
    case 1:  // PanelTrackEvent: no editor effect
      // Listed although default would do the same, so that index 1 is not taken for a forgotten
      // message.
      break;
    case 2: {  // PanelCameraInput
      const auto& m = std::get<M::PanelCameraInput>(value);
      // The pointer tracks live in the frame, which is why this message cannot run without one.
      route_panel_camera_input(m.panel, editor, m.event, frame->tracks);
      break;
    }
    case 3: {  // PanelCameraCommand
      const auto& m = std::get<M::PanelCameraCommand>(value);
      apply_panel_camera_command(m.panel, editor, m.command, frame->tracks);
      break;
    }
    case 4: {  // CameraInput
      // Stays empty when the service is missing, so the receiver has to test it before calling.
      std::function<void(EditorState&)> blit;
      // The closure refers to services and to the frame pointer of this call, so it must not be
      // stored and run later.
      if (services.render_display_blit) blit = [&](EditorState& e) { services.render_display_blit(e, *frame); };
      // Carries no panel, unlike PanelCameraInput, and is therefore offered to the panels
      // together.
      route_camera_input_all_panels(editor, std::get<M::CameraInput>(value).event, frame->tracks, blit);
      break;
    }
    case 5:  // StartInteractionModal
      // The parameter named editor does not hide the namespace: in front of :: the language looks
      // only for namespaces, types and templates. Calls without the prefix, such as select_tool,
      // are to functions outside that namespace.
      editor::start_interaction_modal(editor, std::get<M::StartInteractionModal>(value).modal);
      break;
    case 6:  // StopInteractionModal
      editor::stop_interaction_modal(editor);
      break;
    case 7:  // StartInteractionModalCentered
      editor::start_interaction_modal_centered(editor, std::get<M::StartInteractionModalCentered>(value).modal);
      break;
    case 8:  // AdjustInteractionModal
      editor::adjust_interaction_modal(editor, std::get<M::AdjustInteractionModal>(value).amount);
      break;
    case 9:  // CancelInteraction
      editor::cancel_interaction(editor);
      break;
    case 10:  // ToggleInspector
      editor::toggle_inspector(editor, std::get<M::ToggleInspector>(value).inspector);
      break;
    case 11:  // SetSceneInspectorTab
      // This case and the next five only store a display or input setting, so they assign the
      // field directly instead of calling a handler.
      editor.scene_inspector_tab = std::get<M::SetSceneInspectorTab>(value).tab;
      break;
    case 12:  // SetToolInspectorTab
      editor.tool_inspector_tab = std::get<M::SetToolInspectorTab>(value).tab;
      break;
    case 13:  // SetColorChartKind
      editor.color_chart_kind = std::get<M::SetColorChartKind>(value).chart;
      break;
    case 14:  // SetColorSlidersKind
      editor.color_sliders_kind = std::get<M::SetColorSlidersKind>(value).sliders;
      break;
    case 15:  // SetHexColorVisible
      editor.show_hex_color = std::get<M::SetHexColorVisible>(value).visible;
      break;
    case 16:  // SetTouchToPaint
      editor.touch_to_paint = std::get<M::SetTouchToPaint>(value).enabled;
      break;
    case 17:  // SelectTool
      select_tool(editor, std::get<M::SelectTool>(value).kind);
      break;
    case 18:  // ActivateToolPreset
      // The preset is moved out rather than copied, which is possible because value is not const.
      activate_tool_preset(editor, std::move(std::get<M::ActivateToolPreset>(value).preset));
      break;
    case 19:  // SelectToolByShortcut
      select_tool_by_shortcut(editor, std::get<M::SelectToolByShortcut>(value).shortcut);
      break;
    case 20:  // ReactivateTool
      reactivate_tool(editor);
      break;
    case 21:  // ResetBrushRadius
      editor::reset_brush_radius(editor);
      break;
    case 22:  // AdjustBrushRadius
      // Carries a change relative to the present radius, while SetBrushRadius carries the new
      // radius itself.
      editor::adjust_brush_radius(editor, std::get<M::AdjustBrushRadius>(value).delta);
      break;
    case 23:  // SetBrushRadius
      editor::set_brush_radius(editor, std::get<M::SetBrushRadius>(value).radius);
      break;
    case 24:  // ResetBrushFlow
      editor::reset_brush_flow(editor);
      break;
    case 25:  // SetPanelSplit
      editor::set_panel_split(editor, std::get<M::SetPanelSplit>(value).split);
      break;
    case 26:  // SwapPanels
      editor::swap_panels(editor);
      break;
    case 27:  // ClosePanel
      editor::close_panel(editor, std::get<M::ClosePanel>(value).panel);
      break;
    case 28:  // SetPanelSplitDirection
      editor::set_panel_split_direction(editor, std::get<M::SetPanelSplitDirection>(value).direction);
      break;
    case 29: {  // SetPanelContent
      const auto& m = std::get<M::SetPanelContent>(value);
      editor::set_panel_content(editor, m.panel, m.content);
      break;
    }
    case 30: {  // SetPanelProjection
      const auto& m = std::get<M::SetPanelProjection>(value);
      editor::set_panel_projection(editor, m.panel, m.projection);
      break;
    }
    case 31:  // SetAssetBrowserOpen
      // The asset cases reach through asset_manager with no null test, so it must be set before
      // any message is applied.
      editor.asset_manager->browser_open = std::get<M::SetAssetBrowserOpen>(value).open;
      break;
    case 32:  // AddAssetDirectory
      editor.asset_manager->add_directory(std::get<M::AddAssetDirectory>(value).path);
      break;
    case 33:  // SelectAssetDirectory
      // Stores the directory as sent, with no check here that it still exists.
      editor.asset_manager->selected_directory = std::get<M::SelectAssetDirectory>(value).directory;
      break;
    case 34: {  // RenameAssetDirectory
      // Bound as a non-const reference so that the name can be moved. With const the move would
      // still compile but silently copy the string, and the same goes for the other rename cases.
      auto& m = std::get<M::RenameAssetDirectory>(value);
      editor::rename_asset_directory(editor, m.directory, std::move(m.name));
      break;
    }
    case 35:  // ReloadAssetDirectory
      editor::reload_asset_directory(editor, std::get<M::ReloadAssetDirectory>(value).directory);
      break;
    case 36:  // RemoveAssetDirectory
      editor::remove_asset_directory(editor, std::get<M::RemoveAssetDirectory>(value).directory);
      break;
    case 37:  // AssetManagerThumbnailsUpdated: only the refresh
      break;
    case 38:  // SetAssetSearchQuery
      // Replaces the whole query, so the sender must give the full text and not just the letters
      // added.
      editor.asset_manager->search_query = std::move(std::get<M::SetAssetSearchQuery>(value).query);
      break;
    case 39: {  // UseAsset
      const auto& m = std::get<M::UseAsset>(value);
      // The usage travels with the asset, since the same asset can be put to different uses.
      editor::use_asset(editor, m.asset, m.usage);
      break;
    }
    case 40:  // ClearToolAssetSlot
      editor::clear_tool_asset_slot(editor, std::get<M::ClearToolAssetSlot>(value).slot);
      break;
    case 41:  // ImportMeshSurface
      editor::import_mesh_surface(editor, std::get<M::ImportMeshSurface>(value).file);
      break;
    case 42:  // SelectSurface
      select_surface(editor, std::get<M::SelectSurface>(value).surface);
      break;
    case 43:  // RemoveSurface
      editor::remove_surface(editor, std::get<M::RemoveSurface>(value).surface);
      break;
    case 44: {  // RenameSurface
      auto& m = std::get<M::RenameSurface>(value);
      editor::rename_surface(editor, m.surface, std::move(m.name));
      break;
    }
    case 45:  // ToggleSurfaceMute
      editor::toggle_surface_mute(editor, std::get<M::ToggleSurfaceMute>(value).surface);
      break;
    case 46:  // ToggleSurfaceSolo
      editor::toggle_surface_solo(editor, std::get<M::ToggleSurfaceSolo>(value).surface);
      break;
    case 47:  // ShowAllSurfaces
      editor::show_all_surfaces(editor);
      break;
    case 48:  // ClearSurfaceTextureSet
      editor::clear_surface_texture_set(editor, std::get<M::ClearSurfaceTextureSet>(value).surface);
      break;
    case 49: {  // ImportSurfaceNormalMap
      const auto& m = std::get<M::ImportSurfaceNormalMap>(value);
      editor::import_surface_normal_map(editor, m.surface, m.file);
      break;
    }
    case 50:  // ClearSurfaceNormalMap
      editor::clear_surface_normal_map(editor, std::get<M::ClearSurfaceNormalMap>(value).surface);
      break;
    case 51: {  // SetSurfaceSymmetry
      const auto& m = std::get<M::SetSurfaceSymmetry>(value);
      // The flag arrives as a number, and anything other than 0 switches the axis on, so 2 means
      // the same as 1.
      editor::set_surface_symmetry(editor, m.surface, m.axis, m.on != 0);
      break;
    }
    case 52: {  // SetSurfaceUvSymmetry
      const auto& m = std::get<M::SetSurfaceUvSymmetry>(value);
      // Uses the same number-to-bool rule as the surface symmetry above, but for the symmetry in
      // UV space.
      editor::set_surface_uv_symmetry(editor, m.surface, m.axis, m.on != 0);
      break;
    }
    case 53:  // ClearSymmetryTranslation
      editor::clear_symmetry_translation(editor, std::get<M::ClearSymmetryTranslation>(value).surface);
      break;
    case 54:  // CenterSymmetryOrigin
      editor::center_symmetry_origin(editor, std::get<M::CenterSymmetryOrigin>(value).surface);
      break;
    case 55:  // TranslateSymmetryToSelection
      editor::translate_symmetry_to_selection(editor, std::get<M::TranslateSymmetryToSelection>(value).surface);
      break;
    case 56:  // ClearSymmetryRotation
      editor::clear_symmetry_rotation(editor, std::get<M::ClearSymmetryRotation>(value).surface);
      break;
    case 57: {  // SetSymmetryRotation
      const auto& m = std::get<M::SetSymmetryRotation>(value);
      editor::set_symmetry_rotation(editor, m.surface, m.rotation);
      break;
    }
    case 58:  // TranslateUvSymmetryToSelection
      editor::translate_uv_symmetry_to_selection(editor, std::get<M::TranslateUvSymmetryToSelection>(value).surface);
      break;
    case 59:  // ClearUvSymmetryRotation
      editor::clear_uv_symmetry_rotation(editor, std::get<M::ClearUvSymmetryRotation>(value).surface);
      break;
    case 60:  // ClearUvSymmetryTranslation
      editor::clear_uv_symmetry_translation(editor, std::get<M::ClearUvSymmetryTranslation>(value).surface);
      break;
    case 61: {  // SetAllTriangleSelectionOnActiveSurface
      const auto& active = editor.model.surfaces.active_surface_idx;
      // Without an active surface the message has no target and nothing changes.
      if (!active) break;
      const std::uint8_t selection = std::get<M::SetAllTriangleSelectionOnActiveSurface>(value).selection;
      // Rewrites the message with an explicit surface and runs the switch again: active surface 3
      // and selection 1 become SetAllTriangleSelection{3, 1}, handled by case 62. It calls
      // apply_variant and not apply_editor_variant, so run_editor_action wraps the action once and
      // sees index 61, whose table entries are the ones that count.
      apply_variant(editor, M::SetAllTriangleSelection{static_cast<std::size_t>(*active), selection}, frame, services);
      break;
    }
    case 62: {  // SetAllTriangleSelection
      const auto& m = std::get<M::SetAllTriangleSelection>(value);
      // A single flag for the whole surface: 0 clears the selection and any other value sets it.
      editor::set_all_triangle_selection(editor, m.surface, m.selection != 0);
      break;
    }
    case 63:  // InvertTriangleSelection
      editor::invert_triangle_selection(editor, std::get<M::InvertTriangleSelection>(value).surface);
      break;
    case 64: {  // SetAllTriangleVisibility
      const auto& m = std::get<M::SetAllTriangleVisibility>(value);
      // Follows the selection rule above, so 0 hides and any other value shows.
      editor::set_all_triangle_visibility(editor, m.surface, m.visibility != 0);
      break;
    }
    case 65:  // InvertTriangleVisibility
      editor::invert_triangle_visibility(editor, std::get<M::InvertTriangleVisibility>(value).surface);
      break;
    case 66:  // HideSelectedTriangles
      editor::hide_selected_triangles(editor, std::get<M::HideSelectedTriangles>(value).surface);
      break;
    case 67:  // ImportHdrEnvironment
      editor::import_hdr_environment(editor, std::get<M::ImportHdrEnvironment>(value).file);
      break;
    case 68:  // CreateTextureSet
      editor::create_texture_set(editor, std::move(std::get<M::CreateTextureSet>(value).name));
      break;
    case 69:  // RemoveTextureSet
      editor::remove_texture_set(editor, std::get<M::RemoveTextureSet>(value).texture_set);
      break;
    case 70: {  // RenameTextureSet
      auto& m = std::get<M::RenameTextureSet>(value);
      editor::rename_texture_set(editor, m.texture_set, std::move(m.name));
      break;
    }
    case 71: {  // AssignTextureSetToSurface
      const auto& m = std::get<M::AssignTextureSetToSurface>(value);
      // The surface comes first and the texture set second. A swap could go unnoticed by the
      // compiler if both are plain indices.
      editor::assign_texture_set_to_surface(editor, m.surface, m.texture_set);
      break;
    }
    case 72: {  // SetTextureSetReferenceResolution
      const auto& m = std::get<M::SetTextureSetReferenceResolution>(value);
      editor::set_texture_set_reference_resolution(editor, m.texture_set, m.width, m.height);
      break;
    }
    case 73: {  // SetTextureSetPadding
      const auto& m = std::get<M::SetTextureSetPadding>(value);
      editor::set_texture_set_padding(editor, m.texture_set, m.padding);
      break;
    }
    case 74: {  // SetTextureSetDisplayMode
      const auto& m = std::get<M::SetTextureSetDisplayMode>(value);
      editor::set_texture_set_display_mode(editor, m.texture_set, m.mode);
      break;
    }
    case 75: {  // SetTextureSetUvAspectRatio
      const auto& m = std::get<M::SetTextureSetUvAspectRatio>(value);
      editor::set_texture_set_uv_aspect_ratio(editor, m.texture_set, m.ratio);
      break;
    }
    case 76: {  // SetTextureSetInterpolationMode
      const auto& m = std::get<M::SetTextureSetInterpolationMode>(value);
      editor::set_texture_set_interpolation_mode(editor, m.texture_set, m.mode);
      break;
    }
    case 77: {  // ActivateLayer
      const auto& m = std::get<M::ActivateLayer>(value);
      // A layer is named by its texture set and its place in that set, so neither value is enough
      // alone. The layer cases below follow the same pattern.
      editor::activate_layer(editor, m.texture_set, m.layer);
      break;
    }
    case 78: {  // SetLayerVisibility
      const auto& m = std::get<M::SetLayerVisibility>(value);
      editor::set_layer_visibility(editor, m.texture_set, m.layer, m.visible);
      break;
    }
    case 79: {  // RepositionLayer
      const auto& m = std::get<M::RepositionLayer>(value);
      // Both positions refer to the same texture set, so a layer cannot be moved to another set
      // this way.
      editor::reposition_layer(editor, m.texture_set, m.from, m.to);
      break;
    }
    case 80: {  // DeleteLayer
      const auto& m = std::get<M::DeleteLayer>(value);
      editor::delete_layer(editor, m.texture_set, m.layer);
      break;
    }
    case 81: {  // DuplicateLayer
      const auto& m = std::get<M::DuplicateLayer>(value);
      editor::duplicate_layer(editor, m.texture_set, m.layer);
      break;
    }
    case 82: {  // RenameLayer
      auto& m = std::get<M::RenameLayer>(value);
      editor::rename_layer(editor, m.texture_set, m.layer, std::move(m.name));
      break;
    }
    case 83: {  // AddLayer
      const auto& m = std::get<M::AddLayer>(value);
      editor::add_layer(editor, m.texture_set, m.kind);
      break;
    }
    case 84: {  // SetLayerOpacity
      const auto& m = std::get<M::SetLayerOpacity>(value);
      editor::set_layer_opacity(editor, m.texture_set, m.layer, m.opacity);
      break;
    }
    case 85: {  // ResizeLayer
      const auto& m = std::get<M::ResizeLayer>(value);
      editor::resize_layer(editor, m.texture_set, m.layer, m.width, m.height);
      break;
    }
    case 86: {  // SetLayerBlendMode
      const auto& m = std::get<M::SetLayerBlendMode>(value);
      editor::set_layer_blend_mode(editor, m.texture_set, m.layer, m.mode);
      break;
    }
    case 87: {  // SetLayerAlphaLock
      const auto& m = std::get<M::SetLayerAlphaLock>(value);
      editor::set_layer_alpha_lock(editor, m.texture_set, m.layer, m.locked);
      break;
    }
    case 88: {  // SetLayerDomainStorage
      const auto& m = std::get<M::SetLayerDomainStorage>(value);
      // The handler takes the storage kind as a byte, so the values of m.storage must fit in 0 to
      // 255 or the cast would change them.
      editor::set_layer_domain_storage(editor, m.texture_set, m.layer, m.domain,
                                       static_cast<std::uint8_t>(m.storage));
      break;
    }
    case 89: {  // SetLayerDomainConstantColor
      const auto& m = std::get<M::SetLayerDomainConstantColor>(value);
      editor::set_layer_domain_constant_color(editor, m.texture_set, m.layer, m.domain, m.color);
      break;
    }
    case 90: {  // FillLayer
      const auto& m = std::get<M::FillLayer>(value);
      // Takes a domain as well as a layer, so one message fills one domain's content and not the
      // whole layer at once.
      editor::fill_layer(editor, m.texture_set, m.layer, m.domain, m.color);
      break;
    }
    case 91: {  // MergeLayerDown
      const auto& m = std::get<M::MergeLayerDown>(value);
      editor::merge_layer_down(editor, m.texture_set, m.layer);
      break;
    }
    case 92: {  // CollapseAllBelow
      const auto& m = std::get<M::CollapseAllBelow>(value);
      editor::collapse_all_below(editor, m.texture_set, m.layer);
      break;
    }
    case 93: {  // AddLayerMask
      const auto& m = std::get<M::AddLayerMask>(value);
      editor::add_layer_mask(editor, m.texture_set, m.layer, m.fill);
      break;
    }
    case 94: {  // InvertLayerMask
      const auto& m = std::get<M::InvertLayerMask>(value);
      editor::invert_layer_mask(editor, m.texture_set, m.layer);
      break;
    }
    case 95: {  // ClearLayerMask
      const auto& m = std::get<M::ClearLayerMask>(value);
      editor::clear_layer_mask(editor, m.texture_set, m.layer);
      break;
    }
    case 96: {  // ImportImageToLayer
      const auto& m = std::get<M::ImportImageToLayer>(value);
      editor::import_image_to_layer(editor, m.texture_set, m.layer, m.domain, m.file);
      break;
    }
    case 97: {  // ExportLayerImage
      const auto& m = std::get<M::ExportLayerImage>(value);
      editor::export_layer_image(editor, m.texture_set, m.layer, m.domain, m.file);
      break;
    }
    case 98: {  // ImportImageToActiveLayer
      const auto& m = std::get<M::ImportImageToActiveLayer>(value);
      // Names no texture set or layer, unlike ImportImageToLayer, so the handler has to find the
      // active one in the editor state.
      editor::import_image_to_active_layer(editor, m.domain, m.file);
      break;
    }
    case 99: {  // AddDomain
      auto& m = std::get<M::AddDomain>(value);
      // Only the name is moved. The format and usage are separate members and stay valid whatever
      // order the arguments are evaluated in.
      editor::add_domain(editor, std::move(m.name), m.format, m.usage);
      break;
    }
    case 100:  // RemoveDomain
      editor::remove_domain(editor, std::get<M::RemoveDomain>(value).domain);
      break;
    case 101: {  // RenameDomain
      auto& m = std::get<M::RenameDomain>(value);
      editor::rename_domain(editor, m.domain, std::move(m.name));
      break;
    }
    case 102: {  // SetDomainUsage
      const auto& m = std::get<M::SetDomainUsage>(value);
      editor::set_domain_usage(editor, m.domain, m.usage);
      break;
    }
    case 103: {  // SetDomainFormat
      const auto& m = std::get<M::SetDomainFormat>(value);
      editor::set_domain_format(editor, m.domain, m.format);
      break;
    }
    case 104: {  // SetDomainStochasticDithering
      const auto& m = std::get<M::SetDomainStochasticDithering>(value);
      editor::set_domain_stochastic_dithering(editor, m.domain, m.enabled);
      break;
    }
    case 105: {  // SetDomainEditEnabled
      const auto& m = std::get<M::SetDomainEditEnabled>(value);
      editor::set_domain_edit_enabled(editor, m.domain, m.enabled);
      break;
    }
    case 106:  // ToggleDomainEditEnabled
      // Depends on the present state, so sending it twice returns to the start, whereas
      // SetDomainEditEnabled can be repeated without effect on the result.
      editor::toggle_domain_edit_enabled(editor, std::get<M::ToggleDomainEditEnabled>(value).domain);
      break;
    case 107:  // SoloDomainEditing
      editor::solo_domain_editing(editor, std::get<M::SoloDomainEditing>(value).domain);
      break;
    case 108:  // SetDisplayColorOverride
      // The handler receives the frame services but no frame, so it must work when the message
      // arrives outside a frame.
      editor::set_display_color_override(editor, std::get<M::SetDisplayColorOverride>(value).domain, services);
      break;
    case 109:  // SwapDomainPaintColors
      editor::swap_domain_paint_colors(editor, std::get<M::SwapDomainPaintColors>(value).domain);
      break;
    case 110:  // SwapAllDomainPaintColors
      editor::swap_all_domain_paint_colors(editor);
      break;
    case 111:  // ImportReferenceImage
      editor::import_reference_image(editor, std::get<M::ImportReferenceImage>(value).file);
      break;
    case 112:  // FocusReferenceImage
      editor::focus_reference_image(editor, std::get<M::FocusReferenceImage>(value).reference);
      break;
    case 113:  // DeleteReferenceImage
      editor::delete_reference_image(editor, std::get<M::DeleteReferenceImage>(value).reference);
      break;
    case 114:  // ToggleReferenceImageVisibility
      editor::toggle_reference_image_visibility(editor, std::get<M::ToggleReferenceImageVisibility>(value).reference);
      break;
    case 115:  // ResetPanelViewOffsets
      editor::reset_panel_view_offsets(editor);
      break;
    case 116:  // ResetPanelViewRotations
      editor::reset_panel_view_rotations(editor);
      break;
    case 117:  // ResetPanelViewZooms
      editor::reset_panel_view_zooms(editor);
      break;
    case 118:  // FramePanelContent
      // Despite the wording this needs no FrameContext: index 118 lies outside needs_frame, and
      // the camera is set from the editor state alone.
      frame_panel_camera(editor, std::get<M::FramePanelContent>(value).panel);
      break;
    case 119: {  // SelectSurfaceAtPixel
      const auto& m = std::get<M::SelectSurfaceAtPixel>(value);
      // The pixel is passed on as sent, so the test for whether it lies on a surface belongs to
      // the pick.
      pick_surface_at_pixel(editor, m.panel, m.x, m.y);
      break;
    }
    case 120:  // CreateExportTexture
      editor::create_export_texture(editor, std::move(std::get<M::CreateExportTexture>(value).name));
      break;
    case 121:  // RemoveExportTexture
      editor::remove_export_texture(editor, std::get<M::RemoveExportTexture>(value).texture);
      break;
    case 122:  // DuplicateExportTexture
      editor::duplicate_export_texture(editor, std::get<M::DuplicateExportTexture>(value).texture);
      break;
    case 123:  // SelectExportTexture
      editor::select_export_texture(editor, std::get<M::SelectExportTexture>(value).texture);
      break;
    case 124: {  // SetExportTextureName
      auto& m = std::get<M::SetExportTextureName>(value);
      // The texture index stays readable after the move, as only the string is taken from the
      // message.
      editor::set_export_texture_name(editor, m.texture, std::move(m.name));
      break;
    }
    case 125: {  // SetExportFileFormat
      const auto& m = std::get<M::SetExportFileFormat>(value);
      editor::set_export_file_format(editor, m.texture, m.format);
      break;
    }
    case 126: {  // SetExportTextureSet
      const auto& m = std::get<M::SetExportTextureSet>(value);
      editor::set_export_texture_set(editor, m.texture, m.texture_set);
      break;
    }
    case 127: {  // SetExportChannelPolicy
      const auto& m = std::get<M::SetExportChannelPolicy>(value);
      editor::set_export_channel_policy(editor, m.texture, m.policy);
      break;
    }
    case 128: {  // SetExportLayerPolicy
      const auto& m = std::get<M::SetExportLayerPolicy>(value);
      editor::set_export_layer_policy(editor, m.texture, m.policy);
      break;
    }
    case 129: {  // SetExportLayerIndex
      const auto& m = std::get<M::SetExportLayerIndex>(value);
      editor::set_export_layer_index(editor, m.texture, m.layer);
      break;
    }
    case 130: {  // SetExportResolutionPolicy
      const auto& m = std::get<M::SetExportResolutionPolicy>(value);
      editor::set_export_resolution_policy(editor, m.texture, m.policy);
      break;
    }
    case 131: {  // SetExportResolutionOverride
      const auto& m = std::get<M::SetExportResolutionOverride>(value);
      // Width and height travel in one message, so the override is never left with one new and one
      // old side.
      editor::set_export_resolution_override(editor, m.texture, m.width, m.height);
      break;
    }
    case 132: {  // SetExportTextureActive
      const auto& m = std::get<M::SetExportTextureActive>(value);
      editor::set_export_texture_active(editor, m.texture, m.active);
      break;
    }
    case 133: {  // SetExportChannel
      const auto& m = std::get<M::SetExportChannel>(value);
      // One message sets one channel of one export texture, so filling a whole texture takes
      // several.
      editor::set_export_channel(editor, m.texture, m.channel, m.source);
      break;
    }
    case 134: {  // ExportTexture
      const auto& m = std::get<M::ExportTexture>(value);
      editor::export_texture(editor, m.texture, m.path);
      break;
    }
    case 135:  // ExportAllTextures
      // Takes a directory, while the single export above takes a full path for its one texture.
      editor::export_all_textures(editor, std::get<M::ExportAllTextures>(value).directory);
      break;
    case 136:  // ClearExportProfile
      editor::clear_export_profile(editor);
      break;
    case 137:  // GenerateDefaultExportProfile
      editor::generate_default_export_profile(editor);
      break;
    case 138:  // SetAllExportTexturesActive
      editor::set_all_export_textures_active(editor, std::get<M::SetAllExportTexturesActive>(value).active);
      break;
    case 139:  // ImportScene
      editor::import_scene(editor, std::get<M::ImportScene>(value).file);
      break;
    case 140:  // ImportReceivedSceneFile
      editor::import_received_scene_file(editor, std::get<M::ImportReceivedSceneFile>(value).file);
      break;
    case 141:  // ConfirmPendingSceneImport
      // This case and the next two are the answers to a pending import: take it into the document,
      // start a new document from it, or drop it.
      editor::confirm_pending_scene_import(editor);
      break;
    case 142:  // CreateDocumentFromPendingScene
      editor::create_document_from_pending_scene(editor);
      break;
    case 143:  // DiscardPendingSceneImport
      // Resetting is harmless when nothing is pending, so a repeated message has no effect.
      editor.pending_scene_import.reset();
      break;
    case 144:  // LoadSetupScene
      editor::load_setup_scene(editor, std::get<M::LoadSetupScene>(value).file);
      break;
    case 145:  // ClearSetupScene
      editor::clear_setup_scene(editor);
      break;
    case 146:  // SetupDocument
      editor::setup_document(editor);
      break;
    case 147:  // ResetDomainsToDefault
      editor::reset_domains_to_default(editor);
      break;
    // Also reached by a variant left without a value, whose index is the largest std::size_t.
    // needs_frame is false for that index, so it comes this far and does nothing.
    default:
      break;
  }
}

void apply_editor_variant(EditorState& editor, AppMessage::Variant&& value, const FrameContext* frame,
                          const EditorFrameServices& services) {
  // The index is read before the closure runs, so it describes the message as it arrived. The
  // closure holds value by reference and moves from it, which means run_editor_action may call it
  // at most once and must do so before returning. If it is not called, the message is left
  // untouched.
  run_editor_action(
      editor, value.index(), [&] { apply_variant(editor, std::move(value), frame, services); }, frame, services);
}

}  // namespace editor

// Takes the message by value, so callers can move one in or keep their own copy, and the handlers
// are free to empty this one.
void apply_editor_action(EditorState& editor, AppMessage message, const FrameContext* frame,
                         const EditorFrameServices& services) {
  editor::apply_editor_variant(editor, std::move(message.value), frame, services);
}

// With no busy modal every index passes, even one beyond the tables. While a modal is busy, only
// actions marked in kActionPassesWhileBusy go through. The range test has to stand before the
// table read, so that an unknown index is refused instead of reading past the end.
bool editor_action_passes_gate(const EditorState& editor, std::size_t index) {
  return !editor.modal->busy() || (index < kEditorActionCount && kActionPassesWhileBusy[index]);
}

// applied tells whether the action really ran. When it is false, the state-dependent steps are
// skipped but the display and brush preview are still refreshed. Each service may be unset and is
// tested before its call.
void finish_editor_action(EditorState& editor, std::size_t index, bool applied, const FrameContext* frame,
                          const EditorFrameServices& services) {
  // Comes first so that the services called below see runtimes that match the changed texture
  // sets.
  if (applied) sync_texture_set_runtimes(editor);
  // The index is compared with the count before the table is read, and the service is tested last,
  // so both tables and callbacks may be missing an entry for this action.
  if (applied && index < kEditorActionCount && kActionResetsToolPreviews[index] && services.reset_tool_previews) {
    services.reset_tool_previews(editor);
  }
  // Drawing the display needs the frame's context, so an action applied outside a frame skips it.
  // The brush preview below takes only the editor and runs either way.
  if (frame != nullptr && services.render_display_blit) services.render_display_blit(editor, *frame);
  if (services.update_brush_preview) services.update_brush_preview(editor);
}

// Use when a change cannot be undone and the older steps no longer fit the document. Clearing the
// lists destroys the records, and folder records delete their files with them.
void forget_history_before_unrecorded_change(DocumentHistory& history) {
  history.undo.clear();
  history.redo.clear();
  // With both lists already empty its loops have nothing to renumber, so the effect is just a
  // fresh version for the document.
  history.note_unrecorded_change();
}

// For a change that has been made but whose record could not be written. Keeping the older steps
// would let an undo jump over this change, so the whole history goes before the failure is
// reported.
void drop_unwritten_record(DocumentHistory& history, const HistoryRecorder& recorder, const DocumentFileError& error) {
  forget_history_before_unrecorded_change(history);
  report_unwritten_record(recorder, error);
}

// Leaves the history lists alone, so it also suits a caller that has dealt with them already.
// drop_unwritten_record is the variant that clears them first.
void report_unwritten_record(const HistoryRecorder& recorder, const DocumentFileError& error) {
  // Some files may have been written before the failure. No record will own this directory and
  // delete it later, so it is removed here.
  remove_recorder_directory(recorder.id);
  fmt::print(stderr, "History record not written, no undo step for \"{}\": {}\n", recorder.label, error);
}

}  // namespace orvel
