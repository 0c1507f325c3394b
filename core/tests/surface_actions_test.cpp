// Surface, symmetry, triangle and scene import actions through the dispatcher.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "application/translation.h"
#include "core/document/new_document.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/surface_actions.h"
#include "dedadida/image_write.h"
#include "editor_test_support.h"
#include "test_dir.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::Vec2f;
using model::Vec3f;

// A surface of unshared corners: one triangle per three positions.
model::MeshSurface mesh_surface(std::string name, std::vector<Vec3f> corners, std::vector<std::uint32_t> indices = {},
                                std::vector<Vec2f> uvs = {}) {
  model::MeshSurface s;
  s.name = std::move(name);
  // Without indices, each position becomes its own corner in order, so six positions give indices
  // 0 to 5 and two triangles that share nothing.
  if (indices.empty()) {
    for (std::uint32_t i = 0; i < corners.size(); ++i) indices.push_back(i);
  }
  // Texture coordinates are counted per corner, not per position, so the default is sized from the
  // indices and must come after they are filled in. Four positions used by nine indices need nine
  // entries.
  if (uvs.empty()) uvs.assign(indices.size(), Vec2f{0, 0});
  // The first number of a state is the selected mark and the second the visible mark, so every
  // triangle starts selected and shown. The count is taken here because the move into the mesh
  // below empties the index vector.
  s.source_triangle_states.assign(indices.size() / 3, model::TriangleState{1, 1});
  s.source_mesh.positions = model::SharedArray<Vec3f>(std::move(corners));
  s.source_mesh.indices = model::SharedArray<std::uint32_t>(std::move(indices));
  s.source_mesh.uvs = model::SharedArray<Vec2f>(std::move(uvs));
  return s;
}

// Lays right triangles side by side along x: triangle t has its corners at (t,0,0), (t+1,0,0) and
// (t,1,0). No indices are passed, so a count of 2 gives six positions, and neighbours that touch
// still share no corner.
model::MeshSurface triangles(std::string name, std::size_t count) {
  std::vector<Vec3f> corners;
  for (std::size_t t = 0; t < count; ++t) {
    const float x = static_cast<float>(t);
    corners.insert(corners.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
  }
  return mesh_surface(std::move(name), std::move(corners));
}

// The editor posts its messages to the same center the test reads through take and kinds. The
// center has to be declared before the editor, because members are initialized in that order and
// the editor's initializer uses it.
struct Fixture {
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  EditorState editor{"orv", center};
  testing::TestDir dir;

  Fixture& with_surfaces(std::size_t count, std::optional<model::Index> active) {
    for (std::size_t i = 0; i < count; ++i) {
      // Surfaces go straight into the model and not through the dispatcher, so the setup leaves no
      // history step and tests can count entries from 0. Each surface has two triangles and is
      // named by its position in the call: s0, s1 and so on.
      editor.model.surfaces.surfaces.push_back(triangles("s" + std::to_string(i), 2));
    }
    editor.model.surfaces.active_surface_idx = active;
    // The surfaces were added behind the editor's back, so the runtime list has to be rebuilt
    // before an action or a test indexes it.
    reset_document_runtime(editor);
    return *this;
  }
  // The reference points into the surface vector. It holds only until a surface is added or
  // removed, so take it again after such an action.
  model::MeshSurface& surface(std::size_t i) { return editor.model.surfaces.surfaces[i]; }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& s : editor.model.surfaces.surfaces) out.push_back(s.name);
    return out;
  }
  template <class V>
  void send(V v) {
    // Every test action passes through here, so it takes the same dispatcher path, including
    // history and notifications, as any other message.
    apply_editor_action(editor, AppMessage(std::move(v)), nullptr, {});
  }
  std::size_t entries() const { return editor.history.undo.size(); }
  // The newest message, or "" when none; the list is emptied so that a repeated text shows.
  std::string take() {
    // The loop dismisses entries of the live list, so it walks a copy taken beforehand. Older
    // messages are dropped along with the newest; a test that needs several must read the snapshot
    // itself first.
    auto all = center->snapshot();
    for (auto& e : all) center->dismiss(e.id);
    return all.empty() ? std::string() : all.back().notification.message;
  }
  // Reads the kinds without dismissing anything, so it has to be called before take, which empties
  // the list.
  std::vector<NotificationKind> kinds() {
    std::vector<NotificationKind> out;
    for (auto& e : center->snapshot()) out.push_back(e.notification.kind);
    return out;
  }
  // Only builds the path, so the result may name a file that does not exist; write is the one that
  // puts bytes on disk first. Calling this after write with the same name reaches the written
  // file.
  PersistentFile file(const std::string& name) { return PersistentFile::file_system(dir / name); }
  PersistentFile write(const std::string& name, std::string_view bytes) {
    return PersistentFile::file_system(dir.write(name, bytes));
  }
};

// Every corner has a texture coordinate, so an import of this text ends with its plain success
// message and not with the one about a mesh that cannot be painted.
constexpr std::string_view kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

// The first two values after the text feed with_surfaces. The action and the check are separate so
// that each row starts from a newly built document.
struct SurfaceCase {
  std::string what;
  std::size_t surfaces;
  std::optional<model::Index> active;
  std::function<void(Fixture&)> act;
  std::function<void(Fixture&)> check;
};

