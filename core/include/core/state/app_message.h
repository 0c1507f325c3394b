/*
 * Defines the messages that carry editor commands: AppMessage for editing actions, ToolkitMessage
 * for document commands and RefreshMessage for a bare rebuild request. A sender builds a small
 * payload struct, which converts to the message and is stored in its variant. AppMessage finds the
 * payload's position with variant_index_of and passes that number and the payload's address to a
 * private constructor compiled elsewhere. A receiver branches on index() or kind(), or asks for a
 * payload by type. The position in the variant is the command's number, so the variant list, its
 * numbering comments and the count assertion must change together.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "camera/camera_gizmo_event.h"
#include "core/model/enums.h"
#include "core/model/export_profile.h"
#include "core/model/values.h"
#include "core/state/asset_entry.h"
#include "core/state/tool_preset.h"
#include "filesys/persistent_file.h"
#include "toolkit/input_event.h"
#include "toolkit/message.h"
#include "trackparser/track_parser.h"

namespace orvel {

// The index of T among the variant's alternatives, or the alternative count when it is
// none of them. A fold, not a recursive search: it is asked for every payload type.
template <class T, class Variant>
inline constexpr std::size_t variant_index_of = 0;
// Matches when the second argument is a std::variant and unpacks its alternatives. For a variant
// of A, B and C, asking for B gives 1 and asking for some other type gives 3. For a type that is
// no variant, the general template above gives 0.
template <class T, class... Ts>
inline constexpr std::size_t variant_index_of<T, std::variant<Ts...>> = [] {
  // Counts the alternatives passed before the match. Each one that differs adds 1 and yields true;
  // the matching one yields false, and && then stops the fold, so later alternatives are not
  // counted.
  std::size_t i = 0;
  (void)((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
  // With no match, each alternative has been counted and this equals the variant's size. The
  // converting constructor of AppMessage relies on that to refuse foreign types.
  return i;
}();

// Which kind of storage a layer should hold for a domain; the value is the index of the
// matching model::DomainStorage variant.
enum class DomainStorageKind : std::uint8_t { Disabled = 0, Constant = 1, Canvas = 2 };

// Two optional shared paths name the same file: both none, or equal path texts.
bool same_path(const SharedPath& a, const SharedPath& b);

// The application's editing message: one variant per editor action, applied by the editor
// action dispatcher. The variant index is the action's number, so the declaration order
// below is fixed.
//
// Payload conventions: indices (`panel`, `surface`, `texture_set`, `layer`, `texture`,
// `directory`, `reference`) point into lists of the editor state; a `domain` index is 0 for
// the layer-mask domain and n >= 1 for the n-th custom domain. Plain bytes whose values
// the sending widgets and the dispatcher agree on are std::uint8_t.
//
// Copying (and clone_box) copies texts and values and shares paths, files, tool presets and
// asset names (one more holder each). Two messages compare equal when they are the same
// variant with equal payloads; tool presets are equal only when they are the same preset.
class AppMessage : public MessageOf<AppMessage> {
 public:
  // Tool input and cameras
  struct ToolInput {
    // Narrower than the camera messages: a pointer sample alone, not an arbitrary input event.
    InputEvent::Pointer sample;
    std::size_t panel = 0;
    bool operator==(const ToolInput&) const = default;
  };
  // Carries an already parsed track event, in contrast to PanelCameraInput, which carries the raw
  // input event.
  struct PanelTrackEvent {
    std::size_t panel = 0;
    TrackEvent event;
    bool operator==(const PanelTrackEvent&) const = default;
  };
  // Adds a panel to the payload of CameraInput, so the receiver need not work out which viewport
  // the event is meant for.
  struct PanelCameraInput {
    std::size_t panel = 0;
    InputEvent event;
    bool operator==(const PanelCameraInput&) const = default;
  };
  // For camera requests that arrive as a finished gizmo command and need no interpretation of
  // pointer input.
  struct PanelCameraCommand {
    std::size_t panel = 0;
    CameraGizmoEvent command;
    bool operator==(const PanelCameraCommand&) const = default;
  };
  // Names no panel, so choosing the camera is left to the receiver.
  struct CameraInput {
    InputEvent event;
    bool operator==(const CameraInput&) const = default;
  };

  // Interaction modal
  struct StartInteractionModal {
    // A plain byte, not checked here: a value the dispatcher does not know still makes a valid
    // message, so both sides must change together when a modal is added.
    std::uint8_t modal = 0;
    bool operator==(const StartInteractionModal&) const = default;
  };
  struct StopInteractionModal {
    // Even a payload without fields needs equality, because comparing two variants requires == on
    // each alternative. Two of these compare equal whenever they meet.
    bool operator==(const StopInteractionModal&) const = default;
  };
  // Has the same field as StartInteractionModal; the type alone tells the two apart, as number 7
  // against 5.
  struct StartInteractionModalCentered {
    std::uint8_t modal = 0;
    bool operator==(const StartInteractionModalCentered&) const = default;
  };
  struct AdjustInteractionModal {
    // Passed on as given, with no range applied. Equality is that of floats, so 0 equals -0 and a
    // payload holding NaN does not equal even itself.
    float amount = 0;
    bool operator==(const AdjustInteractionModal&) const = default;
  };
  // Kept apart from StopInteractionModal by number, 9 against 6, since neither has a field that
  // could tell how the interaction ended.
  struct CancelInteraction {
    bool operator==(const CancelInteraction&) const = default;
  };

  // Inspectors and colour pickers
  struct ToggleInspector {  // 255 = none
    // A default-built payload holds 0, which is not the "none" value, so a sender that means no
    // inspector has to write 255 itself.
    std::uint8_t inspector = 0;
    bool operator==(const ToggleInspector&) const = default;
  };
  // The scene and tool inspectors have separate tab messages, so the same tab byte can stand for
  // different pages in each.
  struct SetSceneInspectorTab {
    std::uint8_t tab = 0;
    bool operator==(const SetSceneInspectorTab&) const = default;
  };
  struct SetToolInspectorTab {
    std::uint8_t tab = 0;
    bool operator==(const SetToolInspectorTab&) const = default;
  };
  struct SetColorChartKind {
    std::uint8_t chart = 0;
    bool operator==(const SetColorChartKind&) const = default;
  };
  struct SetColorSlidersKind {
    std::uint8_t sliders = 0;
    bool operator==(const SetColorSlidersKind&) const = default;
  };
  // States the wanted condition instead of asking for a flip, so the sender decides the outcome
  // without depending on the receiver's present state.
  struct SetHexColorVisible {
    bool visible = false;
    bool operator==(const SetHexColorVisible&) const = default;
  };
  struct SetTouchToPaint {
    bool enabled = false;
    bool operator==(const SetTouchToPaint&) const = default;
  };

  // Tools and brush
  struct SelectTool {
    // A number agreed between the sending widget and the dispatcher, not the index of a preset in
    // a list.
    std::uint8_t kind = 0;
    bool operator==(const SelectTool&) const = default;
  };
  struct ActivateToolPreset {
    // Shared with the sender, not copied. Two presets with the same contents but made separately
    // therefore give unequal messages.
    SharedToolPreset preset;
    bool operator==(const ActivateToolPreset&) const = default;
  };
  // Carries the shortcut's number, not a tool kind, so the mapping from one to the other stays
  // with the receiver and the two bytes are not interchangeable.
  struct SelectToolByShortcut {
    std::uint8_t shortcut = 0;
    bool operator==(const SelectToolByShortcut&) const = default;
  };
  // Names no tool, so which one it concerns depends on the receiver's state when the message is
  // applied.
  struct ReactivateTool {
    bool operator==(const ReactivateTool&) const = default;
  };
  struct ResetBrushRadius {
    bool operator==(const ResetBrushRadius&) const = default;
  };
  struct AdjustBrushRadius {  // screen-space delta
    // Relative, unlike the radius in SetBrushRadius. The default 0 asks for no change, and the
    // sign gives the direction.
    float delta = 0;
    bool operator==(const AdjustBrushRadius&) const = default;
  };
  struct SetBrushRadius {
    // An absolute value, neither clamped nor checked here. The default is 0, so a sender should
    // fill it in.
    float radius = 0;
    bool operator==(const SetBrushRadius&) const = default;
  };
  struct ResetBrushFlow {
    bool operator==(const ResetBrushFlow&) const = default;
  };

  // Viewport panels
  struct SetPanelSplit {
    bool split = false;
    bool operator==(const SetPanelSplit&) const = default;
  };
  // Carries no indices, which is enough because a swap is its own reverse.
  struct SwapPanels {
    bool operator==(const SwapPanels&) const = default;
  };
  struct ClosePanel {
    std::size_t panel = 0;
    bool operator==(const ClosePanel&) const = default;
  };
  struct SetPanelSplitDirection {
    // The braces value-initialise the member. A plain enumeration without them would hold an
    // indeterminate value in a default-built payload, and comparing or copying it would be
    // undefined.
    model::PanelSplitDirection direction{};
    bool operator==(const SetPanelSplitDirection&) const = default;
  };
  // The content is stored by value next to the panel it is for, so one message changes one panel.
  struct SetPanelContent {
    std::size_t panel = 0;
    model::ViewportSceneContent content{};
    bool operator==(const SetPanelContent&) const = default;
  };
  struct SetPanelProjection {
    std::size_t panel = 0;
    // A byte agreed with the dispatcher, unlike the panel content above, which has its own model
    // type.
    std::uint8_t projection = 0;
    bool operator==(const SetPanelProjection&) const = default;
  };

  // Asset library
  struct SetAssetBrowserOpen {
    bool open = false;
    bool operator==(const SetAssetBrowserOpen&) const = default;
  };
  struct AddAssetDirectory {
    SharedPath path;
    // Compares the path texts, so two messages made from separate holders of the same path are
    // equal. A defaulted comparison would use the shared holder's own equality instead.
    bool operator==(const AddAssetDirectory& b) const {
      return same_path(path, b.path);
    }
  };
  struct SelectAssetDirectory {
    // Empty means that no directory is selected, which differs from directory 0, the first one.
    // The two also compare unequal.
    std::optional<std::size_t> directory;
    bool operator==(const SelectAssetDirectory&) const = default;
  };
  struct RenameAssetDirectory {
    std::size_t directory = 0;
    // The message owns its text, so the buffer it was taken from may change or go away before the
    // message is applied.
    std::string name;
    bool operator==(const RenameAssetDirectory&) const = default;
  };
  struct ReloadAssetDirectory {
    std::size_t directory = 0;
    bool operator==(const ReloadAssetDirectory&) const = default;
  };
  struct RemoveAssetDirectory {
    // A position, not an identity. If the directory list changes between sending and applying, the
    // same number can name another directory, so messages should not be kept across such changes.
    std::size_t directory = 0;
    bool operator==(const RemoveAssetDirectory&) const = default;
  };
  // A signal without data: the receiver has to look up for itself what changed.
  struct AssetManagerThumbnailsUpdated {
    bool operator==(const AssetManagerThumbnailsUpdated&) const = default;
  };
  struct SetAssetSearchQuery {
    std::string query;
    bool operator==(const SetAssetSearchQuery&) const = default;
  };
  struct UseAsset {
    // Held by value, so the message does not depend on the entry staying in the browser's list.
    AssetEntry asset;
    std::uint8_t usage = 0;
    bool operator==(const UseAsset&) const = default;
  };
  // Needs no asset, only the slot to empty; the slot byte is agreed with the dispatcher like the
  // usage byte of UseAsset.
  struct ClearToolAssetSlot {
    std::uint8_t slot = 0;
    bool operator==(const ClearToolAssetSlot&) const = default;
  };

  // Surfaces, symmetry and triangle states
  struct ImportMeshSurface {
    // Names the file without holding its contents. Reading it, and dealing with a failure, falls
    // to whoever applies the message.
    PersistentFile file;
    bool operator==(const ImportMeshSurface&) const = default;
  };
  struct SelectSurface {
    std::size_t surface = 0;
    bool operator==(const SelectSurface&) const = default;
  };
  struct RemoveSurface {
    std::size_t surface = 0;
    bool operator==(const RemoveSurface&) const = default;
  };
  struct RenameSurface {
    std::size_t surface = 0;
    std::string name;
    bool operator==(const RenameSurface&) const = default;
  };
  // Carries no target state, so the result depends on the surface's state when the message is
  // applied, and sending it twice is not the same as sending it once.
  struct ToggleSurfaceMute {
    std::size_t surface = 0;
    bool operator==(const ToggleSurfaceMute&) const = default;
  };
  struct ToggleSurfaceSolo {
    std::size_t surface = 0;
    bool operator==(const ToggleSurfaceSolo&) const = default;
  };
  struct ShowAllSurfaces {
    bool operator==(const ShowAllSurfaces&) const = default;
  };
  // AssignTextureSetToSurface cannot express "no texture set", because its index is not optional;
  // removing the assignment therefore has a message of its own.
  struct ClearSurfaceTextureSet {
    std::size_t surface = 0;
    bool operator==(const ClearSurfaceTextureSet&) const = default;
  };
  struct ImportSurfaceNormalMap {
    std::size_t surface = 0;
    PersistentFile file;
    bool operator==(const ImportSurfaceNormalMap&) const = default;
  };
  struct ClearSurfaceNormalMap {
    std::size_t surface = 0;
    bool operator==(const ClearSurfaceNormalMap&) const = default;
  };
  struct SetSurfaceSymmetry {
    std::size_t surface = 0;
    std::uint8_t axis = 0;
    // Stored as a byte, so equality compares the exact numbers: payloads with 1 and 2 are unequal
    // even if a receiver treats both as on. Senders should keep to 0 and 1.
    std::uint8_t on = 0;  // the axis's new flag
    bool operator==(const SetSurfaceSymmetry&) const = default;
  };
  // Has the same three fields as SetSurfaceSymmetry, so picking the wrong type compiles without
  // complaint; the variant number, 52 against 51, is the sole difference a receiver sees.
  struct SetSurfaceUvSymmetry {
    std::size_t surface = 0;
    std::uint8_t axis = 0;
    std::uint8_t on = 0;  // the axis's new flag
    bool operator==(const SetSurfaceUvSymmetry&) const = default;
  };
  struct ClearSymmetryTranslation {
    std::size_t surface = 0;
    bool operator==(const ClearSymmetryTranslation&) const = default;
  };
  // Carries the surface and no position, so the centre has to be worked out by the receiver.
  struct CenterSymmetryOrigin {
    std::size_t surface = 0;
    bool operator==(const CenterSymmetryOrigin&) const = default;
  };
  // The selection is not part of the payload, so what counts is the selection at the time the
  // message is applied, not when it was sent.
  struct TranslateSymmetryToSelection {
    std::size_t surface = 0;
    bool operator==(const TranslateSymmetryToSelection&) const = default;
  };
  struct ClearSymmetryRotation {
    std::size_t surface = 0;
    bool operator==(const ClearSymmetryRotation&) const = default;
  };
  struct SetSymmetryRotation {
    std::size_t surface = 0;
    // Handed on as given: it is not wrapped or limited here, and the unit is a matter between
    // sender and dispatcher.
    float rotation = 0;
    bool operator==(const SetSymmetryRotation&) const = default;
  };
  struct TranslateUvSymmetryToSelection {
    std::size_t surface = 0;
    bool operator==(const TranslateUvSymmetryToSelection&) const = default;
  };
  struct ClearUvSymmetryRotation {
    std::size_t surface = 0;
    bool operator==(const ClearUvSymmetryRotation&) const = default;
  };
  struct ClearUvSymmetryTranslation {
    std::size_t surface = 0;
    bool operator==(const ClearUvSymmetryTranslation&) const = default;
  };
  // Leaves out the surface index of SetAllTriangleSelection, so the target is whichever surface is
  // active when the message is applied.
  struct SetAllTriangleSelectionOnActiveSurface {
    std::uint8_t selection = 0;
    bool operator==(const SetAllTriangleSelectionOnActiveSurface&) const = default;
  };
  struct SetAllTriangleSelection {
    std::size_t surface = 0;
    // A byte rather than a bool, with values agreed with the dispatcher, so it should not be
    // filled by guessing that nonzero means selected.
    std::uint8_t selection = 0;
    bool operator==(const SetAllTriangleSelection&) const = default;
  };
  // Needs no target value, as the new state of each triangle follows from its old one.
  struct InvertTriangleSelection {
    std::size_t surface = 0;
    bool operator==(const InvertTriangleSelection&) const = default;
  };
  struct SetAllTriangleVisibility {
    std::size_t surface = 0;
    std::uint8_t visibility = 0;
    bool operator==(const SetAllTriangleVisibility&) const = default;
  };
  struct InvertTriangleVisibility {
    std::size_t surface = 0;
    bool operator==(const InvertTriangleVisibility&) const = default;
  };
  // Depends on the selection held by the receiver; the payload names the surface alone.
  struct HideSelectedTriangles {
    std::size_t surface = 0;
    bool operator==(const HideSelectedTriangles&) const = default;
  };
  struct ImportHdrEnvironment {
    PersistentFile file;
    bool operator==(const ImportHdrEnvironment&) const = default;
  };

  // Texture sets
  struct CreateTextureSet {
    std::string name;
    bool operator==(const CreateTextureSet&) const = default;
  };
  struct RemoveTextureSet {
    std::size_t texture_set = 0;
    bool operator==(const RemoveTextureSet&) const = default;
  };
  struct RenameTextureSet {
    std::size_t texture_set = 0;
    std::string name;
    bool operator==(const RenameTextureSet&) const = default;
  };
  // Both fields are of the same integer type, so swapping them still compiles. As an aggregate the
  // payload is filled in field order: AssignTextureSetToSurface{2, 0} names surface 2 and texture
  // set 0.
  struct AssignTextureSetToSurface {
    std::size_t surface = 0;
    std::size_t texture_set = 0;
    bool operator==(const AssignTextureSetToSurface&) const = default;
  };
  struct SetTextureSetReferenceResolution {
    std::size_t texture_set = 0;
    // Width comes before height in brace initialisation. A default-built payload holds 0 by 0, and
    // nothing here rejects that size.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SetTextureSetReferenceResolution&) const = default;
  };
  struct SetTextureSetPadding {
    std::size_t texture_set = 0;
    // Unsigned, so a negative amount cannot be expressed; converting one would wrap to a very
    // large number.
    std::uint32_t padding = 0;
    bool operator==(const SetTextureSetPadding&) const = default;
  };
  // The display, aspect ratio and interpolation settings have a message each, so changing one does
  // not require the sender to know the other two.
  struct SetTextureSetDisplayMode {
    std::size_t texture_set = 0;
    model::TextureSetDisplayMode mode{};
    bool operator==(const SetTextureSetDisplayMode&) const = default;
  };
  struct SetTextureSetUvAspectRatio {
    std::size_t texture_set = 0;
    model::TextureSetUvAspectRatio ratio{};
    bool operator==(const SetTextureSetUvAspectRatio&) const = default;
  };
  struct SetTextureSetInterpolationMode {
    std::size_t texture_set = 0;
    model::TextureSetInterpolationMode mode{};
    bool operator==(const SetTextureSetInterpolationMode&) const = default;
  };

  // Layers
  struct ActivateLayer {
    // Layer numbers count within one texture set, so a layer is identified by both indices
    // together: layer 0 of set 0 and layer 0 of set 1 are different layers.
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool operator==(const ActivateLayer&) const = default;
  };
  struct SetLayerVisibility {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool visible = false;
    bool operator==(const SetLayerVisibility&) const = default;
  };
  // One texture set index serves both positions, so this message cannot move a layer from one set
  // to another.
  struct RepositionLayer {
    std::size_t texture_set = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    bool operator==(const RepositionLayer&) const = default;
  };
  // Later layers in the set can change position once this is applied, so a layer index taken
  // beforehand should not be used afterwards without checking.
  struct DeleteLayer {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool operator==(const DeleteLayer&) const = default;
  };
  struct DuplicateLayer {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool operator==(const DuplicateLayer&) const = default;
  };
  struct RenameLayer {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    std::string name;
    bool operator==(const RenameLayer&) const = default;
  };
  // Names no position and returns no index, so a sender that wants to address the new layer has to
  // find it in the editor state afterwards.
  struct AddLayer {
    std::size_t texture_set = 0;
    std::uint8_t kind = 0;
    bool operator==(const AddLayer&) const = default;
  };
  struct SetLayerOpacity {  // the layer's blend factor
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    // Not limited to 0 to 1 here. The default is 0, so leaving it out does not mean full opacity.
    float opacity = 0;
    bool operator==(const SetLayerOpacity&) const = default;
  };
  struct ResizeLayer {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    // Unsigned pixel counts that start at 0, with no lower or upper limit applied in the payload.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ResizeLayer&) const = default;
  };
  struct SetLayerBlendMode {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    model::BlendMode mode{};
    bool operator==(const SetLayerBlendMode&) const = default;
  };
  struct SetLayerAlphaLock {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool locked = false;
    bool operator==(const SetLayerAlphaLock&) const = default;
  };
  // All three indices are needed, as storage is chosen per layer and per domain.
  // SetLayerDomainStorage{0, 2, 0, DomainStorageKind::Canvas} asks for a canvas for the mask
  // domain of layer 2 in texture set 0.
  struct SetLayerDomainStorage {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    std::size_t domain = 0;
    // Empty braces give value 0, which is Disabled, so a payload whose storage was left out asks
    // for storage to be switched off.
    DomainStorageKind storage{};
    bool operator==(const SetLayerDomainStorage&) const = default;
  };
  struct SetLayerDomainConstantColor {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    std::size_t domain = 0;
    // Colours here are linear with premultiplied alpha: half-transparent white is 0.5 in all four
    // components, not 1, 1, 1, 0.5.
    model::Color color;
    bool operator==(const SetLayerDomainConstantColor&) const = default;
  };
  // Same fields as SetLayerDomainConstantColor, told apart by number, 90 against 89. The default
  // colour has all components 0, so a fill without a colour is a fully transparent one.
  struct FillLayer {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    std::size_t domain = 0;
    model::Color color;
    bool operator==(const FillLayer&) const = default;
  };
  // Gives the upper layer alone; the one it merges with follows from the layer order when the
  // message is applied.
  struct MergeLayerDown {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool operator==(const MergeLayerDown&) const = default;
  };
  struct CollapseAllBelow {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool operator==(const CollapseAllBelow&) const = default;
  };
  struct AddLayerMask {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    // A single number for the whole mask, starting at 0 and not limited here.
    float fill = 0;
    bool operator==(const AddLayerMask&) const = default;
  };
  struct InvertLayerMask {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool operator==(const InvertLayerMask&) const = default;
  };
  struct ClearLayerMask {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    bool operator==(const ClearLayerMask&) const = default;
  };
  struct ImportImageToLayer {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    std::size_t domain = 0;
    PersistentFile file;
    bool operator==(const ImportImageToLayer&) const = default;
  };
  // Matches ImportImageToLayer field for field, so the direction of the transfer lies in the type
  // alone. Mixing up the two compiles.
  struct ExportLayerImage {
    std::size_t texture_set = 0;
    std::size_t layer = 0;
    std::size_t domain = 0;
    PersistentFile file;
    bool operator==(const ExportLayerImage&) const = default;
  };
  // Keeps the domain but drops texture set and layer, which are resolved to the active layer when
  // the message is applied. If the active layer changes in the meantime, the image goes to the new
  // one.
  struct ImportImageToActiveLayer {
    std::size_t domain = 0;
    PersistentFile file;
    bool operator==(const ImportImageToActiveLayer&) const = default;
  };

  // Domains
  struct AddDomain {
    // An empty optional means that no name was given, which is distinct from an empty name; the
    // two payloads compare unequal.
    std::optional<std::string> name;
    model::DomainUsage usage{};
    // Usage and format are separate fields, and neither is derived from the other here, so a
    // sender has to choose a fitting pair.
    model::CanvasFormat format{};
    bool operator==(const AddDomain&) const = default;
  };
  struct RemoveDomain {
    // Custom domains count from 1, so 3 is the third one. The default 0 stands for the layer mask
    // and not for a first custom domain.
    std::size_t domain = 0;
    bool operator==(const RemoveDomain&) const = default;
  };
  struct RenameDomain {
    std::size_t domain = 0;
    std::string name;
    bool operator==(const RenameDomain&) const = default;
  };
  // Leaves the format out, so a change that concerns both needs SetDomainFormat as well.
  struct SetDomainUsage {
    std::size_t domain = 0;
    model::DomainUsage usage{};
    bool operator==(const SetDomainUsage&) const = default;
  };
  struct SetDomainFormat {
    std::size_t domain = 0;
    model::CanvasFormat format{};
    bool operator==(const SetDomainFormat&) const = default;
  };
  struct SetDomainStochasticDithering {
    std::size_t domain = 0;
    bool enabled = false;
    bool operator==(const SetDomainStochasticDithering&) const = default;
  };
  // States the wanted flag, while ToggleDomainEditEnabled leaves it to be worked out from the
  // present one. A sender that shows a checkbox can use this one without a race between what it
  // shows and what results.
  struct SetDomainEditEnabled {
    std::size_t domain = 0;
    bool enabled = false;
    bool operator==(const SetDomainEditEnabled&) const = default;
  };
  struct ToggleDomainEditEnabled {
    std::size_t domain = 0;
    bool operator==(const ToggleDomainEditEnabled&) const = default;
  };
  // Names the one domain concerned; the others it affects are not listed and depend on the domains
  // present when it is applied.
  struct SoloDomainEditing {
    std::size_t domain = 0;
    bool operator==(const SoloDomainEditing&) const = default;
  };
  struct SetDisplayColorOverride {  // the same request again clears it
    // Empty is a request of its own and is not the same as domain 0, the layer mask. Because a
    // repeated request clears the override, sending a message twice by accident undoes it.
    std::optional<std::size_t> domain;
    bool operator==(const SetDisplayColorOverride&) const = default;
  };
  struct SwapDomainPaintColors {
    std::size_t domain = 0;
    bool operator==(const SwapDomainPaintColors&) const = default;
  };
  // Needs no domain index, unlike SwapDomainPaintColors, so it covers domains added after the
  // sender last looked.
  struct SwapAllDomainPaintColors {
    bool operator==(const SwapAllDomainPaintColors&) const = default;
  };

  // Reference images and 2D views
  struct ImportReferenceImage {
    PersistentFile file;
    bool operator==(const ImportReferenceImage&) const = default;
  };
  struct FocusReferenceImage {
    std::size_t reference = 0;
    bool operator==(const FocusReferenceImage&) const = default;
  };
  // Later images can move to other positions in the list, so a reference index held elsewhere may
  // name a different image afterwards.
  struct DeleteReferenceImage {
    std::size_t reference = 0;
    bool operator==(const DeleteReferenceImage&) const = default;
  };
  struct ToggleReferenceImageVisibility {
    std::size_t reference = 0;
    bool operator==(const ToggleReferenceImageVisibility&) const = default;
  };
  // This and the rotation and zoom resets name no panel, whereas FramePanelContent does. Offsets,
  // rotations and zooms are separate messages, so one can be reset while the others stay.
  struct ResetPanelViewOffsets {
    bool operator==(const ResetPanelViewOffsets&) const = default;
  };
  struct ResetPanelViewRotations {
    bool operator==(const ResetPanelViewRotations&) const = default;
  };
  struct ResetPanelViewZooms {
    bool operator==(const ResetPanelViewZooms&) const = default;
  };
  struct FramePanelContent {
    std::size_t panel = 0;
    bool operator==(const FramePanelContent&) const = default;
  };
  struct SelectSurfaceAtPixel {
    // Tells which viewport the coordinates belong to; x and y have no meaning without it.
    std::size_t panel = 0;
    // Floats, so positions between whole pixels can be given, and equality is exact: 10 and 10.01
    // are different requests.
    float x = 0;
    float y = 0;
    bool operator==(const SelectSurfaceAtPixel&) const = default;
  };

  // Export profile
  struct CreateExportTexture {
    std::string name;
    bool operator==(const CreateExportTexture&) const = default;
  };
  struct RemoveExportTexture {
    std::size_t texture = 0;
    bool operator==(const RemoveExportTexture&) const = default;
  };
  struct DuplicateExportTexture {
    std::size_t texture = 0;
    bool operator==(const DuplicateExportTexture&) const = default;
  };
  // Changes which entry is selected, while SetExportTextureActive sets a flag on an entry; the two
  // are independent messages.
  struct SelectExportTexture {
    std::size_t texture = 0;
    bool operator==(const SelectExportTexture&) const = default;
  };
  struct SetExportTextureName {  // the name format
    std::size_t texture = 0;
    // Holds a format rather than a finished file name, so it should not be used as a path as it
    // stands.
    std::string name;
    bool operator==(const SetExportTextureName&) const = default;
  };
  struct SetExportFileFormat {
    std::size_t texture = 0;
    model::ImageFormat format{};
    bool operator==(const SetExportFileFormat&) const = default;
  };
  struct SetExportTextureSet {
    std::size_t texture = 0;
    // An index into the texture set list, whereas the field before it points into the export
    // profile's textures. Both have the same type, so the order in brace initialisation matters.
    std::size_t texture_set = 0;
    bool operator==(const SetExportTextureSet&) const = default;
  };
  struct SetExportChannelPolicy {
    std::size_t texture = 0;
    model::ChannelPolicty policy{};
    bool operator==(const SetExportChannelPolicy&) const = default;
  };
  // Sets the rule without the layer it may refer to; the number travels in SetExportLayerIndex, so
  // a sender that needs both sends two messages.
  struct SetExportLayerPolicy {
    std::size_t texture = 0;
    model::LayerPolicy policy{};
    bool operator==(const SetExportLayerPolicy&) const = default;
  };
  struct SetExportLayerIndex {
    std::size_t texture = 0;
    std::size_t layer = 0;
    bool operator==(const SetExportLayerIndex&) const = default;
  };
  // Split like the layer policy: the size for an override comes separately in
  // SetExportResolutionOverride.
  struct SetExportResolutionPolicy {
    std::size_t texture = 0;
    model::ResultionPolicy policy{};
    bool operator==(const SetExportResolutionPolicy&) const = default;
  };
  struct SetExportResolutionOverride {
    std::size_t texture = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SetExportResolutionOverride&) const = default;
  };
  struct SetExportTextureActive {
    std::size_t texture = 0;
    bool active = false;
    bool operator==(const SetExportTextureActive&) const = default;
  };
  struct SetExportChannel {  // channel 0 to 3; no source unmaps it
    std::size_t texture = 0;
    // Not checked here, so the sender has to keep it within 0 to 3. SetExportChannel{0, 3,
    // std::nullopt} unmaps the last channel of export texture 0.
    std::size_t channel = 0;
    std::optional<model::ExportChannel> source;
    bool operator==(const SetExportChannel&) const = default;
  };
  struct ExportTexture {  // null path: none
    std::size_t texture = 0;
    SharedPath path;
    bool operator==(const ExportTexture& b) const {
      // The cheap index test comes first, so path texts are compared just for the same texture.
      // Two null paths count as equal, while a null path and a real one do not.
      return texture == b.texture && same_path(path, b.path);
    }
  };
  struct ExportAllTextures {  // null directory: none
    SharedPath directory;
    bool operator==(const ExportAllTextures& b) const {
      // As in the other path payloads, equal texts are enough and the holders may differ. Messages
      // that both have no directory are equal.
      return same_path(directory, b.directory);
    }
  };
  struct ClearExportProfile {
    bool operator==(const ClearExportProfile&) const = default;
  };
  // Carries no settings, so the result is built from what the receiver knows when the message is
  // applied.
  struct GenerateDefaultExportProfile {
    bool operator==(const GenerateDefaultExportProfile&) const = default;
  };
  // Sets one flag for the whole list; SetExportTextureActive does the same for a single entry.
  struct SetAllExportTexturesActive {
    bool active = false;
    bool operator==(const SetAllExportTexturesActive&) const = default;
  };

  // Scene import and new-document setup
  struct ImportScene {
    PersistentFile file;
    bool operator==(const ImportScene&) const = default;
  };
  // Same payload as ImportScene under another number, 140 against 139, so the receiver can treat a
  // file that was handed to the application differently from one chosen for import.
  struct ImportReceivedSceneFile {
    PersistentFile file;
    bool operator==(const ImportReceivedSceneFile&) const = default;
  };
  // This message and the two after it are different answers about a pending scene, and none
  // carries the scene or its file. They depend on the receiver still holding it, so they make
  // sense after an import has left one waiting.
  struct ConfirmPendingSceneImport {
    bool operator==(const ConfirmPendingSceneImport&) const = default;
  };
  struct CreateDocumentFromPendingScene {
    bool operator==(const CreateDocumentFromPendingScene&) const = default;
  };
  struct DiscardPendingSceneImport {
    bool operator==(const DiscardPendingSceneImport&) const = default;
  };
  // Carries the file for the new-document setup, while ClearSetupScene and SetupDocument carry
  // nothing and work on what the receiver has stored.
  struct LoadSetupScene {
    PersistentFile file;
    bool operator==(const LoadSetupScene&) const = default;
  };
  struct ClearSetupScene {
    bool operator==(const ClearSetupScene&) const = default;
  };
  struct SetupDocument {
    bool operator==(const SetupDocument&) const = default;
  };
  struct ResetDomainsToDefault {
    bool operator==(const ResetDomainsToDefault&) const = default;
  };

  using Variant = std::variant<
      ToolInput,                                // 0
      PanelTrackEvent,                          // 1
      PanelCameraInput,                         // 2
      PanelCameraCommand,                       // 3
      CameraInput,                              // 4
      StartInteractionModal,                    // 5
      StopInteractionModal,                     // 6
      StartInteractionModalCentered,            // 7
      AdjustInteractionModal,                   // 8
      CancelInteraction,                        // 9
      ToggleInspector,                          // 10
      SetSceneInspectorTab,                     // 11
      SetToolInspectorTab,                      // 12
      SetColorChartKind,                        // 13
      SetColorSlidersKind,                      // 14
      SetHexColorVisible,                       // 15
      SetTouchToPaint,                          // 16
      SelectTool,                               // 17
      ActivateToolPreset,                       // 18
      SelectToolByShortcut,                     // 19
      ReactivateTool,                           // 20
      ResetBrushRadius,                         // 21
      AdjustBrushRadius,                        // 22
      SetBrushRadius,                           // 23
      ResetBrushFlow,                           // 24
      SetPanelSplit,                            // 25
      SwapPanels,                               // 26
      ClosePanel,                               // 27
      SetPanelSplitDirection,                   // 28
      SetPanelContent,                          // 29
      SetPanelProjection,                       // 30
      SetAssetBrowserOpen,                      // 31
      AddAssetDirectory,                        // 32
      SelectAssetDirectory,                     // 33
      RenameAssetDirectory,                     // 34
      ReloadAssetDirectory,                     // 35
      RemoveAssetDirectory,                     // 36
      AssetManagerThumbnailsUpdated,            // 37
      SetAssetSearchQuery,                      // 38
      UseAsset,                                 // 39
      ClearToolAssetSlot,                       // 40
      ImportMeshSurface,                        // 41
      SelectSurface,                            // 42
      RemoveSurface,                            // 43
      RenameSurface,                            // 44
      ToggleSurfaceMute,                        // 45
      ToggleSurfaceSolo,                        // 46
      ShowAllSurfaces,                          // 47
      ClearSurfaceTextureSet,                   // 48
      ImportSurfaceNormalMap,                   // 49
      ClearSurfaceNormalMap,                    // 50
      SetSurfaceSymmetry,                       // 51
      SetSurfaceUvSymmetry,                     // 52
      ClearSymmetryTranslation,                 // 53
      CenterSymmetryOrigin,                     // 54
      TranslateSymmetryToSelection,             // 55
      ClearSymmetryRotation,                    // 56
      SetSymmetryRotation,                      // 57
      TranslateUvSymmetryToSelection,           // 58
      ClearUvSymmetryRotation,                  // 59
      ClearUvSymmetryTranslation,               // 60
      SetAllTriangleSelectionOnActiveSurface,   // 61
      SetAllTriangleSelection,                  // 62
      InvertTriangleSelection,                  // 63
      SetAllTriangleVisibility,                 // 64
      InvertTriangleVisibility,                 // 65
      HideSelectedTriangles,                    // 66
      ImportHdrEnvironment,                     // 67
      CreateTextureSet,                         // 68
      RemoveTextureSet,                         // 69
      RenameTextureSet,                         // 70
      AssignTextureSetToSurface,                // 71
      SetTextureSetReferenceResolution,         // 72
      SetTextureSetPadding,                     // 73
      SetTextureSetDisplayMode,                 // 74
      SetTextureSetUvAspectRatio,               // 75
      SetTextureSetInterpolationMode,           // 76
      ActivateLayer,                            // 77
      SetLayerVisibility,                       // 78
      RepositionLayer,                          // 79
      DeleteLayer,                              // 80
      DuplicateLayer,                           // 81
      RenameLayer,                              // 82
      AddLayer,                                 // 83
      SetLayerOpacity,                          // 84
      ResizeLayer,                              // 85
      SetLayerBlendMode,                        // 86
      SetLayerAlphaLock,                        // 87
      SetLayerDomainStorage,                    // 88
      SetLayerDomainConstantColor,              // 89
      FillLayer,                                // 90
      MergeLayerDown,                           // 91
      CollapseAllBelow,                         // 92
      AddLayerMask,                             // 93
      InvertLayerMask,                          // 94
      ClearLayerMask,                           // 95
      ImportImageToLayer,                       // 96
      ExportLayerImage,                         // 97
      ImportImageToActiveLayer,                 // 98
      AddDomain,                                // 99
      RemoveDomain,                             // 100
      RenameDomain,                             // 101
      SetDomainUsage,                           // 102
      SetDomainFormat,                          // 103
      SetDomainStochasticDithering,             // 104
      SetDomainEditEnabled,                     // 105
      ToggleDomainEditEnabled,                  // 106
      SoloDomainEditing,                        // 107
      SetDisplayColorOverride,                  // 108
      SwapDomainPaintColors,                    // 109
      SwapAllDomainPaintColors,                 // 110
      ImportReferenceImage,                     // 111
      FocusReferenceImage,                      // 112
      DeleteReferenceImage,                     // 113
      ToggleReferenceImageVisibility,           // 114
      ResetPanelViewOffsets,                    // 115
      ResetPanelViewRotations,                  // 116
      ResetPanelViewZooms,                      // 117
      FramePanelContent,                        // 118
      SelectSurfaceAtPixel,                     // 119
      CreateExportTexture,                      // 120
      RemoveExportTexture,                      // 121
      DuplicateExportTexture,                   // 122
      SelectExportTexture,                      // 123
      SetExportTextureName,                     // 124
      SetExportFileFormat,                      // 125
      SetExportTextureSet,                      // 126
      SetExportChannelPolicy,                   // 127
      SetExportLayerPolicy,                     // 128
      SetExportLayerIndex,                      // 129
      SetExportResolutionPolicy,                // 130
      SetExportResolutionOverride,              // 131
      SetExportTextureActive,                   // 132
      SetExportChannel,                         // 133
      ExportTexture,                            // 134
      ExportAllTextures,                        // 135
      ClearExportProfile,                       // 136
      GenerateDefaultExportProfile,             // 137
      SetAllExportTexturesActive,               // 138
      ImportScene,                              // 139
      ImportReceivedSceneFile,                  // 140
      ConfirmPendingSceneImport,                // 141
      CreateDocumentFromPendingScene,           // 142
      DiscardPendingSceneImport,                // 143
      LoadSetupScene,                           // 144
      ClearSetupScene,                          // 145
      SetupDocument,                            // 146
      ResetDomainsToDefault>;                   // 147

  // Filled by the private constructor from an alternative number and an untyped pointer:
  // AppMessage(SwapPanels{}) passes 26. The const_cast is needed to form that pointer and gives no
  // leave to change a const payload. The move flag is set just for non-const temporaries or moved
  // values, so named and const payloads are copied.
  Variant value;

  // Only a payload type itself converts, and the payload is built out of line: the
  // variant's own converting and in-place constructors weigh or recurse through every
  // alternative, which made each file using this header cost seconds and hundreds of
  // megabytes to compile.
  template <class V>
    requires(variant_index_of<std::remove_cvref_t<V>, Variant> < std::variant_size_v<Variant>)
  AppMessage(V&& payload)  // NOLINT: implicit
      : AppMessage(variant_index_of<std::remove_cvref_t<V>, Variant>,
                   const_cast<std::remove_cvref_t<V>*>(std::addressof(payload)),
                   !std::is_lvalue_reference_v<V> && !std::is_const_v<std::remove_reference_t<V>>) {}

  // Out of line for the same reason: the variant's copy, move, destruction and comparison
  // are compiled once, in app_message.cpp.
  AppMessage(const AppMessage& other);
  // Being noexcept lets standard containers move messages when they grow; without it a vector
  // would copy them, texts included.
  AppMessage(AppMessage&& other) noexcept;
  // Assignment can change which alternative is held, so a pointer obtained from get_if must not be
  // used afterwards.
  AppMessage& operator=(const AppMessage& other);
  AppMessage& operator=(AppMessage&& other) noexcept;
  // Declaring a destructor stops the compiler from supplying moves by itself, which is why copy
  // and move are all spelled out. As an override it also runs when the message is deleted through
  // its base class, so texts and shared holders are released.
  ~AppMessage() override;

  // The action's number.
  std::size_t index() const { return value.index(); }
  // The payload as V when this message is that variant, else null.
  template <class V>
  const V* get_if() const {
    // Points into this message, so it stays valid while the message lives and keeps the same
    // alternative. V must be one of the listed payload types; any other is a compile error, not a
    // null result.
    return std::get_if<V>(&value);
  }

  // A friend rather than a member, so both sides are treated alike and a bare payload can stand on
  // either side, converting to a message first.
  friend bool operator==(const AppMessage& a, const AppMessage& b);

 private:
  // Copies (or, when `move`, moves) the payload of the given alternative index.
  AppMessage(std::size_t index, void* payload, bool move);
};

inline constexpr std::size_t kAppMessageVariantCount = std::variant_size_v<AppMessage::Variant>;
// Numbers run from 0 to 147, which makes 148. A variant added or dropped by mistake stops the
// build here, but two swapped entries keep the count and go unnoticed, although their numbers
// change.
static_assert(kAppMessageVariantCount == 148);

// A document-level command: open, new, save, save version, save as, the answers of the
// document dialogs, and quit. The variant index is the command's kind (0 to 9); kinds 0,
// 4 and 6 carry a file, whose path copies share.
class ToolkitMessage : public MessageOf<ToolkitMessage> {
 public:
  // Kind 0, and one of three payloads that carry a file; file() gives access to it without asking
  // for the type.
  struct OpenDocument {
    PersistentFile file;
    bool operator==(const OpenDocument&) const = default;
  };
  struct NewDocument {
    bool operator==(const NewDocument&) const = default;
  };
  // Has no file, so the destination has to come from the receiver's own knowledge of the document.
  // SaveDocumentAs is the form that names one.
  struct SaveDocument {
    bool operator==(const SaveDocument&) const = default;
  };
  struct SaveDocumentVersion {
    bool operator==(const SaveDocumentVersion&) const = default;
  };
  struct SaveDocumentAs {
    PersistentFile file;
    bool operator==(const SaveDocumentAs&) const = default;
  };
  struct ConfirmSave {
    bool operator==(const ConfirmSave&) const = default;
  };
  // Repeats the file of the request, so the answer can be acted on without the receiver
  // remembering which path the dialog was about.
  struct ConfirmSaveAs {
    PersistentFile file;
    bool operator==(const ConfirmSaveAs&) const = default;
  };
  // One answer serves two questions, so the receiver must know which dialog was open to decide
  // what proceeding means.
  struct ConfirmProceed {  // "don't save" and "overwrite"
    bool operator==(const ConfirmProceed&) const = default;
  };
  struct ConfirmCancel {
    bool operator==(const ConfirmCancel&) const = default;
  };
  struct QuitRequested {
    bool operator==(const QuitRequested&) const = default;
  };

  using Variant = std::variant<OpenDocument, NewDocument, SaveDocument, SaveDocumentVersion,
                               SaveDocumentAs, ConfirmSave, ConfirmSaveAs, ConfirmProceed,
                               ConfirmCancel, QuitRequested>;

  // Set through the variant's own converting constructor; with ten alternatives there is no
  // separate index lookup as in AppMessage.
  Variant value;

  // Accepts whatever the variant itself can be built from, a whole Variant included. The
  // constraint also keeps this template from taking over when a non-const ToolkitMessage is
  // copied, since the variant cannot be built from the message.
  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  ToolkitMessage(V&& payload) : value(std::forward<V>(payload)) {}  // NOLINT: implicit

  // Follows the order of the alternatives: OpenDocument is 0, SaveDocumentAs 4, ConfirmSaveAs 6
  // and QuitRequested 9. Inserting one in the middle shifts the kinds after it.
  std::size_t kind() const { return value.index(); }
  // The file of kinds 0, 4 and 6; null for the others.
  const PersistentFile* file() const;

  friend bool operator==(const ToolkitMessage& a, const ToolkitMessage& b) {
    // Compares the kind first and then the payload, so two commands without fields are equal as
    // soon as their kinds agree.
    return a.value == b.value;
  }
};

// Makes its receiver rebuild; carries nothing. The notification list sends it to its own
// node inside a NodeMessage when the notifications it shows have changed.
struct RefreshMessage : MessageOf<RefreshMessage> {};

}  // namespace orvel
