#pragma once

// The undo history's property tests: random small documents, random recorded actions through
// the editor's own handlers and dispatcher, and the comparison of whole models. ORVEL_UNDO_SEEDS=N
// runs seeds 1..N instead of the fixed set; ORVEL_UNDO_SEED=S replays seed S alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/state/asset_entry.h"
#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"
#include "core/state/frame_context.h"
#include "core/state/tool_preset_handle.h"
#include "filesys/persistent_file.h"
#include "test_dir.h"

namespace orvel {

class AppMessage;

namespace undo_property {

using model::Model;

// splitmix64: the same numbers on every platform and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
  float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1 << 24); }

 private:
  std::uint64_t state_;
};

// A random document of one or two texture sets and one to three surfaces; `small` keeps its
// canvases a few texels wide.
Model random_document(Rng& rng, bool small);

// Every surface's UVs moved whole tiles away from the unit square, as tiling UVs are: what
// is painted there wraps into the layers.
void tile_the_uvs(Model& m);

// The first place where `got` differs from `want`, empty when they are the same.
std::string first_difference(const Model& got, const Model& want);

// A random document in an editor, with the files and tools its random actions use.
struct Session {
  EditorState editor;
  FrameContext frame;
  EditorFrameServices services;
  std::vector<SharedToolPreset> tools;
  Rng rng;
  std::ostringstream log;
  int made = 0;
  testing::TestDir dir;
  // A 2 x 1 binary PPM for the normal-map imports.
  PersistentFile normal_map =
      PersistentFile::file_system(dir.write("normal.ppm", std::string_view("P6\n2 1\n255\n\x80\x40\xff\xff\x00\xc0", 17)));

  // A 3 x 2 colour image and a file that does not load, for the layer imports.
  PersistentFile image = PersistentFile::file_system(dir.write(
      "image.ppm", std::string_view("P6\n3 2\n255\n\xff\x00\x00\x00\xff\x00\x00\x00\xff\x10\x20\x30\x80\x80\x80\xff\xff\xff", 29)));
  PersistentFile broken_image = PersistentFile::file_system(dir.write("broken.png", "not an image"));

  // A 3 x 2 colour asset in the asset library, for the new layers made from an asset.
  AssetEntry asset;

  explicit Session(std::uint64_t seed, bool small);
  ~Session();

  Model& m() { return editor.model; }

  // The panel a user paints through: the active surface seen whole from +z. Its tool blit
  // views are built on the CPU where the frame's GPU blit would have filled them; the frame
  // has an empty GPU slot, so the press's blit keeps them.
  void paint_panel();

  // One random recorded action; the model stays valid after every one.
  void action(bool small);

  // One random attempt of the kinds above while every record write fails: true when it
  // reported one dropped entry on standard error (the change then stands without one).
  bool attempt_with_writes_failing(bool small);

  // The serial of the newest undo entry, 0 when there is none: it changes when an entry is filed.
  std::uint64_t newest_serial() const;

  // The ids of the records in the undo and redo lists.
  std::set<std::string> listed_ids() const;

 private:
  template <class Change>
  void scene_edit(const std::string& what, Change&& change);

  template <class Change>
  void model_edit(const std::string& what, Change&& change);

  template <class Change>
  void surface_edit(std::size_t s, const std::string& what, Change&& change);

  // Where the frame's tool blit leaves the active surface under the panel.
  void blit_active_surface();

  // A panel pixel over the surface when the blit saw one, else anywhere on the panel.
  model::Vec2f stroke_point(const std::vector<std::uint32_t>& covered);

  void send(AppMessage message);

  // Sends `message` through the dispatcher without a frame, as a panel's button does, logged with
  // `about`; true when it filed an undo entry.
  bool dispatch(AppMessage message, const std::string& about);

  // A real stroke of a random tool through the dispatcher: the preset made active, then a
  // press, drags at least 4 pixels apart (never held back by a tool's input throttle) and a
  // release over the active surface. False when it filed no entry.
  bool tool_stroke();

  bool scene_action();

  bool surface_action();

  bool model_action(bool small);

  // The layer stack and domain handlers themselves. False when the roll pushed no entry
  // (a refused size, a move to the same place), which leaves the model as it was.
  bool editor_action();

  // The surface, symmetry and triangle messages through the dispatcher, now and then for a
  // surface that does not exist. False when the roll pushed no entry.
  bool surface_message();

  // The export profile edits through the dispatcher, now and then for an entry or slot that
  // does not exist. False when the roll pushed no entry.
  bool export_message();

  // The texture-set, layer content, merge and layer image messages through the
  // dispatcher, now and then for a set or layer that does not exist. False when the roll
  // pushed no entry.
  bool layer_message();

  // The other recorded messages: layer properties, domain settings, the surface selection
  // and assets as new layers.
  // False when the roll pushed no entry.
  bool other_message();
};

// The seeds to run: the fixed set, or the ones the environment names.
std::vector<std::uint64_t> seeds();

class UndoProperty : public ::testing::Test {
 protected:
  void SetUp() override;

  // Every record folder made since the start belongs to a listed record.
  void expect_no_stray_folders(const Session& run, std::uint64_t seed);

  void expect_model(const Session& run, const Model& want, std::uint64_t seed, const std::string& when);

  std::set<std::string> before_;
};

}  // namespace undo_property
}  // namespace orvel