TEST(SurfaceActions, Table) {
  using V = std::vector<std::string>;
  const std::vector<SurfaceCase> cases = {
      {"removing before the active one moves it down", 3, 2, [](Fixture& f) { f.send(M::RemoveSurface{0}); },
       [](Fixture& f) {
         EXPECT_EQ(f.names(), (V{"s1", "s2"}));
         // The active surface is still s2: its index drops from 2 to 1 because s0 in front of it
         // is gone.
         EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 1u);
         // The runtime list is indexed in step with the surfaces, so it has to shrink with them.
         EXPECT_EQ(f.editor.surface_runtimes.size(), 2u);
         EXPECT_EQ(f.take(), "Surface removed");
         EXPECT_EQ(f.entries(), 1u);
       }},
      {"removing the active one above 0 activates the one before", 3, 2,
       [](Fixture& f) { f.send(M::RemoveSurface{2}); },
       [](Fixture& f) { EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 1u); }},
      {"removing the active one at 0 keeps 0 while others remain", 3, 0,
       [](Fixture& f) { f.send(M::RemoveSurface{0}); },
       [](Fixture& f) { EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 0u); }},
      {"removing after the active one keeps it", 3, 0, [](Fixture& f) { f.send(M::RemoveSurface{1}); },
       [](Fixture& f) {
         EXPECT_EQ(f.names(), (V{"s0", "s2"}));
         // Only surfaces behind the active one shift here, so index 0 still means s0.
         EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 0u);
       }},
      {"removing the only surface leaves none active", 1, 0, [](Fixture& f) { f.send(M::RemoveSurface{0}); },
       [](Fixture& f) {
         EXPECT_TRUE(f.names().empty());
         // With no surface left there is no valid index, so the active one becomes empty and does
         // not stay at 0.
         EXPECT_FALSE(f.editor.model.surfaces.active_surface_idx);
       }},
      {"removing a missing surface records nothing", 1, 0, [](Fixture& f) { f.send(M::RemoveSurface{1}); },
       [](Fixture& f) {
         // Index 1 is one past the end of a one-surface list, the smallest index that must be
         // refused.
         EXPECT_EQ(f.names().size(), 1u);
         EXPECT_EQ(f.entries(), 0u);
         // The kind is checked before take, which would dismiss the message.
         EXPECT_EQ(f.kinds(), std::vector<NotificationKind>{NotificationKind::Error});
         EXPECT_EQ(f.take(), "Surface not found");
       }},
      {"renaming to the empty text is accepted", 2, 0, [](Fixture& f) { f.send(M::RenameSurface{1, ""}); },
       [](Fixture& f) {
         // Index 1 is renamed and s0 stays. The empty name is stored as given and still counts as
         // a step.
         EXPECT_EQ(f.names(), (V{"s0", ""}));
         EXPECT_EQ(f.take(), "Surface renamed to ''");
         EXPECT_EQ(f.entries(), 1u);
       }},
      {"renaming a missing surface", 2, 0, [](Fixture& f) { f.send(M::RenameSurface{2, "x"}); },
       [](Fixture& f) {
         EXPECT_EQ(f.take(), "Surface not found");
         EXPECT_EQ(f.entries(), 0u);
       }},
      {"solo makes the surface active, un-solo does not", 3, 0,
       [](Fixture& f) {
         // The first toggle turns solo on for s2 and moves the active index from 0 to 2, which is
         // checked here because the later steps change it again.
         f.send(M::ToggleSurfaceSolo{2});
         EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 2u);
         EXPECT_EQ(f.take(), "Surface solo toggled");
         f.send(M::RemoveSurface{0});
         f.take();  // active 2 -> 1, the soloed one
         // The active index is moved off the soloed surface by hand. Otherwise it would already be
         // 1, and the check could not tell whether turning solo off had activated the surface.
         f.editor.model.surfaces.active_surface_idx = 0;
         f.send(M::ToggleSurfaceSolo{1});
       },
       [](Fixture& f) {
         EXPECT_FALSE(f.surface(1).visibility_solo);
         EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 0u);
         EXPECT_EQ(f.take(), "Surface solo toggled");
       }},
      {"mute toggles", 1, 0, [](Fixture& f) { f.send(M::ToggleSurfaceMute{0}); },
       [](Fixture& f) {
         EXPECT_TRUE(f.surface(0).visibility_mute);
         EXPECT_EQ(f.take(), "Surface visibility toggled");
       }},
      {"show all clears mute and solo", 2, 0,
       [](Fixture& f) {
         // The flags and the runtime's visible mark are set directly, as if the surfaces had been
         // hidden earlier. This adds no step, so the single entry in the check belongs to the
         // show-all action.
         f.surface(0).visibility_mute = true;
         f.surface(1).visibility_solo = true;
         f.editor.surface_runtimes[0].visible = false;
         f.send(M::ShowAllSurfaces{});
       },
       [](Fixture& f) {
         EXPECT_FALSE(f.surface(0).visibility_mute);
         EXPECT_FALSE(f.surface(1).visibility_solo);
         // The runtime keeps its own visible mark, so clearing the model's flags is not enough;
         // the action has to bring the runtime up to date as well.
         EXPECT_TRUE(f.editor.surface_runtimes[0].visible);
         EXPECT_EQ(f.entries(), 1u);
         // A successful show-all is silent, unlike the mute and solo toggles.
         EXPECT_EQ(f.take(), "");
       }},
      {"show all with nothing hidden files no step", 2, 0, [](Fixture& f) { f.send(M::ShowAllSurfaces{}); },
       [](Fixture& f) { EXPECT_EQ(f.entries(), 0u); }},
      {"clearing the texture set", 1, 0,
       [](Fixture& f) {
         // The index is planted directly, so that the action has something to clear.
         f.surface(0).texture_set_idx = 0;
         f.send(M::ClearSurfaceTextureSet{0});
       },
       [](Fixture& f) {
         EXPECT_FALSE(f.surface(0).texture_set_idx);
         EXPECT_EQ(f.take(), "Texture set cleared from surface");
       }},
      {"clearing the normal map of a missing surface shows nothing", 1, 0,
       [](Fixture& f) { f.send(M::ClearSurfaceNormalMap{1}); },
       [](Fixture& f) {
         // A missing surface is passed over in silence here, whereas clearing the texture set of a
         // missing surface reports that it was not found.
         EXPECT_EQ(f.take(), "");
         EXPECT_EQ(f.entries(), 0u);
       }},
  };
  for (const SurfaceCase& c : cases) {
    // The table shares one test body, so the trace puts the row's text into any failure message.
    SCOPED_TRACE(c.what);
    // A new fixture for each row keeps history, notifications and surfaces of one case out of the
    // next.
    Fixture f;
    f.with_surfaces(c.surfaces, c.active);
    c.act(f);
    c.check(f);
  }
}

TEST(SurfaceActions, RemovalIsUndoneAndSetsThePanelsBlitFlags) {
  Fixture f;
  f.with_surfaces(2, 1);
  // Stops the test if there is no view, since the lines below index the first one.
  ASSERT_FALSE(f.editor.panel_view_states.empty());
  // Both flags are lowered first, so that finding them raised afterwards can only be the work of
  // the removal.
  f.editor.panel_view_states[0].dirty->tool_blit_pending = false;
  f.editor.panel_view_states[0].dirty->display_blit_pending = false;
  f.send(M::RemoveSurface{1});
  EXPECT_TRUE(f.editor.panel_view_states[0].dirty->tool_blit_pending);
  EXPECT_TRUE(f.editor.panel_view_states[0].dirty->display_blit_pending);
  // The return value is the number of steps undone, so 1 confirms that the removal was a single
  // step.
  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"s0", "s1"}));
  // The undo restores the active index as well as the surface: removing the active s1 had moved it
  // to 0.
  EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 1u);
  EXPECT_EQ(f.editor.surface_runtimes.size(), 2u);
}

