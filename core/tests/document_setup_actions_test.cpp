// The new-document setup screen's actions: loading its scene, building the document and
// skipping the setup.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/notification_center.h"
#include "application/translation.h"
#include "camera/camera_math.h"
#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/state/app_message.h"
#include "core/state/document_setup_actions.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "core/state/viewport/layer_sampling.h"
#include "held_keys.h"
#include "mathlib/mat4_ops.h"
#include "notified_editor.h"
#include "test_dir.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::CanvasFormat;
using model::DomainUsage;

// A binary glTF file holding one triangle.
std::string triangle_glb() {
  // Nine floats make 36 bytes, the number the JSON repeats as byteLength for the buffer and its
  // view, so changing the vertices means changing the JSON too. The primitive lists POSITION
  // alone, which makes this the model without texture coordinates in the tests below.
  const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::string json =
      R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36}],)"
      R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
  while (json.size() % 4) json.push_back(' ');
  std::string out = "glTF";
  // Appends the four bytes of the value as they lie in memory, which is the little-endian order a
  // binary glTF needs when the test runs on a little-endian machine.
  auto u32 = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  u32(2);
  // The total covers the 12-byte file header, an 8-byte header for each of the two chunks, the
  // JSON and the 36 bytes of positions. It is right only because the JSON was padded with spaces
  // to a multiple of four beforehand, so the stored lengths already include the padding.
  u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + sizeof(positions)));
  u32(static_cast<std::uint32_t>(json.size()));
  out += "JSON" + json;
  u32(sizeof(positions));
  // The explicit length keeps the closing zero, which is the fourth byte of the chunk type.
  // Appending the literal as a C string would stop at "BIN" and shift the data by one byte.
  out.append("BIN\0", 4);
  out.append(reinterpret_cast<const char*>(positions), sizeof(positions));
  return out;
}

// Unlike the glTF triangle, this one has a texture coordinate for each corner, so importing it
// must not bring up the message about models that cannot be painted. It names no material.
constexpr std::string_view kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

// A unit quad in the UV square; with a material index on both faces when `material`.
IrScene quad_scene(bool material, const std::string& name = "Quad") {
  IrMesh m;
  m.name = name;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  m.face_sizes = {3, 3};
  // Texture coordinates go by face corner, not by vertex: six entries for the six indices,
  // although there are only four positions. Corners 0 and 3 both use vertex 0 and so repeat (0,
  // 0).
  m.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  IrScene scene;
  if (material) {
    // One index per face, both pointing at the single default material added next. With the
    // material the import makes its own texture set; without it the setup has to supply one, and
    // several tests turn on that difference.
    m.materials = std::vector<std::uint8_t>{0, 0};
    scene.materials.push_back(IrMaterial{});
  }
  scene.meshes.push_back(std::move(m));
  IrScene::create_default_nodes(scene);
  return scene;
}

// The editor, the sending of messages and the list of shown texts come from the base. This adds a
// directory for the model files and short cuts to the setup record and the domain names.
struct SetupScreen : testing::NotifiedEditor {
  testing::TestDir dir;

  SetupScreen() { reset_document_runtime(editor); }

  // Creates the record with its default choices on first use and returns the same one afterwards.
  // The reference points into the optional, so it must not be used once a message has cleared the
  // record; tests that look at it after SetupDocument go through the editor again.
  InitialDocumentSetup& record() {
    if (!editor.initial_document_setup) editor.initial_document_setup.emplace();
    return *editor.initial_document_setup;
  }
  // Lists the custom domains only. A layer's storages have one more entry in front, so custom
  // domain i is found at storage i + 1.
  std::vector<std::string> domain_names() const {
    std::vector<std::string> out;
    for (const auto& d : editor.model.domains.custom) out.push_back(d.name.str());
    return out;
  }
};

// Sends one file that is missing and one that would load. Neither may create a record, and the
// missing one may not even report its error, as there is no setup screen to show a scene on.
TEST(DocumentSetup, LoadingWithoutASetupRecordDoesNothing) {
  SetupScreen s;
  s.send(M::LoadSetupScene{PersistentFile::file_system(s.dir / "missing.obj")});
  s.send(M::LoadSetupScene{PersistentFile::file_system(s.dir.write("tri.obj", kTriangleObj))});
  EXPECT_FALSE(s.editor.initial_document_setup);
  EXPECT_TRUE(s.messages().empty());
}

