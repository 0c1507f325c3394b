// The scene, surface and model records of the undo history.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codec_test_support.h"
#include "core/document/model_history_record.h"
#include "core/document/new_document.h"
#include "core/model/record_writer.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/scene_record.h"
#include "core/state/surface_record.h"
#include "document_test_support.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using model::testing::bytes;
using model::testing::hex;

// Only forms the path and creates nothing, which lets tests ask whether a folder exists. The
// dereference needs a history root directory to be available.
fs::path folder_of(const HistoryRecorder& r) { return *history_root_directory() / r.id; }

// Plants a handmade file where a restore will look for it. The folder comes first because a file
// stream does not create directories, and the stream is a temporary, so the file is flushed and
// closed before the caller goes on. A failed ASSERT leaves only this helper, not the calling test.
void put_file(const HistoryRecorder& r, const std::string& name, const std::vector<std::byte>& content) {
  ASSERT_TRUE(create_recorder_directory(r).ok());
  std::ofstream(folder_of(r) / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

template <class R>
std::vector<std::byte> encoded(const R& value) {
  model::MemorySink sink;
  EXPECT_TRUE(model::write_record_to(sink, value).ok());
  return sink.take();
}

// A default SymmetryConfig as MessagePack, with quoted text standing for its characters. 84 opens
// a map of four, dc 00 10 an array of 16 floats and 99 one of 9. ca 3f 80 00 00 is 1.0, so both
// matrices are identities; c3 and c2 are true and false, which leaves only the first axis on. A
// change to the defaults or the key order has to be repeated here.
std::string sym_bytes() {
  return R"(84 ab "local_space" dc 00 10 ca 3f 80 00 00 ca 00 00 00 00 ca 00 00 00 00 ca 00 00 00 00
            ca 00 00 00 00 ca 3f 80 00 00 ca 00 00 00 00 ca 00 00 00 00 ca 00 00 00 00 ca 00 00 00 00
            ca 3f 80 00 00 ca 00 00 00 00 ca 00 00 00 00 ca 00 00 00 00 ca 00 00 00 00 ca 3f 80 00 00
            a4 "axis" 93 c3 c2 c2 a7 "uv_axis" 92 c2 c2 ae "uv_local_space" 99 ca 3f 80 00 00 ca 00 00 00 00
            ca 00 00 00 00 ca 00 00 00 00 ca 3f 80 00 00 ca 00 00 00 00 ca 00 00 00 00 ca 00 00 00 00
            ca 3f 80 00 00)";
}

class PropertyRecords : public ::testing::Test {
 protected:
  // Also called by hand at the top of the table loops below, because cases share one fixture and
  // an accepted file changes the model. The runtime is reset after the model is assigned so that
  // it matches the new surfaces.
  void SetUp() override {
    editor.model = testing::populated_model();
    reset_document_runtime(editor);
  }
  EditorState editor = testing::make_editor();
};

// ---- scene ------------------------------------------------------------------------------

TEST_F(PropertyRecords, SceneFileOfTheEmptyDocument) {
  EditorState empty = testing::make_editor();
  const HistoryRecorder r = new_history_recorder("history.surface.select");
  ASSERT_TRUE(record_scene(r, empty).ok());
  // An unset active surface is written as nil (c0) under its key rather than left out, and empty
  // lists as 90, so the map has three entries even for an empty document.
  EXPECT_EQ(hex(testing::file_bytes(folder_of(r) / "scene.bin")),
            hex(bytes(R"(83 ae "active_surface" c0 a8 "surfaces" 90 ac "texture_sets" 90)")));
  remove_recorder_directory(r.id);
}

TEST_F(PropertyRecords, SceneFileKeepsPaddingAndReferenceResolution) {
  const HistoryRecorder r = new_history_recorder("x");
  ASSERT_TRUE(record_scene(r, editor).ok());
  const auto file = testing::file_bytes(folder_of(r) / "scene.bin");
  const std::string text = hex(file);
  // 85 opens a map of five entries for the texture set. Its active layer is 1, and the padding in
  // the next check is cd 01 2c, a two-byte integer: 0x012c = 300.
  EXPECT_NE(text.find(hex(bytes(R"(85 a4 "name" a4 "Body" b0 "active_layer_idx" 01)"))), std::string::npos);
  EXPECT_NE(text.find(hex(bytes(R"(a7 "padding" cd 01 2c b4 "reference_resolution" 92 02 02)"))), std::string::npos);

  model::Model before = editor.model;
  // Touches a texture set, one of its layers and a surface, so the comparison below fails if the
  // record leaves out any of these levels.
  editor.model.texture_sets[0].padding = 4;
  editor.model.texture_sets[0].reference_resolution = {64, 64};
  editor.model.texture_sets[0].layers[0].blend_factor = 0.25f;
  editor.model.surfaces.surfaces[0].symmetry.axis = {false, true, true};
  const model::Model changed = editor.model;
  // A restore first saves the current state under the new recorder and returns that as the
  // counter-record. Restoring the counter-record therefore acts as redo and brings back the
  // changed model.
  auto counter = std::make_unique<SceneHistoryRecord>(r)->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(editor.model, before);
  counter->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(editor.model, changed);
}

TEST_F(PropertyRecords, SceneReading) {
  // Stops right after the blend_mode key so that each case can append its own value. The factor ca
  // 3f 00 00 00 is 0.5 and c2 is false, the values checked at the end of the loop.
  const std::string layer = R"(84 a4 "name" a1 "L" ac "blend_factor" ca 3f 00 00 00 a7 "visible" c2 aa "blend_mode" )";
  // Carries no map header: a case puts 83 in front for these three keys, or 84 when it adds a
  // fourth. The 91 opens a list of one layer, which has to follow.
  const std::string set_head = R"(a4 "name" a1 "T" b0 "active_layer_idx" 00 a6 "layers" 91 )";
  struct Case {
    const char* what;
    std::string file;
    bool applies;
    model::BlendMode mode = model::BlendMode::Mix;
  };
  const std::string top = R"(83 ae "active_surface" 00 a8 "surfaces" 90 ac "texture_sets" 91 )";
  // Blend modes are accepted as a name, an index, raw bytes or a one-entry map, but index 13 and
  // unknown names are refused. Unknown keys are skipped together with their value, a repeated key
  // is an error, and a record may come as an array in field order. Indices must fall inside their
  // lists: layer 7 of an empty list is refused.
  const Case cases[] = {
      {"mode by name", top + "83 " + set_head + layer + R"(a6 "Screen")", true, model::BlendMode::Screen},
      {"mode as index 2", top + "83 " + set_head + layer + "02", true, model::BlendMode::Multiply},
      {"mode as raw bytes", top + "83 " + set_head + layer + R"(c4 07 "Overlay")", true, model::BlendMode::Overlay},
      {"mode as a one-entry map", top + "83 " + set_head + layer + R"(81 a6 "Darken" c0)", true,
       model::BlendMode::Darken},
      {"mode index 13", top + "83 " + set_head + layer + "0d", false},
      {"unknown mode name", top + "83 " + set_head + layer + R"(a3 "Add")", false},
      {"extra key foo", top + "84 " + set_head + layer + R"(02 a3 "foo" 93 01 02 03)", true, model::BlendMode::Multiply},
      {"name twice", top + R"(84 a4 "name" a1 "T" )" + set_head + layer + "02", false},
      {"array form", R"(93 00 90 91 93 a1 "T" 00 91 94 a1 "L" ca 3f 00 00 00 c2 02)", true, model::BlendMode::Multiply},
      {"short array", R"(93 00 90 91 92 a1 "T" 00)", false},
      {"optional indices absent", R"(82 a8 "surfaces" 90 ac "texture_sets" 90)", true},
      {"surfaces missing", R"(82 ae "active_surface" 00 ac "texture_sets" 90)", false},
      {"ends early", top + "83 " + set_head + R"(84 a4 "name" a1)", false},
      {"wrong kind", R"(83 ae "active_surface" a1 "x" a8 "surfaces" 90 ac "texture_sets" 90)", false},
      {"active surface out of range", R"(83 ae "active_surface" 05 a8 "surfaces" 90 ac "texture_sets" 90)", false},
      {"active layer out of range", top + R"(83 a4 "name" a1 "T" b0 "active_layer_idx" 07 a6 "layers" 90)", false},
  };
  for (const Case& c : cases) {
    SetUp();
    const model::Model before = editor.model;
    const HistoryRecorder r = new_history_recorder("x");
    put_file(r, "scene.bin", bytes(c.file));
    auto counter = restore_scene_record(r, new_history_recorder("x"), editor);
    remove_recorder_directory(r.id);
    // The counter-record is written even when the file turns out to be unusable, so the step can
    // still change sides in the history.
    EXPECT_TRUE(fs::exists(folder_of(*counter->recorder()) / "scene.bin")) << c.what;
    // Comparing the whole model shows that a refusal is all or nothing. The file with layer index
    // 7, for example, has a readable active surface and set name, and neither may reach the model.
    if (!c.applies) {
      EXPECT_EQ(editor.model, before) << c.what;
      continue;
    }
    // This file lists no texture sets, so the checks on set "T" below do not apply to it. A
    // left-out active_surface reads as none.
    if (std::string(c.what) == "optional indices absent") {
      EXPECT_FALSE(editor.model.surfaces.active_surface_idx) << c.what;
      continue;
    }
    const auto& set = editor.model.texture_sets[0];
    EXPECT_EQ(set.name, "T") << c.what;
    EXPECT_EQ(set.active_layer_idx, 0u) << c.what;
    EXPECT_EQ(set.layers[0].name, "L") << c.what;
    EXPECT_EQ(set.layers[0].blend_factor, 0.5f) << c.what;
    EXPECT_FALSE(set.layers[0].visible) << c.what;
    EXPECT_EQ(set.layers[0].blend_mode, c.mode) << c.what;
    EXPECT_EQ(set.layers[1], before.texture_sets[0].layers[1]) << c.what;  // beyond the saved entries
    EXPECT_EQ(set.padding, before.texture_sets[0].padding) << c.what;    // not in the file: kept
    EXPECT_EQ(editor.model.surfaces.active_surface_idx, 0u) << c.what;
  }
}

TEST_F(PropertyRecords, SceneEntriesBeyondTheCurrentListsAreIgnored) {
  // Three surfaces are recorded and one is removed before the restore. Entries are matched by
  // position, so S0 and S1 return and S2 has no target. The scene record never changes the length
  // of a list; bringing back removed entries is the work of the model record.
  editor.model.surfaces.surfaces.push_back(editor.model.surfaces.surfaces[0]);
  editor.model.surfaces.surfaces.push_back(editor.model.surfaces.surfaces[0]);
  for (std::size_t i = 0; i < 3; ++i) editor.model.surfaces.surfaces[i].name = "S" + std::to_string(i);
  const HistoryRecorder r = new_history_recorder("x");
  ASSERT_TRUE(record_scene(r, editor).ok());
  editor.model.surfaces.surfaces.pop_back();
  for (auto& s : editor.model.surfaces.surfaces) s.name = "renamed";
  auto counter = std::make_unique<SceneHistoryRecord>(r)->restore(new_history_recorder("x"), editor);
  ASSERT_EQ(editor.model.surfaces.surfaces.size(), 2u);
  EXPECT_EQ(editor.model.surfaces.surfaces[0].name, "S0");
  EXPECT_EQ(editor.model.surfaces.surfaces[1].name, "S1");

  // A deleted file: nothing changes, and the counter-record still holds the current state.
  fs::remove(folder_of(*counter->recorder()) / "scene.bin");
  const model::Model now = editor.model;
  auto back = counter->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(editor.model, now);
  EXPECT_TRUE(fs::exists(folder_of(*back->recorder()) / "scene.bin"));
}

// ---- surface ----------------------------------------------------------------------------

TEST_F(PropertyRecords, SurfaceFileBytes) {
  model::MeshSurface bare;
  // Integers take their shortest MessagePack form: 127 still fits the single byte 7f, while 128
  // needs the prefix cc and then 80. The index is written as given, without a list to check it
  // against.
  for (const auto& [index, head] : {std::pair<std::uint64_t, std::string>{127, "7f"}, {128, "cc 80"}}) {
    const HistoryRecorder r = new_history_recorder("x");
    ASSERT_TRUE(record_surface(r, bare, index).ok());
    EXPECT_EQ(hex(testing::file_bytes(folder_of(r) / "surface.bin")),
              hex(bytes(R"(84 ab "surface_idx" )" + head + R"( aa "normal_map" c0 a8 "symmetry" )" + sym_bytes() +
                        R"( af "triangle_states" c4 00)")));
    remove_recorder_directory(r.id);
  }
  const HistoryRecorder r = new_history_recorder("x");
  ASSERT_TRUE(record_surface(r, editor.model.surfaces.surfaces[0], 0).ok());
  const std::string text = hex(testing::file_bytes(folder_of(r) / "surface.bin"));
  // Pixels are stored as one binary block of three bytes each, so a 1 x 1 map has length 03.
  // Triangle states take two bytes per triangle in the same way, and the single triangle gives c4
  // 02.
  EXPECT_NE(text.find(hex(bytes(R"(aa "normal_map" 82 a6 "pixels" c4 03 80 80 ff aa "resolution" 92 01 01)"))),
            std::string::npos);
  EXPECT_NE(text.find(hex(bytes(R"(af "triangle_states" c4 02 01 00)"))), std::string::npos);
  remove_recorder_directory(r.id);

  // Out of range: no recorder, no folder.
  const HistoryRecorder out = new_history_recorder("x");
  // The list holds one surface, so index 1 is refused, and that has to happen before the folder is
  // created. The same recorder still works for index 0 afterwards.
  EXPECT_FALSE(try_record_surface(out, editor.model.surfaces.surfaces, 1));
  EXPECT_FALSE(fs::exists(folder_of(out)));
  EXPECT_TRUE(try_record_surface(out, editor.model.surfaces.surfaces, 0));
  remove_recorder_directory(out.id);
}

TEST_F(PropertyRecords, SurfaceReading) {
  const std::string sym = sym_bytes();
  const std::string nm = R"(82 a6 "pixels" c4 03 01 02 03 aa "resolution" 92 01 01)";
  struct Case {
    const char* what;
    std::string file;
    bool applies;
  };
  // Only surface_idx and triangle_states must be present. A normal map that is nil or left out
  // clears the current one, whereas symmetry and triangle states that are nil keep theirs. Sizes
  // have to agree: a 2 x 1 map needs 6 bytes and gets 3, 10 bytes are not a multiple of 3, and 4
  // state bytes describe two triangles where the surface has one.
  const Case cases[] = {
      {"whole", R"(84 ab "surface_idx" 00 aa "normal_map" )" + nm + R"( a8 "symmetry" )" + sym +
                    R"( af "triangle_states" c4 02 00 01)", true},
      {"array form", "94 00 " + nm + " " + sym + " c4 02 00 01", true},
      {"nil symmetry and states keep the surface's", R"(84 ab "surface_idx" 00 aa "normal_map" )" + nm +
                    R"( a8 "symmetry" c0 af "triangle_states" c0)", true},
      {"missing normal map and symmetry", R"(82 ab "surface_idx" 00 af "triangle_states" c0)", true},
      {"missing triangle states", R"(82 ab "surface_idx" 00 aa "normal_map" c0)", false},
      {"short array", "93 00 c0 c0", false},
      {"pixels of 10 bytes", R"(82 ab "surface_idx" 00 aa "normal_map" 82 a6 "pixels" c4 0a 00 00 00 00 00 00 00 00 00 00 aa "resolution" 92 01 01 af "triangle_states" c0)" , false},
      {"pixels not matching the resolution", R"(82 ab "surface_idx" 00 aa "normal_map" 82 a6 "pixels" c4 03 01 02 03 aa "resolution" 92 02 01 af "triangle_states" c0)", false},
      {"odd triangle states", R"(82 ab "surface_idx" 00 af "triangle_states" c4 03 00 01 01)", false},
      {"triangle states of another count", R"(82 ab "surface_idx" 00 af "triangle_states" c4 04 00 01 01 01)", false},
      {"no such surface", R"(82 ab "surface_idx" 01 af "triangle_states" c0)", false},
      {"index twice", R"(83 ab "surface_idx" 00 ab "surface_idx" 00 af "triangle_states" c0)", false},
  };
  for (const Case& c : cases) {
    SetUp();
    // Differs from the default symmetry in the files, so a kept symmetry can be told apart from an
    // overwritten one.
    editor.model.surfaces.surfaces[0].symmetry.uv_axis = {true, true};
    const model::Model before = editor.model;
    // Cleared so that a set flag can come only from the restore. Loading symmetry and triangle
    // states must set it, while replacing just the normal map must not.
    editor.surface_runtimes[0].gpu_dirty = false;
    const HistoryRecorder r = new_history_recorder("x");
    put_file(r, "surface.bin", bytes(c.file));
    auto counter = restore_surface_record(r, new_history_recorder("x"), editor);
    remove_recorder_directory(r.id);
    const model::MeshSurface& s = editor.model.surfaces.surfaces[0];
    if (!c.applies) {
      EXPECT_EQ(editor.model, before) << c.what;
      // Unlike the scene record, a refused surface file leaves no folder for the counter-record,
      // although the counter-record object itself is still returned.
      EXPECT_FALSE(fs::exists(folder_of(*counter->recorder()))) << c.what;
      continue;
    }
    EXPECT_TRUE(fs::exists(folder_of(*counter->recorder()) / "surface.bin")) << c.what;
    const std::string what = c.what;
    if (what == "missing normal map and symmetry") {
      EXPECT_FALSE(s.normal_map) << c.what;
    } else {
      ASSERT_TRUE(s.normal_map) << c.what;
      EXPECT_EQ(s.normal_map->pixels[0], (model::Rgb8{1, 2, 3})) << c.what;
    }
    if (what == "whole" || what == "array form") {
      EXPECT_EQ(s.symmetry, model::SymmetryConfig{}) << c.what;
      EXPECT_EQ(s.source_triangle_states[0], (model::TriangleState{0, 1})) << c.what;
      EXPECT_TRUE(editor.surface_runtimes[0].gpu_dirty) << c.what;
    } else {
      EXPECT_EQ(s.symmetry, before.surfaces.surfaces[0].symmetry) << c.what;
      EXPECT_EQ(s.source_triangle_states, before.surfaces.surfaces[0].source_triangle_states) << c.what;
      EXPECT_FALSE(editor.surface_runtimes[0].gpu_dirty) << c.what;
    }
  }
}

TEST_F(PropertyRecords, SurfaceUndoAndRedo) {
  const HistoryRecorder r = new_history_recorder("history.triangle.select");
  ASSERT_TRUE(record_surface(r, editor.model.surfaces.surfaces[0], 0).ok());
  const model::Model before = editor.model;
  // The edit removes the normal map as well, so the redo has to store nil for it and clear the map
  // again after the undo has put it back.
  editor.model.surfaces.surfaces[0].source_triangle_states[0].selected = 0;
  editor.model.surfaces.surfaces[0].normal_map.reset();
  const model::Model after = editor.model;
  auto redo = std::make_unique<SurfaceHistoryRecord>(r)->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(editor.model, before);
  redo->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(editor.model, after);
}

// ---- model ------------------------------------------------------------------------------

TEST_F(PropertyRecords, ModelUndoKeepsTheLayoutAndClearsTheExportSelection) {
  const HistoryRecorder r = new_history_recorder("history.texture_set.remove");
  ASSERT_TRUE(record_model(r, editor.model).ok());
  const model::Model before = editor.model;
  editor.model.texture_sets.clear();
  // The reference goes together with the sets, because a model whose surface names a texture set
  // that does not exist fails validation, as the last test shows.
  editor.model.surfaces.surfaces[0].texture_set_idx.reset();
  editor.model.domains.custom.clear();
  editor.model.layout.panels.push_back(model::new_default_panel());  // the user split the view
  editor.selected_export_texture = 0;
  // Undo brings back the document but not the arrangement of panels. The split made after
  // recording must survive even though the file also holds the older layout.
  const model::PanelLayout split = editor.model.layout;
  auto counter = std::make_unique<ModelHistoryRecord>(r)->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(editor.model.texture_sets, before.texture_sets);
  EXPECT_EQ(editor.model.surfaces, before.surfaces);
  EXPECT_EQ(editor.model.domains, before.domains);
  EXPECT_EQ(editor.model.layout, split);
  EXPECT_FALSE(editor.selected_export_texture);
  // Runtimes run parallel to the surfaces, so a restore that replaces the surface list has to
  // leave one runtime for each.
  EXPECT_EQ(editor.surface_runtimes.size(), editor.model.surfaces.surfaces.size());
  // A new panel never takes an id a restored one carries.
  EXPECT_GT(model::new_default_panel().id_hash, before.layout.panels[0].id_hash);

  // A deleted file changes nothing; the step still moves to the redo list.
  fs::remove(folder_of(*counter->recorder()) / "model");
  // Going through the history list exercises the whole step: undo_history takes the record off the
  // undo list, restores it and files its counter-record under redo. The return value 1 counts the
  // step as done although its file is gone.
  push_history_record(editor.history, std::move(counter));
  const model::Model now = editor.model;
  EXPECT_EQ(undo_history(editor, 1), 1u);
  EXPECT_EQ(editor.model, now);
  EXPECT_TRUE(editor.history.undo.empty());
  ASSERT_EQ(editor.history.redo.size(), 1u);
  EXPECT_TRUE(fs::exists(folder_of(*editor.history.redo[0]->recorder()) / "model"));
  clear_history(editor);
}

TEST_F(PropertyRecords, ModelThatFailsValidationChangesNothing) {
  model::Model broken = editor.model;
  // Index 9 is past the end of the texture sets. Recording does not check this and succeeds, so
  // the restore has to catch it before it touches the editor.
  broken.surfaces.surfaces[0].texture_set_idx = 9;
  const HistoryRecorder r = new_history_recorder("x");
  ASSERT_TRUE(record_model(r, broken).ok());
  const model::Model before = editor.model;
  auto counter = restore_model_record(r, new_history_recorder("x"), editor);
  remove_recorder_directory(r.id);
  EXPECT_EQ(editor.model, before);
  // The current model is saved even though the file was refused, just as with the scene record.
  EXPECT_TRUE(fs::exists(folder_of(*counter->recorder()) / "model"));
}

}  // namespace
}  // namespace orvel