// Views key a surface's card by its identity: kept while the surface keeps its name,
// wherever it moves, and new whenever its name changes (undo included).
TEST(SurfaceActions, IdentityFollowsTheRecordAndRenewsWithItsName) {
  Fixture f;
  f.with_surfaces(3, 0);
  // Reads the identity of whatever surface stands at that index now, so the same index can give
  // another surface's identity after a removal.
  auto id = [&](std::size_t i) { return f.surface(i).identity.value(); };
  const model::CardId first = id(0), second = id(1), third = id(2);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);

  f.send(M::RemoveSurface{0});
  // s1 and s2 moved down one place and took their identities with them; the identity belongs to
  // the record, not to the index.
  EXPECT_EQ(id(0), second);
  EXPECT_EQ(id(1), third);

  f.send(M::RenameSurface{0, "Body"});
  const model::CardId renamed = id(0);
  EXPECT_NE(renamed, second);
  EXPECT_EQ(id(1), third);

  EXPECT_EQ(undo_history(f.editor, 1), 1u);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"s1", "s2"}));
  // The undo brings back the name s1 but not its old identity. The surface has now had three: the
  // first one, one for Body and a new one for the restored name.
  EXPECT_NE(id(0), renamed);
  EXPECT_NE(id(0), second);
  EXPECT_EQ(id(1), third) << "an unchanged name keeps its identity through an undo";

  // Documents compare without identities.
  model::MeshSurface copy = f.surface(0);
  // A renewed identity makes the two records differ in that one field, so equality below shows
  // that the comparison leaves it out.
  copy.identity.renew();
  EXPECT_EQ(copy, f.surface(0));
}

TEST(SurfaceActions, MissingSurfaceTextsInEveryLocale) {
  // Index 3 is missing in every round. The texture set action answers with the same English text
  // in each locale, while the mute action looks its text up in the current one.
  for (const char* locale : {"en", "ja", "zh"}) {
    SCOPED_TRACE(locale);
    set_current_locale(locale);
    Fixture f;
    f.with_surfaces(1, 0);
    f.send(M::ClearSurfaceTextureSet{3});
    EXPECT_EQ(f.take(), "Surface not found");
    f.send(M::ToggleSurfaceMute{3});
    EXPECT_EQ(f.take(), core_text_or_key("notification.surface.not_found"));
  }
  set_current_locale("en");
  Fixture f;
  f.with_surfaces(1, 0);
  // The locale changes after the editor was built, so the text must be looked up when the message
  // is sent. Comparing with the English words also shows that Japanese has a text of its own.
  set_current_locale("ja");
  f.send(M::ToggleSurfaceMute{3});
  EXPECT_NE(f.take(), "Surface not found");
  // The locale is shared by the whole process. Leaving it on Japanese would break later tests that
  // compare English messages.
  set_current_locale("en");
}

TEST(SurfaceActions, NormalMapImportTruncatesClampsAndIsUndone) {
  Fixture f;
  f.with_surfaces(2, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Three pixels in one row, chosen for the edges of the conversion to bytes: just under 1, above
  // 1, below 0, a half, and not-a-number.
  LoadedImage image{"n", {{0.999f, 1.5f, -0.5f, 1.0f}, {0.5f, 0.0f, 1.0f, 0.0f}, {nan, 0.2f, 1.0f, 1.0f}}, 3, 1};
  const PersistentFile file = f.file("normal.exr");
  ASSERT_TRUE(write_image_file(image, file, ImageFormat::Exr, true).ok());

  f.send(M::ImportSurfaceNormalMap{1, file});
  ASSERT_TRUE(f.surface(1).normal_map);
  const auto& map = *f.surface(1).normal_map;
  EXPECT_EQ(map.resolution, (model::UVec2{3, 1}));
  ASSERT_EQ(map.pixels.size(), 3u);
  // Values are clamped to 0 to 1, multiplied by 255 and cut, not rounded: 0.999 gives 254.7 and so
  // 254, 1.5 gives 255, and -0.5 gives 0.
  EXPECT_EQ(map.pixels[0], (model::Rgb8{254, 255, 0}));
  // A half gives 127.5 and is cut to 127. The fourth component is 0 in this pixel and has no
  // effect, since the map stores three channels.
  EXPECT_EQ(map.pixels[1], (model::Rgb8{127, 0, 255}));
  // Not-a-number becomes 0, and 0.2 gives 51.
  EXPECT_EQ(map.pixels[2], (model::Rgb8{0, 51, 255}));
  EXPECT_EQ(f.take(), "Normal map imported");
  EXPECT_EQ(f.entries(), 1u);

  f.send(M::ClearSurfaceNormalMap{1});
  EXPECT_FALSE(f.surface(1).normal_map);
  EXPECT_EQ(f.take(), "Normal map cleared");
  // Two steps are undone, the clearing and then the import, which leads back to a surface that
  // never had a map.
  EXPECT_EQ(undo_history(f.editor, 2), 2u);
  EXPECT_FALSE(f.surface(1).normal_map);

  // A valid image for a missing surface: nothing changes, nothing is shown.
  f.send(M::ImportSurfaceNormalMap{7, file});
  EXPECT_EQ(f.take(), "");
  // Both undone steps are still there to redo, so the refused import pushed nothing on the
  // history.
  EXPECT_EQ(f.editor.history.redo.size(), 2u);
}

TEST(SurfaceActions, HdrEnvironmentReplacesTheEnvironmentUnlessTooSmall) {
  Fixture f;
  const std::vector<Vec4> pixels(8 * 4, Vec4{2.0f, 1.0f, 0.5f, 1.0f});
  const PersistentFile good = f.file("sky.exr");
  ASSERT_TRUE(write_image_file(LoadedImage{"sky", pixels, 8, 4}, good, ImageFormat::Exr, false).ok());
  f.send(M::ImportHdrEnvironment{good});
  // An image of 8 by 4 gives cube faces of one texel a side, the smallest face possible.
  EXPECT_EQ(f.editor.environment.face_size, 1u);
  // Six faces of one texel with four components each make 24 floats.
  ASSERT_EQ(f.editor.environment.texels.size(), 24u);
  // The value 2 survives, so light above 1 is not clamped as it is for a normal map.
  EXPECT_EQ(f.editor.environment.texels[0], 2.0f);
  EXPECT_FALSE(f.editor.environment.ibl_processed);

  // Under 4 pixels on a side: no face texel; the environment stays, with one line.
  const PersistentFile tiny = f.file("tiny.exr");
  // The height of 3 alone is below the limit; the width of 8 would be enough. The shorter side
  // decides.
  ASSERT_TRUE(write_image_file(LoadedImage{"tiny", std::vector<Vec4>(3 * 8), 8, 3}, tiny, ImageFormat::Exr, false).ok());
  ::testing::internal::CaptureStderr();
  f.send(M::ImportHdrEnvironment{tiny});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Environment image 8x3 is too small for a cube face; the current environment stays\n");
  EXPECT_EQ(f.editor.environment.face_size, 1u);
  // This also covers the successful import above: replacing the environment is not a step that can
  // be undone.
  EXPECT_EQ(f.entries(), 0u);
}

TEST(SurfaceActions, LoadAndImportErrorsNameTheFile) {
  Fixture f;
  f.with_surfaces(1, 0);
  const PersistentFile bad = f.write("bad.png", "not an image");
  f.send(M::ImportSurfaceNormalMap{0, bad});
  EXPECT_EQ(f.take(), "Failed to import normal map from bad.png: FormatCorrupt");
  f.send(M::ImportHdrEnvironment{bad});
  EXPECT_EQ(f.take(), "Failed to import HDR image from bad.png: FormatCorrupt");
  f.send(M::ImportHdrEnvironment{f.file("missing.hdr")});
  EXPECT_EQ(f.take(), "Failed to import HDR image from missing.hdr: FormatCorrupt");

  // A path ending in two dots has no file name and no extension, so the message has nothing after
  // "from" and reports an unsupported kind of file.
  f.send(M::ImportMeshSurface{PersistentFile::file_system(f.dir.path() / "sub" / "..")});
  EXPECT_EQ(f.take(), "Failed to import mesh surface from : this kind of file cannot be imported; Orvel reads "
                     ".obj, .glb, .gltf, .fbx, .vrm, .stl");
  // The trailing slash must not hide the name: the file is still called chair.obj, its kind is
  // accepted, and the failure is that it is not there.
  f.send(M::ImportMeshSurface{PersistentFile::file_system(f.dir.path().string() + "/chair.obj/")});
  EXPECT_EQ(f.take(), "Failed to import mesh surface from chair.obj: the file was not found: it may have been moved "
                     "or renamed");
  // A comment alone is valid OBJ text, so reading succeeds and the import fails later, on the lack
  // of any mesh.
  f.send(M::ImportMeshSurface{f.write("empty.obj", "# nothing\n")});
  EXPECT_EQ(f.take(), "Failed to import mesh surface from empty.obj: no meshes found in file");
  // After all the failures the document still has its one surface, without a normal map and
  // without a history step.
  EXPECT_EQ(f.names().size(), 1u);
  EXPECT_FALSE(f.surface(0).normal_map);
  EXPECT_EQ(f.entries(), 0u);
}

TEST(SurfaceActions, MeshImportAddsASurfaceAsOneStep) {
  Fixture f;
  f.with_surfaces(0, std::nullopt);
  f.send(M::AddDomain{"Rough", model::DomainUsage::Roughness, model::CanvasFormat::ByteChannel});
  // The step of an unrelated action is remembered by its serial, so the check below can tell that
  // the import added a step behind it and did not replace it.
  const auto serial = f.editor.history.undo.back()->serial();
  f.send(M::ImportMeshSurface{f.write("tri.obj", kTriangleObj)});
  EXPECT_EQ(f.take(), "Mesh surface tri.obj imported.");
  // The text has no object or group line, so the surface gets an empty name and not the file's.
  ASSERT_EQ(f.names(), (std::vector<std::string>{""}));
  // Nothing was active before, so the first imported surface becomes active.
  EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 0u);
  EXPECT_EQ(f.surface(0).source_triangle_states, (std::vector<model::TriangleState>{{1, 1}}));
  EXPECT_EQ(f.editor.surface_runtimes.size(), 1u);
  // One more step, and the step before it stays.
  ASSERT_EQ(f.entries(), 2u);
  EXPECT_EQ(f.editor.history.undo.front()->serial(), serial);
  EXPECT_EQ(f.editor.history.undo.back()->label(), core_text_or_key("history.import.mesh_surface"));

  // The file written above is read again through its path. A surface is already active this time,
  // so the import leaves the active index alone.
  f.send(M::ImportMeshSurface{f.file("tri.obj")});
  EXPECT_EQ(f.names().size(), 2u);
  EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 0u);  // kept
}