TEST(DocumentSetup, OnlyALowerCaseVrmNameSwitchesTheDisplayChoice) {
  SetupScreen s;
  const std::string glb = triangle_glb();
  s.record();
  // Remembered to show that loading changes the existing record. If the record were replaced by a
  // fresh one, the id compared at the end would no longer match.
  const UniqueId resolution_id = s.record().resolution.id;
  struct Step {
    std::string file;
    std::string_view bytes;
    model::TextureSetDisplayMode after;
  };
  using enum model::TextureSetDisplayMode;
  // The order of the steps matters. The upper-case name comes first, while the choice still has
  // its default, and the OBJ comes last to show that a later file of another kind does not switch
  // the choice back.
  for (const Step& step : {Step{"model.VRM", glb, CpuDeferred}, Step{"model.vrm", glb, GpuForward},
                           Step{"later.obj", kTriangleObj, GpuForward}}) {
    // Emptied before each step, so the check that a scene is there proves that this very file
    // loaded and not an earlier one.
    s.record().scene.reset();
    s.send(M::LoadSetupScene{PersistentFile::file_system(s.dir.write(step.file, step.bytes))});
    ASSERT_TRUE(s.record().scene) << step.file << ": " << (s.messages().empty() ? "" : s.messages().back());
    EXPECT_EQ(s.record().texture_set_display_policy.value, step.after) << step.file;
  }
  EXPECT_EQ(s.record().resolution.id, resolution_id);  // the other choices are kept
  EXPECT_TRUE(s.messages().empty());

  // A file that does not load leaves the scene and tells why.
  const std::size_t meshes = s.record().scene->meshes.size();
  // The name decides here: the extension is not a known one, so the answer is the unsupported
  // format text, and the scene from later.obj stays in the record.
  s.send(M::LoadSetupScene{PersistentFile::file_system(s.dir.write("model.xyz", "?"))});
  ASSERT_TRUE(s.record().scene);
  EXPECT_EQ(s.record().scene->meshes.size(), meshes);
  EXPECT_EQ(s.messages(), (std::vector<std::string>{"Unsupported file format"}));
  // Nor does a missing one: it is no empty scene.
  s.send(M::LoadSetupScene{PersistentFile::file_system(s.dir / "gone.obj")});
  ASSERT_TRUE(s.record().scene);
  EXPECT_EQ(s.record().scene->meshes.size(), meshes);
  // Only the last text is compared, because the one about the unsupported format is still in the
  // list.
  EXPECT_EQ(s.messages().back(), "File read/write error: No such file or directory");
}

TEST(DocumentSetup, EverySceneErrorHasItsText) {
  // The expected texts are the English ones, so the locale is set first and the test does not
  // depend on what was chosen before it.
  set_current_locale("en");
  struct Case {
    SceneIoError error;
    std::string text;
  };
  // Most cases put a fixed sentence in front of the detail they carry. invalid_export is
  // different: its detail is the whole text, so whoever raises it must pass a full message.
  const Case cases[] = {
      {SceneIoError::io_error(IoError::from_errno(ENOENT)), "File read/write error: No such file or directory"},
      {SceneIoError::format_error(), "Data formatting error: an error occurred when formatting an argument"},
      {SceneIoError::image_export("disk full"), "Image export failed: disk full"},
      {SceneIoError::external_dependency("a.png"), "Required dependency unavailable: a.png"},
      {SceneIoError::invalid_obj("line 3"), "Invalid OBJ file: line 3"},
      {SceneIoError::unsupported_format(), "Unsupported file format"},
      {SceneIoError::preview_file_limit(), "Asset is too large to preview"},
      {SceneIoError::unsupported_gltf_extensions("EXT_a, EXT_b"), "Unsupported glTF extensions: EXT_a, EXT_b"},
      {SceneIoError::unsupported_gltf_version(3), "Unsupported glTF version 3; only glTF 2.0 is supported"},
      {SceneIoError::invalid_directory(), "Invalid directory"},
      {SceneIoError::invalid_export("Nothing to export"), "Nothing to export"},
      {SceneIoError::scene_too_large("mesh 'a'"), "Scene too large: mesh 'a'"},
      {SceneIoError::invalid_fbx("truncated"), "Invalid FBX file: truncated"},
      {SceneIoError::invalid_gltf("syntax error"), "Invalid glTF file: syntax error"},
  };
  for (const Case& c : cases) EXPECT_EQ(setup_scene_error_text(c.error), c.text);
}

