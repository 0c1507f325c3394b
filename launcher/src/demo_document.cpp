/*
 * Builds a ready-made document by running a fixed script of messages through the editor's ordinary
 * action handler. send_demo_messages only produces the messages; build_demo_document gives it a
 * callback that applies each one at once, so later messages can name by index what earlier ones
 * added. After the script come the cameras, the brush preview and the notices. The history is
 * emptied and the saved bytes are taken last, so that they cover all the steps before them.
 */
#include "launcher/demo_document.h"

#include "core/document/document_controller.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/notification_log.h"
#include "core/state/viewport/camera_framing.h"

namespace orvel {

namespace {

using A = AppMessage;

constexpr model::Vec3f kDemoCameraPosition{2.0f, 1.0f, 0.5f};
// The camera position negated and divided by its length: sqrt(4 + 1 + 0.25) is about 2.2913, and
// -2 / 2.2913 gives -0.87287. The camera thus looks straight at the origin that place_cameras
// sets; a new position needs a new direction.
constexpr model::Vec3f kDemoCameraForward{-0.8728715f, -0.4364358f, -0.2182179f};

void place_cameras(EditorState& editor) {
  auto& panels = editor.model.layout.panels;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    model::Panel& panel = panels[i];
    panel.camera_3d.camera.position = kDemoCameraPosition;
    panel.camera_3d.camera.forward = kDemoCameraForward;
    panel.camera_3d.origin = {0.0f, 0.0f, 0.0f};
  }
  // The viewport keeps these cameras instead of framing the scene.
  keep_saved_panel_views(editor);
}

// Without waiting: a busy or poisoned centre keeps its notices.
void move_notices_to_past(EditorState& editor) {
  if (!editor.notifications) return;
  append_to_notification_log(editor.notification_log, editor.notifications->clear());
}

}  // namespace

void send_demo_messages(const BuiltinFileLookup& lookup, const std::function<void(AppMessage)>& send) {
  const auto with_file = [&](const char* name, auto make) {
    // A file the lookup does not find drops only its own message; the rest of the script still
    // runs with the same fixed indexes.
    if (std::optional<PersistentFile> file = lookup(name)) send(make(std::move(*file)));
  };
  const std::string name(kDemoModelName);
  with_file("demo/mesh.glb", [](PersistentFile f) { return A(A::ImportMeshSurface{std::move(f)}); });
  send(A::RenameSurface{0, name});
  with_file("demo/normal_map.jpg", [](PersistentFile f) { return A(A::ImportSurfaceNormalMap{0, std::move(f)}); });
  send(A::AddDomain{"Color", model::DomainUsage::Color, model::CanvasFormat::ByteColor});
  send(A::SetDomainEditEnabled{1, true});
  send(A::CreateTextureSet{name + " Textures"});
  send(A::SetTextureSetPadding{0, 2});
  send(A::SetTextureSetReferenceResolution{0, 4096, 4096});
  send(A::AssignTextureSetToSurface{0, 0});
  send(A::AddLayer{0, 1});
  send(A::RenameLayer{0, 0, "Base"});
  send(A::FillLayer{0, 0, 1, model::Color{0.5f, 0.5f, 0.5f, 1.0f}});
  send(A::SetLayerDomainStorage{0, 0, 0, DomainStorageKind::Disabled});
  // The script calls the first layer {0, 0} and this one {0, 1}, so the two AddLayer messages
  // cannot trade places without renumbering what follows them.
  send(A::AddLayer{0, 0});
  send(A::RenameLayer{0, 1, "Color"});
  send(A::ResizeLayer{0, 1, 4096, 4096});
  with_file("demo/color.webp", [](PersistentFile f) { return A(A::ImportImageToLayer{0, 1, 1, std::move(f)}); });
  send(A::ActivateLayer{0, 1});
  with_file("builtin/HDRI/machine_shop_01_1k.exr",
            [](PersistentFile f) { return A(A::ImportHdrEnvironment{std::move(f)}); });
}

void build_demo_document(EditorState& editor, const BuiltinFileLookup& lookup, const EditorFrameServices& services,
                         const std::function<void()>& between) {
  send_demo_messages(lookup, [&](AppMessage message) { apply_editor_action(editor, std::move(message), nullptr, services); });
  place_cameras(editor);
  if (services.update_brush_preview) services.update_brush_preview(editor);
  move_notices_to_past(editor);
  if (between) between();
  // The demo starts with nothing to undo and nothing to save.
  editor.history = DocumentHistory{};
  editor.document_controller->saved_fields = saved_field_bytes(editor.model);
}

}  // namespace orvel