// ---- triangles -------------------------------------------------------------------------

TEST(TriangleActions, CountsMarksAndEntries) {
  Fixture f;
  f.editor.model.surfaces.surfaces.push_back(triangles("t", 10));
  reset_document_runtime(f.editor);
  auto& states = f.surface(0).source_triangle_states;
  // The states become unselected, selected, unselected, selected, all hidden. Triangles 4 to 9
  // stay selected and visible, so the starting selection reads 0101111111.
  for (std::size_t t = 0; t < 4; ++t) states[t] = {static_cast<std::uint8_t>(t % 2), 0};  // hidden: 0,1,0,1
  auto selected = [&] {
    std::string out;
    for (auto& s : f.surface(0).source_triangle_states) out += s.selected ? '1' : '0';
    return out;
  };
  // The reference stays good through the test because no action here adds or removes a surface.
  auto& runtime = f.editor.surface_runtimes[0];

  runtime.gpu_dirty = false;
  f.send(M::SetAllTriangleSelection{0, 1});
  // The message counts all ten triangles, although only the six visible ones can take the new
  // mark.
  EXPECT_EQ(f.take(), "10 triangles selected");
  EXPECT_EQ(selected(), "0101111111");  // hidden ones keep theirs
  EXPECT_TRUE(runtime.gpu_dirty);

  f.send(M::InvertTriangleSelection{0});
  EXPECT_EQ(f.take(), "Triangle selection inverted (10 triangles)");
  // Only the visible triangles 4 to 9 are inverted, from 1 to 0; the first four are hidden and
  // keep 0101.
  EXPECT_EQ(selected(), "0101000000");

  f.send(M::SetAllTriangleSelectionOnActiveSurface{0});  // no active surface
  // Without an active surface the action does nothing, so the count is still the two steps from
  // before.
  EXPECT_EQ(f.entries(), 2u);
  f.editor.model.surfaces.active_surface_idx = 0;
  f.send(M::SetAllTriangleSelectionOnActiveSurface{0});
  EXPECT_EQ(f.take(), "10 triangles deselected");
  // The visible triangles were already unselected, yet the action is recorded as a step.
  EXPECT_EQ(f.entries(), 3u);

  f.send(M::SetAllTriangleVisibility{0, 1});
  EXPECT_EQ(f.take(), "10 triangles shown");
  EXPECT_EQ(selected(), "0101000000");  // the old selection shows again
  f.send(M::InvertTriangleVisibility{0});
  EXPECT_EQ(f.take(), "Triangle visibility inverted (10 triangles)");
  // The inversion has just hidden everything, so this hides triangles that are hidden already, and
  // still counts ten and files a step.
  f.send(M::SetAllTriangleVisibility{0, 0});
  EXPECT_EQ(f.take(), "10 triangles hidden");

  runtime.expanded_dirty = false;
  f.send(M::HideSelectedTriangles{0});
  // Only triangles 1 and 3 are selected, so 10 - 2 = 8 are to be hidden.
  EXPECT_EQ(f.take(), "8 unselected triangles hidden");
  EXPECT_TRUE(runtime.expanded_dirty);
  f.send(M::HideSelectedTriangles{0});
  EXPECT_EQ(f.take(), "8 unselected triangles hidden");  // already hidden ones count again
  EXPECT_EQ(f.entries(), 8u);

  // Selecting all ten directly leaves the next action nothing to hide. The edit itself is not a
  // step.
  for (auto& s : f.surface(0).source_triangle_states) s.selected = 1;
  f.send(M::HideSelectedTriangles{0});
  EXPECT_EQ(f.take(), "No unselected triangles to hide");
  // On an existing surface a step is filed even when nothing was hidden; on the missing surface
  // below the message is the same but the count stays at 9.
  EXPECT_EQ(f.entries(), 9u);

  f.send(M::HideSelectedTriangles{4});
  EXPECT_EQ(f.take(), "No unselected triangles to hide");
  f.send(M::InvertTriangleVisibility{4});
  EXPECT_EQ(f.take(), "");
  EXPECT_EQ(f.entries(), 9u);

  EXPECT_EQ(undo_history(f.editor, 9), 9u);
  // Undoing all nine steps gives back the starting marks, in spite of the direct edit in between:
  // hidden triangles 0 to 3 with 0101, the rest selected and visible.
  EXPECT_EQ(selected(), "0101111111");
  EXPECT_EQ(f.surface(0).source_triangle_states[0].visible, 0);
  EXPECT_EQ(f.surface(0).source_triangle_states[9].visible, 1);
}