TEST(DocumentSetup, BasicPbrGivesANeutralBaseLayerOnColourOnly) {
  SetupScreen s;
  InitialDocumentSetup& r = s.record();
  // Without a material the import gives the surface no layers, so the setup makes the "Texture
  // Set" and its "Base" layer that are checked below.
  r.scene = quad_scene(false);
  r.domain_setup.value = DomainSetup::BasicPbr;
  r.resolution_policy.value = SetupResolutionPolicy::Custom;
  r.resolution.value = {8, 4};
  r.texture_set_display_policy.value = model::TextureSetDisplayMode::GpuForward;
  s.send(M::SetupDocument{});

  const model::Model& doc = s.editor.model;
  EXPECT_FALSE(s.editor.initial_document_setup);
  EXPECT_EQ(s.domain_names(), (std::vector<std::string>{"Color", "Roughness", "Metallic"}));
  EXPECT_EQ(doc.domains.custom[0].usage, DomainUsage::Albedo);
  EXPECT_EQ(doc.domains.custom[1].format, CanvasFormat::ByteChannel);
  EXPECT_EQ(doc.domains.custom[2].usage, DomainUsage::Metalness);
  EXPECT_TRUE(doc.domains.custom[0].edit_enabled);
  EXPECT_FALSE(doc.domains.custom[1].edit_enabled || doc.domains.custom[2].edit_enabled);

  ASSERT_EQ(doc.texture_sets.size(), 1u);
  const model::TextureSet& set = doc.texture_sets[0];
  EXPECT_EQ(set.name, "Texture Set");
  EXPECT_EQ(set.reference_resolution, (model::UVec2{8, 4}));
  EXPECT_EQ(set.padding, 2u);
  EXPECT_EQ(set.display_mode, model::TextureSetDisplayMode::GpuForward);
  EXPECT_EQ(set.active_layer_idx, std::optional<model::Index>(0));
  ASSERT_EQ(set.layers.size(), 1u);
  const model::CanvasLayer& base = set.layers[0];
  EXPECT_EQ(base.name, "Base");
  EXPECT_EQ(base.resolution, (model::IVec2{8, 4}));
  // Four storages for three custom domains: index 0 belongs to the domain in front of the custom
  // ones, 1 to Color, 2 to Roughness and 3 to Metallic. Only Color, the one with editing enabled,
  // gets a canvas.
  ASSERT_EQ(base.domain_storages.size(), 4u);
  for (std::size_t d : {0, 2, 3}) EXPECT_TRUE(base.domain_storages[d].is_disabled()) << d;
  const model::CanvasStorage* colour = base.domain_storages[1].canvas_storage();
  ASSERT_TRUE(colour);
  // The variant must hold four bytes per texel, since std::get throws for another kind. The 8 x 4
  // resolution gives the 32 texels, and each is an opaque middle grey: 0.5 * 255 is 127.5, stored
  // here as 127, whereas a neutral ByteChannel canvas holds 128.
  const auto& texels = std::get<model::CanvasStorage::Rgba8>(colour->value);
  EXPECT_EQ(texels.width * texels.height, 32u);
  for (const auto& t : texels.pages.at(0)) ASSERT_EQ(t, (model::Rgba8Texel{127, 127, 127, 255}));

  ASSERT_EQ(doc.surfaces.surfaces.size(), 1u);
  EXPECT_EQ(doc.surfaces.surfaces[0].texture_set_idx, std::optional<model::Index>(0));
  // The 3D panel travels to the new surface.
  EXPECT_TRUE(std::holds_alternative<ControlState::Travel>(s.editor.panel_view_states[0].camera_controller.state.value));
  EXPECT_EQ(s.messages(), (std::vector<std::string>{"Document created successfully"}));
}

TEST(DocumentSetup, EarlierCustomDomainsStayInFrontAndMayBeTheBase) {
  SetupScreen s;
  // A colour domain that exists before the setup. It keeps its place, and because its usage is
  // Color it is picked as the base, so the Color domain added behind it is left disabled and not
  // enabled for editing.
  s.editor.model.domains.custom.push_back(model::new_domain("Mine", CanvasFormat::FloatColor, DomainUsage::Color));
  InitialDocumentSetup& r = s.record();
  r.scene = quad_scene(false);
  r.resolution_policy.value = SetupResolutionPolicy::Custom;
  r.resolution.value = {2, 2};
  s.send(M::SetupDocument{});

  EXPECT_EQ(s.domain_names(), (std::vector<std::string>{"Mine", "Color"}));
  EXPECT_TRUE(s.editor.model.domains.custom[0].edit_enabled);
  EXPECT_FALSE(s.editor.model.domains.custom[1].edit_enabled);
  const auto& storages = s.editor.model.texture_sets.at(0).layers.at(0).domain_storages;
  ASSERT_EQ(storages.size(), 3u);
  EXPECT_TRUE(storages[2].is_disabled());
  // The canvas follows the format of the chosen domain: "Mine" is FloatColor, so the texels are
  // floats and the grey is exactly 0.5 with no rounding. Index 3 is the last texel of the 2 x 2
  // canvas.
  const auto& grey = std::get<model::CanvasStorage::Rgba32F>(storages[1].canvas_storage()->value);
  EXPECT_EQ(grey.pages.at(0).at(3), (model::Rgba32FTexel{0.5f, 0.5f, 0.5f, 1.0f}));
}