// ---- symmetry --------------------------------------------------------------------------

// A frame rotated 90 degrees about z with origin (1, 2, 3).
constexpr model::Mat4f kTurnedFrame = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};

TEST(SymmetryActions, RangeChecksPushNothingAndNothingIsShown) {
  Fixture f;
  f.with_surfaces(1, 0);
  const model::SymmetryConfig before = f.surface(0).symmetry;
  // Each call has one value just or well out of range: axis 3 where 0 to 2 exist, texture axis 2
  // where 0 and 1 exist, then surfaces 1 and 5 where only 0 exists.
  f.send(M::SetSurfaceSymmetry{0, 3, 1});
  f.send(M::SetSurfaceUvSymmetry{0, 2, 1});
  f.send(M::ClearSymmetryTranslation{1});
  f.send(M::SetSymmetryRotation{5, 10.0f});
  // Both triangles become unselected but visible. Without a selected corner there is no centre, so
  // the two translate actions must leave the frame alone.
  f.surface(0).source_triangle_states.assign(2, {0, 1});
  f.send(M::TranslateSymmetryToSelection{0});
  f.send(M::TranslateUvSymmetryToSelection{0});
  EXPECT_EQ(f.surface(0).symmetry, before);
  EXPECT_EQ(f.entries(), 0u);

  f.send(M::SetSurfaceSymmetry{0, 2, 1});
  f.send(M::SetSurfaceUvSymmetry{0, 1, 1});
  f.send(M::SetSurfaceSymmetry{0, 0, 0});
  EXPECT_EQ(f.surface(0).symmetry.axis, (std::array<bool, 3>{false, false, true}));
  EXPECT_EQ(f.surface(0).symmetry.uv_axis, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(f.entries(), 3u);
  // Nothing has been dismissed in this test, so the empty list covers the accepted changes as well
  // as the refused ones.
  EXPECT_TRUE(f.center->snapshot().empty());
  EXPECT_EQ(undo_history(f.editor, 3), 3u);
  EXPECT_EQ(f.surface(0).symmetry, before);
}

TEST(SymmetryActions, TranslationAndRotationClears) {
  Fixture f;
  f.with_surfaces(1, 0);
  auto& frame = f.surface(0).symmetry.local_space;
  frame = kTurnedFrame;
  // Frames are stored column by column: entries 12 to 14 are the origin and entries 3, 7 and 11
  // belong to the bottom row. Clearing the translation also sets the bottom row back to 0, 0, 0,
  // 1.
  frame[3] = 0.5f;  // a stray fourth component
  f.send(M::ClearSymmetryTranslation{0});
  EXPECT_EQ(frame, (model::Mat4f{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

  frame = kTurnedFrame;
  // The last entry must come back as 1 without the origin being divided by the 2: it stays at 1,
  // 2, 3.
  frame[15] = 2.0f;
  f.send(M::ClearSymmetryRotation{0});
  EXPECT_EQ(frame, (model::Mat4f{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
}

TEST(SymmetryActions, CentringKeepsARotationAndDropsAScale) {
  Fixture f;
  f.editor.model.surfaces.surfaces.push_back(mesh_surface("m", {{0, 0, 0}, {3, 0, 0}, {0, 6, 3}}));
  reset_document_runtime(f.editor);
  auto& frame = f.surface(0).symmetry.local_space;
  frame = kTurnedFrame;
  f.send(M::CenterSymmetryOrigin{0});
  // The origin is the mean of the corners: (0+3+0)/3 = 1, (0+0+6)/3 = 2, (0+0+3)/3 = 1. The middle
  // of the bounding box would be 1.5, 3, 1.5. The quarter turn in front of it is kept.
  const model::Mat4f want = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 1, 1};
  // The rotation is taken out of the frame and built anew, so its entries may differ by a rounding
  // error.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(frame[i], want[i], 1e-6f) << i;

  // A frame scaled by 2 without any turn comes back with plain unit axes, as only the rotation is
  // carried over.
  frame = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 5, 5, 1};
  f.send(M::CenterSymmetryOrigin{0});
  EXPECT_EQ(frame, (model::Mat4f{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 1, 1}));

  // Every branch of the extraction gives back its rotation: half turns about x, y and z.
  for (const model::Mat4f& turn : {model::Mat4f{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},
                                   model::Mat4f{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},
                                   model::Mat4f{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}) {
    // The diagonal of each half turn sums to -1, and the largest entry is at x, y or z in turn, so
    // each frame leads the extraction down another path.
    const model::Mat4f rebuilt = model::rebuild_symmetry_frame(turn, {0, 0, 0});
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(rebuilt[i], turn[i], 1e-6f) << i;
  }

  // Positions, indices and states are emptied together, so that the triangle count and the state
  // list still agree.
  f.surface(0).source_mesh.positions = {};
  f.surface(0).source_mesh.indices = {};
  f.surface(0).source_triangle_states.clear();
  f.send(M::CenterSymmetryOrigin{0});
  // A mesh without corners has no centre, so only the two earlier centrings were recorded.
  EXPECT_EQ(f.entries(), 2u);
}

TEST(SymmetryActions, SelectionCentresCountHiddenAndSharedCorners) {
  Fixture f;
  // Triangles 0 and 1 share the edge 1-2; triangle 2 is not selected.
  f.editor.model.surfaces.surfaces.push_back(
      mesh_surface("m", {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {6, 6, 0}}, {0, 1, 2, 1, 3, 2, 0, 1, 3},
                   {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}, {9, 9}, {9, 9}, {9, 9}}));
  reset_document_runtime(f.editor);
  auto& s = f.surface(0);
  // Triangle 0 is selected but hidden, 1 is selected and visible, and 2 is visible but not
  // selected.
  s.source_triangle_states = {{1, 0}, {1, 1}, {0, 1}};
  s.symmetry.local_space = kTurnedFrame;
  f.send(M::TranslateSymmetryToSelection{0});
  // The x values of the six selected corners are 0, 3, 0 and 3, 6, 0, which gives 12/6 = 2.
  // Counting each shared corner once would give 9/4 = 2.25, and leaving out the hidden triangle
  // would give 3.
  EXPECT_FLOAT_EQ(s.symmetry.local_space[12], 2.0f);
  EXPECT_FLOAT_EQ(s.symmetry.local_space[13], 2.0f);
  EXPECT_FLOAT_EQ(s.symmetry.local_space[14], 0.0f);
  EXPECT_NEAR(s.symmetry.local_space[1], 1.0f, 1e-6f);  // the rotation stays

  s.symmetry.uv_local_space = {0, 1, 0, -1, 0, 0, 7, 7, 1};
  f.send(M::TranslateUvSymmetryToSelection{0});
  // The six selected corners sum to 3 in both directions, so the centre is 3/6 = 0.5. The corners
  // at 9 belong to the unselected triangle and would have pulled it far off. The rotation in front
  // is kept.
  EXPECT_EQ(s.symmetry.uv_local_space, (model::Mat3f{0, 1, 0, -1, 0, 0, 0.5f, 0.5f, 1}));
  f.send(M::ClearUvSymmetryTranslation{0});
  EXPECT_EQ(s.symmetry.uv_local_space, (model::Mat3f{0, 1, 0, -1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(f.entries(), 3u);
}

TEST(SymmetryActions, UvRotationInSinglePrecision) {
  Fixture f;
  f.with_surfaces(1, 0);
  auto& uv = f.surface(0).symmetry.uv_local_space;
  // An offset is planted so that the test can see the rotation leave it alone.
  uv[6] = 0.25f;
  f.send(M::SetSymmetryRotation{0, 90.0f});
  EXPECT_NE(uv[0], 0.0f);
  // A quarter turn in single precision is not exactly half of pi, so its cosine is about -4.37e-8
  // and not 0. The test pins this value, so a change to double precision or to snapped angles
  // would show up here.
  EXPECT_NEAR(uv[0], -4.37e-8f, 0.01e-8f);
  EXPECT_EQ(uv[1], 1.0f);
  EXPECT_EQ(uv[2], 0.0f);
  EXPECT_EQ(uv[6], 0.25f);

  for (const auto& send : std::vector<std::function<void()>>{[&] { f.send(M::SetSymmetryRotation{0, 0.0f}); },
                                                            [&] { f.send(M::ClearUvSymmetryRotation{0}); }}) {
    // The quarter turn is put back before each round, as the first way of clearing would leave the
    // second nothing to do.
    uv = {0, 1, 0, -1, 0, 0, 0.25f, 0.5f, 1};
    send();
    EXPECT_EQ(uv[0], 1.0f);
    EXPECT_EQ(uv[3], 0.0f);
    // The entry is the negated sine of 0, which is minus zero. It compares equal to 0 above, so
    // only the sign bit can tell that both ways give the same bits.
    EXPECT_TRUE(std::signbit(uv[3]));
    EXPECT_EQ(uv[4], 1.0f);
    EXPECT_EQ(uv[6], 0.25f);
  }
}

// ---- scene import ----------------------------------------------------------------------

TEST(SceneImportActions, FailuresNameTheFileAndChangeNothing) {
  Fixture f;
  f.with_surfaces(1, 0);
  // A scene is already waiting, so the test can see that a failed import does not replace or drop
  // it.
  f.editor.pending_scene_import = IrScene{"waiting", {}, {}, {}, {}, {}};
  // The file was never written, yet the message is about its kind: the extension is judged before
  // the file is looked for.
  f.send(M::ImportScene{f.file("chair.abc")});
  const std::string unsupported = "this kind of file cannot be imported; Orvel reads .obj, .glb, .gltf, .fbx, .vrm, .stl";
  EXPECT_EQ(f.take(), "Failed to import scene from chair.abc: " + unsupported);
  f.send(M::ImportReceivedSceneFile{PersistentFile::file_system(f.dir.path() / "..")});
  EXPECT_EQ(f.take(), "Failed to import scene from : " + unsupported);
  ASSERT_TRUE(f.editor.pending_scene_import);
  EXPECT_EQ(f.editor.pending_scene_import->name, "waiting");
  EXPECT_EQ(f.names().size(), 1u);
}

// What a damaged or unsupported glTF says, through each import: the file's name and the
// error, on lines free of control characters, and a cut-off file says it is cut off.
TEST(SceneImportActions, GltfFailuresSayWhatIsWrongWithTheFile) {
  // Copies the number's bytes in the machine's own order. GLB fields are little-endian, so the
  // built file is right on a little-endian machine.
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const std::string json =
      R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}]})";
  // GLB chunks end on a multiple of 4 bytes and JSON is padded with spaces. A length of 4n+3 gets
  // one space, and the outer remainder turns 4 into 0 for a length that already fits.
  std::string padded = json + std::string((4 - json.size() % 4) % 4, ' ');
  // The chunk name BIN ends in a zero byte, so its length is given; a plain literal would stop
  // before it. The 36 bytes behind it hold three positions of three 4-byte floats, as the JSON
  // says.
  const std::string glb = "glTF" + u32(2) + u32(0) + u32(static_cast<std::uint32_t>(padded.size())) + "JSON" +
                          padded + u32(36) + std::string("BIN\0", 4) + std::string(36, '\0');
  const std::string head = R"({"asset":{"version":"2.0"},)";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const std::string cut_short = "the file is cut short or damaged: download or export it again";
  // The first case cuts 10 bytes off the end, so the header and JSON stay whole and only the
  // 36-byte binary chunk falls short.
  const Case cases[] = {
      {"cut.glb", glb.substr(0, glb.size() - 10), cut_short},
      {"cut.gltf", head + "\n \"meshes\": [{", cut_short},
      {"notes.glb", "These are my notes about the model, not the model.",
       "this is not a glTF file: export the model as glTF again"},
      {"fake.glb", "glTF but not really", "this is not a glTF file: export the model as glTF again"},
      {"newline.gltf", head + "\"extras\": \"a\nb\"}",
       R"(the file is damaged (syntax error while parsing value - invalid string: control character U+000A (LF) )"
       R"(must be escaped to \u000A or \n at line 2 column 0))"},
      {"draco.gltf", head + R"("extensionsRequired":["KHR_draco_mesh_compression"]})",
       "it needs glTF extensions Orvel does not read: KHR_draco_mesh_compression"},
      {"gone.gltf",
       head + R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"accessors":[{"bufferView":0,)"
              R"("componentType":5126,"count":3,"type":"VEC3"}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
              R"("buffers":[{"byteLength":36,"uri":"Default_albedo.bin"}]})",
       "the file 'Default_albedo.bin' it names is missing: put it beside the scene file"},
  };
  Fixture f;
  ASSERT_EQ(f.take(), "");
  // The uncut bytes are imported first. This shows that the failure of the cut copy comes from the
  // cut and not from how the file was put together.
  f.send(M::ImportScene{f.write("whole.glb", glb)});
  ASSERT_EQ(f.take(), "");  // the untouched file imports
  ASSERT_EQ(f.names().size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PersistentFile file = f.write(c.name, c.bytes);
    f.send(M::ImportScene{file});
    const std::string scene = f.take();
    EXPECT_EQ(scene, fmt::format("Failed to import scene from {}: {}", c.name, c.error));
    EXPECT_EQ(scene.find_first_of("\n\r"), std::string::npos);
    EXPECT_EQ(scene.find("<U+"), std::string::npos);
    f.send(M::ImportReceivedSceneFile{file});
    // Both ways of importing a scene must tell the user exactly the same thing.
    EXPECT_EQ(f.take(), scene);
    if (c.error.starts_with("it needs glTF extensions")) continue;  // geometry alone can be read past it
    f.send(M::ImportMeshSurface{file});
    EXPECT_EQ(f.take(), fmt::format("Failed to import mesh surface from {}: {}", c.name, c.error));
  }
  // The one surface is from the whole file; none of the damaged ones left anything behind.
  EXPECT_EQ(f.names().size(), 1u);

  // In the user's language, inside that language's notification.
  const struct {
    const char* locale;
    const char* told;
  } languages[] = {
      {"ja", "cut.glb からシーンをインポートできません: ファイルが途中で切れているか破損しています。"
             "もう一度ダウンロードまたはエクスポートしてください"},
      {"zh", "从 cut.glb 导入场景失败：文件不完整或已损坏：请重新下载或导出"},
  };
  for (const auto& language : languages) {
    set_current_locale(language.locale);
    // The cut file is still on disk from the loop above, so it is only named here and not written
    // again.
    f.send(M::ImportScene{f.file("cut.glb")});
    EXPECT_EQ(f.take(), language.told);
  }
  set_current_locale("en");
}

// A scene that arrives without one of its textures says so, naming the texture and why, in
// every format that refers to texture files.
TEST(SceneImportActions, ATextureLeftOutIsToldWithTheScene) {
  // An FBX polygon ends with the bitwise complement of its last index, so -3 closes the triangle
  // at vertex 2. The connections lead from the texture through the material to the model; without
  // them the missing picture would not concern the scene.
  const std::string fbx =
      "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\nObjects: {\n"
      "Model: 1, \"Model::Tri\", \"Mesh\" {\n}\n"
      "Geometry: 2, \"Geometry::Tri\", \"Mesh\" {\n Vertices: *9 {\n a: 0,0,0,1,0,0,0,1,0\n}\n"
      " PolygonVertexIndex: *3 {\n a: 0,1,-3\n}\n}\n"
      "Material: 3, \"Material::m\", \"\" {\n}\n"
      "Texture: 4, \"Texture::t\", \"\" {\n RelativeFilename: \"gone.png\"\n}\n}\n"
      "Connections: {\nC: \"OO\",1,0\nC: \"OO\",2,1\nC: \"OO\",3,1\nC: \"OP\",4,3, \"DiffuseColor\"\n}\n";
  // The geometry is embedded as a data URI, so gone.png is the only outside file this scene needs.
  const std::string gltf =
      R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
      R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36,)"
      R"("uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],)"
      R"("images":[{"uri":"gone.png"}],"textures":[{"source":0}],)"
      R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}]})";
  const struct {
    const char* name;
    std::string scene;
    const char* told;
  } cases[] = {
      {"scene.fbx", fbx, "texture 'gone.png' left out: its file was not found"},
      {"scene.obj", "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n",
       "texture 'gone.png' left out: its file was not found"},
      {"scene.gltf", gltf, "image 'gone.png' left out: its file was not found"},
  };
  Fixture f;
  // The OBJ scene reaches its texture through this material file, so it has to be in place before
  // the loop. The picture it names is never written.
  f.write("scene.mtl", "newmtl m\nmap_Kd gone.png\n");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string told = fmt::format("Imported {} without part of it: {}", c.name, c.told);
    const PersistentFile file = f.write(c.name, c.scene);
    // Scenes pile up in the one document, so the count is read anew for each case.
    const std::size_t before = f.names().size();
    f.send(M::ImportScene{file});
    // Then the scene's mesh, which has no texture coordinates, is said to be unpaintable.
    std::vector<std::string> said;
    // Two messages are expected, and take would return only the newest, so the whole list is
    // copied before it is emptied.
    for (auto& e : f.center->snapshot()) said.push_back(e.notification.message);
    f.take();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), told);
    EXPECT_EQ(f.names().size(), before + 1);  // the scene itself arrives
    f.send(M::ImportReceivedSceneFile{file});
    // The document has surfaces by now, so a received scene waits for an answer and is not added
    // yet. The left-out texture is therefore its newest message.
    EXPECT_EQ(f.take(), told);
  }
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
}