TEST(DocumentSetup, SurfacesTheImportGaveLayersKeepTheirSet) {
  SetupScreen s;
  InitialDocumentSetup& r = s.record();
  // The material makes the import create a texture set with layers. The setup must then leave the
  // surface with it instead of adding a second set.
  r.scene = quad_scene(true);
  s.send(M::SetupDocument{});
  const model::Model& doc = s.editor.model;
  ASSERT_EQ(doc.texture_sets.size(), 1u);  // the import's own, no "Texture Set"
  EXPECT_NE(doc.texture_sets[0].name, "Texture Set");
  EXPECT_EQ(doc.surfaces.surfaces.at(0).texture_set_idx, std::optional<model::Index>(0));
  EXPECT_EQ(doc.texture_sets[0].display_mode, model::TextureSetDisplayMode::CpuDeferred);
}

// A document made from a model whose material brings its own colour texture is painted at
// once: its colour domain is active and the imported layer holds a canvas for it.
TEST(DocumentSetup, ANewDocumentFromATexturedModelCanBePaintedAtOnce) {
  for (const DomainSetup preset : {DomainSetup::SingleColor, DomainSetup::BasicPbr}) {
    SetupScreen s;
    InitialDocumentSetup& r = s.record();
    r.scene = quad_scene(true);
    // An index into the scene's textures, made valid by the 2 x 2 red image pushed next.
    r.scene->materials[0].albedo_texture = 0;
    r.scene->textures.push_back(LoadedImage("albedo.png", std::vector<Vec4>(4, Vec4{1, 0, 0, 1}), 2, 2));
    r.domain_setup.value = preset;
    s.send(M::SetupDocument{});
    const model::Model& doc = s.editor.model;
    ASSERT_EQ(doc.texture_sets.size(), 1u);
    EXPECT_TRUE(doc.domains.custom.at(0).edit_enabled) << "the colour domain is not active";
    for (std::size_t d = 1; d < doc.domains.custom.size(); ++d) EXPECT_FALSE(doc.domains.custom[d].edit_enabled);
    // Index 1 is the storage of the first custom domain, the one just checked to be enabled for
    // editing. A null canvas would mean an active domain with nothing to paint on.
    EXPECT_NE(doc.texture_sets[0].layers.at(0).domain_storages.at(1).canvas_storage(), nullptr);
  }
}

// A document made from a model whose material has no colour texture paints at once too, and
// keeps the material's colour: the colour domain starts as a canvas filled with it. The other
// domains keep their constants, and an import into an open document keeps the colour's.
TEST(DocumentSetup, ANewDocumentFromAnUntexturedModelStartsItsColourAsACanvas) {
  for (const DomainSetup preset : {DomainSetup::SingleColor, DomainSetup::BasicPbr}) {
    SCOPED_TRACE(static_cast<int>(preset));
    SetupScreen s;
    InitialDocumentSetup& r = s.record();
    r.scene = quad_scene(true);
    r.scene->materials[0].base_color = Vec4{0.2f, 0.4f, 0.6f, 1.0f};
    r.domain_setup.value = preset;
    s.send(M::SetupDocument{});
    const model::Model& doc = s.editor.model;
    ASSERT_EQ(doc.texture_sets.size(), 1u);
    EXPECT_TRUE(doc.domains.custom.at(0).edit_enabled);
    const auto& storages = doc.texture_sets[0].layers.at(0).domain_storages;
    const model::CanvasStorage* colour = storages.at(1).canvas_storage();
    ASSERT_NE(colour, nullptr) << "the colour is still a constant";
    const auto& texels = std::get<model::CanvasStorage::Rgba8>(colour->value).pages.at(0);
    // The material colour becomes bytes as 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153 and
    // 1.0 * 255 = 255. Counting the matching texels against the page size shows that the whole
    // page is filled, not just its first texel.
    EXPECT_EQ(std::count(texels.begin(), texels.end(), model::Rgba8Texel{51, 102, 153, 255}),
              static_cast<std::ptrdiff_t>(texels.size()));
    // Starts behind the colour's storage. With only one custom domain there is nothing left to
    // visit, so it is BasicPbr, with Roughness and Metallic at 2 and 3, that gives this loop its
    // work.
    for (std::size_t d = 2; d < storages.size(); ++d) EXPECT_NE(storages[d].constant_color(), nullptr) << d;

    IrScene more = quad_scene(true, "More");
    more.materials[0].base_color = Vec4{0.5f, 0.5f, 0.5f, 1.0f};
    // Puts the scene where a loaded file waits for the user's confirmation, so the import is
    // tested without a file.
    s.editor.pending_scene_import = std::move(more);
    s.send(M::ConfirmPendingSceneImport{});
    ASSERT_EQ(doc.texture_sets.size(), 2u);
    // Goes through the document again because adding the second set may move the first, which
    // would leave the storages reference above dangling. The import's colour stays a constant,
    // unlike that of the new document.
    EXPECT_NE(doc.texture_sets[1].layers.at(0).domain_storages.at(1).constant_color(), nullptr);
  }
}