TEST(SceneImportActions, ReceivedFilesGoToTheSetupOrWait) {
  Fixture f;
  const PersistentFile first = f.write("first.obj", kTriangleObj);
  const PersistentFile second = f.write("second.obj", kTriangleObj);

  // Only the layer-mask domain: the document is empty.
  ASSERT_TRUE(f.names().empty());
  f.send(M::ImportReceivedSceneFile{first});
  ASSERT_TRUE(f.editor.initial_document_setup);
  ASSERT_TRUE(f.editor.initial_document_setup->scene);
  // The scene takes its name from the file, without the extension.
  EXPECT_EQ(f.editor.initial_document_setup->scene->name, "first");
  EXPECT_FALSE(f.editor.pending_scene_import);

  // The setup is taken away so that the check below can show that a document with surfaces does
  // not get a new one.
  f.editor.initial_document_setup.reset();
  f.with_surfaces(1, 0);
  f.send(M::ImportReceivedSceneFile{first});
  f.send(M::ImportReceivedSceneFile{second});
  ASSERT_TRUE(f.editor.pending_scene_import);
  // Only one scene can wait; the second file replaced the first without a question.
  EXPECT_EQ(f.editor.pending_scene_import->name, "second");
  EXPECT_FALSE(f.editor.initial_document_setup);

  f.send(M::ConfirmPendingSceneImport{});
  EXPECT_FALSE(f.editor.pending_scene_import);
  // The surface from the fixture and the one from the second file. The first file's scene is gone.
  EXPECT_EQ(f.names().size(), 2u);
  EXPECT_EQ(f.editor.surface_runtimes.size(), 2u);
  EXPECT_EQ(f.entries(), 1u);  // the import is one step

  // A custom domain alone makes the document not empty.
  Fixture g;
  // The domain is added directly, with no surface in the document, so it is the only thing that
  // can make the document count as not empty.
  g.editor.model.domains.custom.push_back(
      model::new_domain("d", model::CanvasFormat::ByteChannel, model::DomainUsage::Roughness));
  g.send(M::ImportReceivedSceneFile{g.write("third.obj", kTriangleObj)});
  EXPECT_TRUE(g.editor.pending_scene_import);
  EXPECT_FALSE(g.editor.initial_document_setup);
}

TEST(SceneImportActions, WithoutAPendingSceneNothingChanges) {
  Fixture f;
  f.with_surfaces(2, 1);
  f.editor.initial_document_setup = InitialDocumentSetup{};
  // A choice other than the default is planted, so that a setup replaced by a new one would be
  // noticed.
  f.editor.initial_document_setup->domain_setup.value = DomainSetup::BasicPbr;
  f.send(M::ConfirmPendingSceneImport{});
  f.send(M::CreateDocumentFromPendingScene{});
  f.send(M::DiscardPendingSceneImport{});
  EXPECT_EQ(f.names(), (std::vector<std::string>{"s0", "s1"}));
  EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 1u);
  EXPECT_EQ(f.editor.initial_document_setup->domain_setup.value, DomainSetup::BasicPbr);
  EXPECT_EQ(f.take(), "");
}

TEST(SceneImportActions, CreateNewGivesTheDefaultSetupChoices) {
  Fixture f;
  f.with_surfaces(2, 1);
  InitialDocumentSetup earlier;
  // Each choice is set to something other than its default, so that any value carried over from
  // the earlier setup would fail a check below.
  earlier.domain_setup.value = DomainSetup::BasicPbr;
  earlier.resolution_policy.value = SetupResolutionPolicy::Custom;
  earlier.resolution.value = {64, 32};
  earlier.texture_set_display_policy.value = model::TextureSetDisplayMode::GpuForward;
  // The identifier is copied now because the setup is moved away on the next line.
  const UniqueId earlier_id = earlier.domain_setup.id;
  f.editor.initial_document_setup = std::move(earlier);
  f.editor.pending_scene_import = IrScene{"pending", {}, {}, {}, {}, {}};

  f.send(M::CreateDocumentFromPendingScene{});
  EXPECT_FALSE(f.editor.pending_scene_import);
  // Creating a new document drops the surfaces, the active index and the runtimes together; the
  // pending scene moves into the setup.
  EXPECT_TRUE(f.names().empty());
  EXPECT_FALSE(f.editor.model.surfaces.active_surface_idx);
  EXPECT_TRUE(f.editor.surface_runtimes.empty());
  ASSERT_TRUE(f.editor.initial_document_setup);
  const InitialDocumentSetup& setup = *f.editor.initial_document_setup;
  ASSERT_TRUE(setup.scene);
  EXPECT_EQ(setup.scene->name, "pending");
  EXPECT_EQ(setup.domain_setup.value, DomainSetup::SingleColor);
  EXPECT_EQ(setup.resolution_policy.value, SetupResolutionPolicy::Default);
  EXPECT_EQ(setup.resolution.value, (std::array<std::uint32_t, 2>{4096, 4096}));
  EXPECT_EQ(setup.texture_set_display_policy.value, model::TextureSetDisplayMode::CpuDeferred);
  // The choices are new objects with identifiers of their own, not the earlier ones with their
  // values reset, and no identifier is shared between these two.
  EXPECT_NE(setup.domain_setup.id, earlier_id);
  EXPECT_NE(setup.domain_setup.id, setup.resolution.id);
}