// A model without texture coordinates is shown but cannot be painted: every way it arrives
// says so, naming the surface; a model with them says nothing of it.
TEST(DocumentSetup, AModelWithoutTextureCoordinatesSaysItCannotBePainted) {
  const std::string told = "'Flat' has no texture coordinates: it is shown but cannot be painted";
  // Counts exact matches, so a test can ask for one telling and notice both a missing message and
  // a doubled one.
  auto count_told = [&](const std::vector<std::string>& messages, const std::string& text) {
    return std::count(messages.begin(), messages.end(), text);
  };
  IrScene flat = quad_scene(true, "Flat");
  flat.meshes[0].uvs.reset();
  {
    SetupScreen s;
    s.record().scene = flat;
    s.send(M::SetupDocument{});
    // With a material the surface is named after the mesh and the material's number, hence
    // 'Flat_mat0'. Further down the same mesh without a material gives plain 'Flat'.
    EXPECT_EQ(count_told(s.messages(), "'Flat_mat0' has no texture coordinates: it is shown but cannot be painted"), 1)
        << ::testing::PrintToString(s.messages());
  }
  SetupScreen s;
  s.record().scene = quad_scene(false, "Textured");
  s.send(M::SetupDocument{});
  s.send(M::ImportScene{PersistentFile::file_system(s.dir.write("textured.obj", kTriangleObj))});
  s.send(M::ImportMeshSurface{PersistentFile::file_system(s.dir.write("textured2.obj", kTriangleObj))});
  // Checked before the flat models arrive. At this point a new document, a scene import and a mesh
  // surface import have each brought a model with texture coordinates, and none may have mentioned
  // them.
  for (const std::string& m : s.messages()) EXPECT_EQ(m.find("texture coordinates"), std::string::npos) << m;
  s.editor.pending_scene_import = quad_scene(false, "Flat");
  s.editor.pending_scene_import->meshes[0].uvs.reset();
  s.send(M::ConfirmPendingSceneImport{});
  EXPECT_EQ(count_told(s.messages(), told), 1);
  // A mesh surface takes its name from the file, extension included, so the message speaks of
  // 'flat.glb'.
  s.send(M::ImportMeshSurface{PersistentFile::file_system(s.dir.write("flat.glb", triangle_glb()))});
  EXPECT_EQ(count_told(s.messages(), "'flat.glb' has no texture coordinates: it is shown but cannot be painted"), 1)
      << ::testing::PrintToString(s.messages());
}

// Two quads in the plane z = 0, one surface each (materials 0 and 1); the first, the active
// surface of a new document, is the small one.
IrScene two_part_scene(Vec2 lo0, Vec2 hi0, Vec2 lo1, Vec2 hi1) {
  IrMesh m;
  m.name = "Parts";
  for (const auto& [lo, hi] : {std::pair{lo0, hi0}, std::pair{lo1, hi1}}) {
    // The number of vertices already present, taken before the new ones are added. It is 0 for the
    // first quad and 4 for the second, whose triangles therefore become 4, 5, 6 and 4, 6, 7.
    const auto at = static_cast<std::uint32_t>(m.positions.size());
    m.positions.insert(m.positions.end(), {{lo.x, lo.y, 0}, {hi.x, lo.y, 0}, {hi.x, hi.y, 0}, {lo.x, hi.y, 0}});
    m.indices.insert(m.indices.end(), {at, at + 1, at + 2, at, at + 2, at + 3});
  }
  m.face_sizes = {3, 3, 3, 3};
  std::vector<Vec2> uvs;
  for (int q = 0; q < 2; ++q) uvs.insert(uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
  m.uvs = uvs;
  // One entry per triangle: the first two belong to the first quad and the last two to the second.
  // This is what splits the single mesh into two surfaces.
  m.materials = std::vector<std::uint8_t>{0, 0, 1, 1};
  IrScene scene;
  scene.materials.resize(2);
  scene.meshes.push_back(std::move(m));
  IrScene::create_default_nodes(scene);
  return scene;
}

// Create Document sizes the brush to the model as Reset does; an import into the document sizes
// it to what the import added, not to the whole scene (a small model beside a large one got a
// brush wider than itself).
TEST(DocumentSetup, TheBrushIsSizedToWhatArrived) {
  IrScene large = quad_scene(false, "Large");
  // A quad with sides of 10 has the diagonal sqrt(200), about 14.14, and the brush is expected at
  // a tenth of it, about 1.41.
  for (auto& p : large.meshes[0].positions) p = p * 10.0f;
  {
    SetupScreen s;
    // A radius unlike the expected one, so the check fails if Create Document leaves the brush
    // alone.
    s.editor.global_tool_state.radius[0].value = 9.0f;
    s.record().scene = large;
    s.send(M::SetupDocument{});
    const float arrived = s.editor.global_tool_state.radius[0].value;
    EXPECT_NEAR(arrived, 0.1f * std::sqrt(200.0f), 1e-4f);
    s.editor.active_panel = 0;
    s.send(M::ResetBrushRadius{});
    EXPECT_FLOAT_EQ(s.editor.global_tool_state.radius[0].value, arrived);
  }
  {
    SetupScreen s;
    s.record().scene = large;
    s.send(M::SetupDocument{});
    s.send(M::ImportScene{PersistentFile::file_system(s.dir.write("small.obj", kTriangleObj))});
    ASSERT_EQ(s.editor.model.surfaces.surfaces.size(), 2u);
    // The added triangle spans 1 x 1, so a tenth of its diagonal is about 0.14. It lies within the
    // large quad's extent, so sizing to the whole scene would have given 1.41 again.
    EXPECT_NEAR(s.editor.global_tool_state.radius[0].value, 0.1f * std::sqrt(2.0f), 1e-4f);
  }
}

// While a surface is soloed, what an import adds joins the solo: it is shown, where it was
// hidden and framed unseen. Without a solo nothing is soloed.
TEST(DocumentSetup, AnImportWhileASurfaceIsSoloedShowsWhatItAdded) {
  struct Case {
    const char* name;
    bool solo_first;
    std::function<AppMessage(const PersistentFile&)> import;
  };
  const Case cases[] = {
      {"scene", true, [](const PersistentFile& f) { return AppMessage(M::ImportScene{f}); }},
      {"mesh surface", true, [](const PersistentFile& f) { return AppMessage(M::ImportMeshSurface{f}); }},
      {"scene without a solo", false, [](const PersistentFile& f) { return AppMessage(M::ImportScene{f}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupScreen s;
    s.record().scene = quad_scene(false, "First");
    s.send(M::SetupDocument{});
    // Surface 0 is the one the new document holds. It has to be soloed before the import, since
    // the question is what the import does with a solo already in force.
    if (c.solo_first) s.send(M::ToggleSurfaceSolo{0});
    const PersistentFile file = PersistentFile::file_system(s.dir.write("added.obj", kTriangleObj));
    apply_editor_action(s.editor, c.import(file), nullptr, {});
    const auto& surfaces = s.editor.model.surfaces.surfaces;
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0].visibility_solo, c.solo_first);
    // Expected to follow the first surface both ways: soloed with it, and not soloed when nothing
    // was, as a new solo would hide the surface that was already there.
    EXPECT_EQ(surfaces[1].visibility_solo, c.solo_first);
    EXPECT_FALSE(surfaces[1].visibility_mute);
  }
}

// Create Document frames the whole model in every panel, with a margin, whatever the panel's
// shape and projection: a tall model whose small first part is the active surface, and a wide
// one seen in a panel narrower than it is high, both used to run off the view.
TEST(DocumentSetup, CreateDocumentShowsTheWholeModelInEveryPanel) {
  struct Model {
    const char* name;
    IrScene scene;
    Bounds3 box;
  };
  // Each box is the union of both quads, not the box of the active one. For the tall model y runs
  // from -2.0, the bottom of the second part, to 2.4, the top of the small first part.
  const Model models[] = {
      {"tall, small part first", two_part_scene({-0.2f, 2.0f}, {0.2f, 2.4f}, {-0.5f, -2.0f}, {0.5f, 2.0f}),
       {{-0.5f, -2.0f, 0}, {0.5f, 2.4f, 0}}},
      {"wide, small part first", two_part_scene({-0.3f, -0.2f}, {0.3f, 0.2f}, {-3.0f, -0.3f}, {3.0f, 0.1f}),
       {{-3.0f, -0.3f, 0}, {3.0f, 0.2f, 0}}},
  };
  struct Layout {
    const char* name;
    std::vector<std::array<int, 2>> sizes;
    bool orthographic;
  };
  const Layout layouts[] = {
      {"one wide panel", {{800, 400}}, false},
      {"two narrow panels", {{300, 600}, {300, 600}}, false},
      {"two narrow orthographic panels", {{300, 600}, {300, 600}}, true},
  };
  testing::release_all_keys();  // the camera's travel asks which keys are held
  for (const Model& m : models) {
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(m.name) + ", " + l.name);
      SetupScreen s;
      auto& panels = s.editor.model.layout.panels;
      // Panels and view states are matched by index, so both lists get the same length. Their
      // projection and size are set before the document is created, because the framing depends on
      // them.
      panels.assign(l.sizes.size(), model::Panel{});
      s.editor.panel_view_states.clear();
      s.editor.panel_view_states.resize(l.sizes.size());
      for (std::size_t i = 0; i < l.sizes.size(); ++i) {
        if (l.orthographic) panels[i].camera_3d.camera.projection = model::ProjectionType::orthographic(1.0f);
        // The view state gets the size times 256, so 800 is passed as 204800, while the projection
        // matrix below takes the plain 800.
        s.editor.panel_view_states[i].resize(l.sizes[i][0] << 8, l.sizes[i][1] << 8, 1.0f);
      }
      s.record().scene = m.scene;
      s.send(M::SetupDocument{});
      ASSERT_EQ(s.editor.model.surfaces.surfaces.size(), 2u);
      ASSERT_EQ(s.editor.model.surfaces.active_surface_idx, 0u);
      auto tick = panel_camera_ticker(s.editor);
      for (std::size_t i = 0; i < panels.size(); ++i) {
        // Creating the document only starts the camera's travel. Ten ticks of 0.05 seconds run it
        // for half a second, so that the check looks at where the camera arrives and not at where
        // it set out.
        for (int t = 0; t < 10; ++t) tick(panels[i], s.editor.panel_view_states[i], Duration::from_secs_f32(0.05f), nullptr);
        const model::Camera& camera = panels[i].camera_3d.camera;
        const auto w = static_cast<std::uint32_t>(l.sizes[i][0]), h = static_cast<std::uint32_t>(l.sizes[i][1]);
        const Mat4 view_projection = mat4_mul(model::projection_matrix(camera, w, h), model::view_matrix(camera));
        float reach = 0.0f;
        // The three bits of the counter choose minimum or maximum for x, y and z: corner 5 is
        // binary 101, so maximum x, minimum y and maximum z. These boxes are flat in z, so each
        // point comes up twice.
        for (int corner = 0; corner < 8; ++corner) {
          const Vec3 p{corner & 1 ? m.box.max.x : m.box.min.x, corner & 2 ? m.box.max.y : m.box.min.y,
                       corner & 4 ? m.box.max.z : m.box.min.z};
          const Vec4 clip = mat4_mul_vec4(view_projection, {p.x, p.y, p.z, 1.0f});
          // Must come before the division. A point behind a perspective camera has a negative w,
          // and dividing by it could still give coordinates that look as if they were inside the
          // view.
          ASSERT_GT(clip.w, 0.0f) << "panel " << i << ": a corner is behind the camera";
          // Keeps the largest distance from the centre along either axis. After the division 1.0
          // is the edge of the view, so a reach of 0.85 leaves at least 15 percent of the half
          // width and half height free.
          reach = std::max({reach, std::fabs(clip.x / clip.w), std::fabs(clip.y / clip.w)});
        }
        // Inside the view with a margin, and not lost in it.
        EXPECT_LE(reach, 0.85f) << "panel " << i;
        EXPECT_GE(reach, 0.35f) << "panel " << i;
      }
    }
  }
}