// Sample files of Debian's assimp-testmodels arrive as surfaces.
TEST(SceneImportActions, SampleObjAndGlbArriveAsSurfaces) {
  const std::filesystem::path root = "/usr/share/assimp/models";
  const auto obj = root / "OBJ" / "box.obj";
  const auto glb = root / "glTF2" / "BoxTextured-glTF-Binary" / "BoxTextured.glb";
  // The samples come from a system package, so the test is skipped where either file is absent and
  // does not fail.
  if (!std::filesystem::exists(obj) || !std::filesystem::exists(glb)) GTEST_SKIP() << "assimp-testmodels missing";
  Fixture f;
  ::testing::internal::CaptureStdout();
  f.send(M::ImportMeshSurface{PersistentFile::file_system(obj)});
  // The sample box has no texture coordinates: that is said after the import.
  EXPECT_EQ(f.take(), "'box.obj' has no texture coordinates: it is shown but cannot be painted");
  ASSERT_EQ(f.names().size(), 1u);
  // A box has six sides of two triangles each.
  EXPECT_EQ(f.surface(0).source_mesh.triangle_count(), 12u);

  f.send(M::ImportScene{PersistentFile::file_system(glb)});
  ::testing::internal::GetCapturedStdout();
  // This model has texture coordinates and its texture is inside the file, so there is nothing to
  // report.
  EXPECT_EQ(f.take(), "");
  ASSERT_EQ(f.names().size(), 2u);
  EXPECT_EQ(f.surface(1).source_mesh.triangle_count(), 12u);
  EXPECT_TRUE(f.surface(1).texture_set_idx);
  EXPECT_EQ(f.editor.model.texture_sets.size(), 1u);
  EXPECT_EQ(f.editor.surface_runtimes.size(), 2u);
  // The first import made its surface active, and the second leaves that choice alone.
  EXPECT_EQ(f.editor.model.surfaces.active_surface_idx, 0u);
  EXPECT_EQ(f.entries(), 2u);  // one step per import
}

}  // namespace
}  // namespace orvel