TEST(DocumentSetup, AFailedImportLeavesDomainsAndSetupAsTheyWere) {
  SetupScreen s;
  s.editor.model.domains.custom.push_back(model::new_domain("Mine", CanvasFormat::ByteChannel, DomainUsage::Bump));
  const auto domains_before = s.editor.model.domains;
  InitialDocumentSetup& r = s.record();
  r.scene = quad_scene(false, "Broken");
  // The quad has four vertices, so valid indices end at 3. The import refuses the mesh only after
  // the setup has begun, which is what puts the restoring to the test.
  r.scene->meshes[0].indices[4] = 99;  // past the vertex list
  r.domain_setup.value = DomainSetup::BasicPbr;
  r.texture_set_display_policy.value = model::TextureSetDisplayMode::GpuForward;
  const UniqueId id = r.domain_setup.id;
  s.send(M::SetupDocument{});

  // BasicPbr would have added its domains behind "Mine". Comparing the whole value shows that none
  // of them is left and that "Mine" itself is unchanged.
  EXPECT_EQ(s.editor.model.domains, domains_before);
  ASSERT_TRUE(s.editor.initial_document_setup);
  // Taken from the editor again instead of using r, since the record may have been moved out and
  // put back. The scene must return with its bad index as it was, and the ids with it.
  const InitialDocumentSetup& back = *s.editor.initial_document_setup;
  ASSERT_TRUE(back.scene);
  EXPECT_EQ(back.scene->meshes.at(0).indices[4], 99u);
  EXPECT_EQ(back.domain_setup.value, DomainSetup::BasicPbr);
  EXPECT_EQ(back.domain_setup.id, id);
  EXPECT_EQ(back.texture_set_display_policy.value, model::TextureSetDisplayMode::GpuForward);
  EXPECT_TRUE(s.editor.model.texture_sets.empty());
  EXPECT_EQ(s.messages(),
            (std::vector<std::string>{"Could not import scene: mesh 'Broken': invalid mesh arrays or positions"}));
}

TEST(DocumentSetup, AResolutionTheCanvasesCannotTakeStopsBeforeAnyChange) {
  struct Case {
    std::optional<std::uint32_t> max_side;
    std::array<std::uint32_t, 2> size;
  };
  // The first case breaks the editor's own limit by its width alone. The other two have no such
  // limit: 4,000,000,000 does not fit a signed 32-bit side, and 2^30 by 2^30 has sides that fit
  // but 2^60 texels in total.
  for (const Case& c : {Case{64, {128, 64}}, Case{std::nullopt, {4'000'000'000u, 1}},
                        Case{std::nullopt, {1u << 30, 1u << 30}}}) {
    SetupScreen s;
    s.editor.max_texture_side = c.max_side;
    InitialDocumentSetup& r = s.record();
    r.scene = quad_scene(false);
    r.resolution_policy.value = SetupResolutionPolicy::Custom;
    r.resolution.value = c.size;
    s.send(M::SetupDocument{});
    // The record and its scene stay, so the user is still on the setup screen and can choose
    // another size.
    EXPECT_TRUE(s.editor.initial_document_setup && s.editor.initial_document_setup->scene);
    EXPECT_TRUE(s.editor.model.domains.custom.empty());
    EXPECT_TRUE(s.editor.model.surfaces.surfaces.empty());
    EXPECT_EQ(s.messages(), (std::vector<std::string>{"Layer size " + std::to_string(c.size[0]) + " x " +
                                                      std::to_string(c.size[1]) + " is too large"}));
  }
}

TEST(DocumentSetup, WithoutASceneOnlyDomainsAreAdded) {
  SetupScreen s;
  // Called only for its effect: it creates a record with default choices and no scene.
  s.record();
  s.send(M::SetupDocument{});
  EXPECT_EQ(s.domain_names(), (std::vector<std::string>{"Color"}));
  EXPECT_TRUE(s.editor.model.texture_sets.empty());
  EXPECT_FALSE(s.editor.initial_document_setup);
}

TEST(DocumentSetup, SkippingLeavesExactlyOneColourDomain) {
  SetupScreen s;
  for (const char* name : {"a", "b", "c"}) {
    // Three domains that are not colours, so the single "Color" found afterwards must be a new one
    // and not a survivor.
    s.editor.model.domains.custom.push_back(model::new_domain(name, CanvasFormat::FloatChannel, DomainUsage::Bump));
  }
  s.record().scene = quad_scene(false);
  s.send(M::ResetDomainsToDefault{});
  EXPECT_FALSE(s.editor.initial_document_setup);
  ASSERT_EQ(s.domain_names(), (std::vector<std::string>{"Color"}));
  EXPECT_EQ(s.editor.model.domains.custom[0].format, CanvasFormat::ByteColor);
  EXPECT_EQ(s.editor.model.domains.custom[0].usage, DomainUsage::Color);
  // Skipping creates no layer, so there is no canvas to paint on and the domain is not enabled for
  // editing, unlike the base domain of a new document.
  EXPECT_FALSE(s.editor.model.domains.custom[0].edit_enabled);
  EXPECT_TRUE(s.editor.model.texture_sets.empty());
  EXPECT_TRUE(s.messages().empty());
}

TEST(DocumentSetup, NeutralCanvasesPerFormat) {
  const auto r8 = fill_neutral_canvas(CanvasFormat::ByteChannel, 3, 1);
  EXPECT_EQ(std::get<model::CanvasStorage::R8>(r8->value).pages.at(0).at(2), 128);
  const auto r32 = fill_neutral_canvas(CanvasFormat::FloatChannel, 1, 3);
  EXPECT_EQ(std::get<model::CanvasStorage::R32F>(r32->value).pages.at(0).at(2), 0.5f);
  // A side of zero counts as success: the result can be read and holds the variant's first
  // alternative. A negative side is an error, so that result must be checked with ok() before it
  // is used.
  EXPECT_TRUE(fill_neutral_canvas(CanvasFormat::ByteColor, 0, 5)->value.index() == 0);
  EXPECT_FALSE(fill_neutral_canvas(CanvasFormat::ByteColor, -1, 5).ok());
}

}  // namespace
}  // namespace orvel
