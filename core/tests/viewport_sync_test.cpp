// The frame preparation against a recording stand-in for the GPU: step order, what a quiet
// frame does, release and rebuild, and the texture-set tile and G-buffer decisions.

#include "core/state/viewport/viewport_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <functional>
#include <optional>
#include <string>

#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/tool/pending_paint.h"
#include "viewport_scene_support.h"

namespace orvel {
namespace {

// An empty subclass is enough: the frame code needs some object to keep in environment.gpu, and
// the tests look only at whether that pointer is set.
struct FakeEnvironment : EnvironmentGpu {};

// Each creating or writing override appends one line of text to calls, so a whole frame can be
// compared as an ordered list. The create methods hand back real but empty objects, which lets the
// next frame find its resources in place and stay quiet.
class RecordingGpu final : public ViewportGpu {
 public:
  // Grows across frames; a test that wants one frame alone clears it first.
  std::vector<std::string> calls;
  std::vector<TexelRect> display_writes;  // colour writes into display textures
  // Full copies of the bytes, since the spans handed to write_gbuffer do not own their data. The
  // entries follow the order of the writes.
  std::vector<std::vector<std::byte>> gbuffer_data;
  // When set, runs at the end of every write_texture_set call, previews included, so a test can
  // change state in the middle of an upload.
  std::function<void()> on_write;
  bool renderer = false;

  // Not logged, so asking whether a renderer exists leaves no trace in a quiet frame's call list.
  bool has_renderer() const override { return renderer; }
  void create_renderer() override {
    renderer = true;
    calls.push_back("renderer");
  }
  void drop_renderer() override {
    renderer = false;
    calls.push_back("drop renderer");
  }
  // Set: every surface is refused with this reason, as a device refuses a mesh past its limits.
  std::optional<std::string> refusal;
  // The call is logged even for a surface that was refused before. A reason already stored in the
  // runtime is kept, so the refusal is set once per runtime and not renewed on later frames.
  void refresh_surface(const model::MeshSurface&, model::SurfaceRuntime& runtime,
                       std::span<const model::TextureSet>) override {
    calls.push_back("surface");
    if (refusal && !runtime.gpu_refusal) runtime.gpu_refusal = refusal;
  }
  std::unique_ptr<EnvironmentGpu> create_environment(const EnvironmentMap& env) override {
    calls.push_back("environment " + std::to_string(env.face_size));
    return std::make_unique<FakeEnvironment>();
  }
  void record_ibl_passes(const EnvironmentMap&) override { calls.push_back("ibl"); }
  // The size stored here matters later: write_texture_set receives no kind and tells previews from
  // displays by these two fields.
  std::unique_ptr<TextureSetTextures> create_texture_set_textures(TextureSetTexturesKind kind, std::uint32_t w,
                                                                  std::uint32_t h, bool material) override {
    calls.push_back(std::string(kind == TextureSetTexturesKind::Preview ? "preview " : "display ") +
                    std::to_string(w) + "x" + std::to_string(h) + (material ? " material" : ""));
    auto t = std::make_unique<TextureSetTextures>();
    t->width = w;
    t->height = h;
    t->has_material = material;
    return t;
  }
  // A pair of 128 x 128 counts as a preview, anything else as a display. A scene whose display
  // were itself 128 x 128 would be logged wrongly, so the tests here use 300 x 200.
  void write_texture_set(TextureSetTextures& t, bool material, const TexelRect& rect,
                         std::span<const std::byte> texels) override {
    // Four bytes per texel, tightly packed without row padding: the 44 x 72 corner tile must
    // arrive as 12672 bytes. The first factor is widened so that the product is computed in
    // size_t.
    EXPECT_EQ(texels.size(), std::size_t{rect.width} * rect.height * 4);
    calls.push_back(std::string(t.width == 128 && t.height == 128 ? "write preview" : "write display") +
                    (material ? " material" : ""));
    // Material writes are left out, so a tile adds one entry even when both textures of the pair
    // are written.
    if (!material && !(t.width == 128 && t.height == 128)) display_writes.push_back(rect);
    if (on_write) on_write();
  }
  std::unique_ptr<ViewportGbufferGpu> create_gbuffer(std::uint32_t w, std::uint32_t h) override {
    calls.push_back("gbuffer " + std::to_string(w) + "x" + std::to_string(h));
    return std::make_unique<ViewportGbufferGpu>();
  }
  // The log line carries the rectangle after clipping, as "gbuffer color x,y WxH", so a test can
  // check position and size from the text alone.
  void write_gbuffer(ViewportGbufferGpu&, bool material, const TexelRect& rect,
                     std::span<const std::byte> texels) override {
    calls.push_back(std::string(material ? "gbuffer material " : "gbuffer color ") + std::to_string(rect.x) + "," +
                    std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" + std::to_string(rect.height));
    gbuffer_data.emplace_back(texels.begin(), texels.end());
  }

  // Matches at the start of the string only, because rfind is told to look no further than
  // position 0. A short prefix takes in the longer names: "write display" also counts "write
  // display material".
  int count(const std::string& prefix) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
};

model::Domain domain(model::DomainUsage usage) {
  model::Domain d;
  d.usage = usage;
  return d;
}

// One 300 x 200 texture set drawn on the GPU, on one surface shown in one 3D panel of 40 x 30.
EditorState make_scene() {
  model::CanvasLayer layer;
  layer.resolution = {300, 200};
  layer.domain_storages = {model::DomainStorage::disabled(), model::DomainStorage::constant({1, 0, 0, 1})};
  EditorState editor = testing::one_layer_viewport_scene({domain(model::DomainUsage::Color)}, std::move(layer));
  // Sets the G-buffer size that the first frame must ask for, seen in the log as "gbuffer 40x30".
  editor.panel_view_states[0].render_size = {40, 30};
  return editor;
}

// The complete log of a frame that starts with nothing made. Two situations must give this same
// list: the very first frame, and the first frame after a release. The preview gets a colour and a
// material write, while the display gets colour alone because the scene has no material domain.
std::vector<std::string> first_frame_calls() {
  std::vector<std::string> want = {"renderer", "surface", "surface", "environment 16",
                                   "preview 128x128", "write preview", "write preview material",
                                   "display 300x200"};
  // One colour write per tile: 300 texels need 3 columns of 128 and 200 texels need 2 rows, which
  // makes 6.
  for (int i = 0; i < 6; ++i) want.push_back("write display");
  want.push_back("gbuffer 40x30");
  want.push_back("ibl");
  return want;
}

// The first dereference unwraps the result of write(), the second goes through the lock guard to
// the bits. There must be a value to unwrap, so the poisoned set below is replaced before its bits
// are read again.
BitVec& bits(EditorState& editor) { return **editor.texture_set_runtimes[0].display_tile_dirty->write(); }
bool bit(EditorState& editor, std::size_t k) { return (*editor.texture_set_runtimes[0].display_tile_dirty->read())->get(k); }

// Tiles are 128 texels square, numbered row by row, and cut off at the right and bottom edges.
// Tile 5 of 3 columns is column 2, row 1, so it starts at (256, 128) and keeps 300 - 256 = 44 by
// 200 - 128 = 72 texels.
TEST(ViewportSync, TileGeometry) {
  EXPECT_EQ(display_tile_count(300, 200), 6u);
  EXPECT_EQ(display_tile_rect(5, 300, 200), (TexelRect{256, 128, 44, 72}));
  EXPECT_EQ(display_tile_rect(0, 300, 200), (TexelRect{0, 0, 128, 128}));
  // An exact multiple of 128 must not add an empty column or row: 256 x 256 gives 2 x 2 tiles, and
  // the last one is full size.
  EXPECT_EQ(display_tile_count(256, 256), 4u);
  EXPECT_EQ(display_tile_rect(3, 256, 256), (TexelRect{128, 128, 128, 128}));
  // A set without texels has no tiles, and asking for tile 0 anyway yields an empty rectangle.
  EXPECT_EQ(display_tile_count(0, 0), 0u);
  EXPECT_EQ(display_tile_rect(0, 0, 0), TexelRect{});
}

TEST(ViewportSync, AToolInteractionIsActiveWhileAStrokeOrAModalRuns) {
  EditorState editor("orv", nullptr);
  EXPECT_FALSE(is_tool_interaction_active(editor));
  // State 0 is a running modal and not the idle state, so a plain test for non-zero would miss it.
  // Idle is what clear() leaves behind.
  for (std::uint8_t state : {std::uint8_t{0}, InteractionModal::kStroke}) {
    editor.modal->state = state;
    EXPECT_TRUE(is_tool_interaction_active(editor));
  }
  editor.modal->clear();
  EXPECT_FALSE(is_tool_interaction_active(editor));
}

TEST(ViewportSync, StepOrderQuietFrameAndRebuildAfterRelease) {
  EditorState editor = make_scene();
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  // Output is captured around this call because the tile count and the environment messages are
  // printed to standard output and checked below.
  sync_viewport_gpu_resources(editor, gpu);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gpu.calls, first_frame_calls());
  EXPECT_NE(out.find("Updating 6 dirty tiles\n"), std::string::npos);
  EXPECT_NE(out.find("[IBL] Processing environment (one-shot)...\n[IBL] Processing complete.\n"), std::string::npos);
  EXPECT_TRUE(editor.environment.ibl_processed);
  EXPECT_TRUE(editor.ibl_ready);
  // Uploaded tiles must lose their mark, otherwise the next frame would write all six again.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_FALSE(bit(editor, k));

  // Nothing changed: the surfaces are asked and nothing is made, written or processed.
  gpu.calls.clear();
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_EQ(gpu.calls, (std::vector<std::string>{"surface", "surface"}));

  // Besides dropping the resources, the release has to mark everything as out of date: the
  // environment as unprocessed, all six tiles as dirty and the whole 40 x 30 panel for upload.
  // Without those marks the next frame would make new textures and leave them unfilled.
  release_viewport_gpu_resources(editor, gpu);
  EXPECT_FALSE(editor.environment.gpu);
  EXPECT_FALSE(editor.environment.ibl_processed);
  EXPECT_FALSE(editor.texture_set_runtimes[0].display_preview);
  EXPECT_FALSE(*editor.panel_view_states[0].gbuffer.borrow());
  for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(bit(editor, k));
  EXPECT_EQ(editor.panel_view_states[0].dirty->upload_rects,
            (model::DirtyRectList{{0, 0, 40, 30}}));
  gpu.calls.clear();
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  // The whole-panel upload rectangle has no sampled buffer yet, so it writes nothing.
  EXPECT_EQ(gpu.calls, first_frame_calls());
}

TEST(ViewportSync, ASurfaceTheDeviceRefusesIsToldWithItsNameAndReasonWhenRefused) {
  EditorState editor = make_scene();
  // A centre of its own, so the snapshot holds nothing but what these frames post.
  editor.notifications = std::make_shared<NotificationCenter>();
  editor.model.surfaces.surfaces[0].name = "Scan";
  RecordingGpu gpu;
  gpu.refusal = "GPU buffer MeshSurface_VertexBuffer needs 312000000 bytes, exceeding the device allocation limit of "
                "134217728 bytes";
  ::testing::internal::CaptureStdout();
  // The device refuses on the first frame and the reason stays in the surface runtime. Three
  // frames must therefore leave one notice and not three.
  for (int frame = 0; frame < 3; ++frame) sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  std::vector<NotificationEntry> shown = editor.notifications->snapshot();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].notification.message, "Surface \"Scan\" cannot be shown: " + *gpu.refusal);
  EXPECT_EQ(shown[0].notification.kind, NotificationKind::Error);
  // Once the notice has gone, later frames do not bring it back.
  editor.notifications->clear();
  ::testing::internal::CaptureStdout();
  // The surface is still refused here, but the refusal is no longer new.
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(editor.notifications->snapshot().empty());
}

// With no panels there is no preview, display or G-buffer to make. The renderer, one surface call,
// the environment and its processing remain.
TEST(ViewportSync, EmptyDocumentStillMakesRendererAndEnvironment) {
  EditorState editor("orv", nullptr);
  editor.model.layout.panels.clear();
  // Brings the runtime state in line with the model after its panels were removed by hand.
  reset_document_runtime(editor);
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gpu.calls, (std::vector<std::string>{"renderer", "surface", "environment 16", "ibl"}));
}

TEST(ViewportSync, EnvironmentWithoutFaceTexelsMakesNothing) {
  EditorState editor("orv", nullptr);
  editor.environment = EnvironmentMap{};
  RecordingGpu gpu;
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_EQ(gpu.count("environment"), 0);
  EXPECT_EQ(gpu.count("ibl"), 0);
  // ibl_ready has to stay false, since no processing ran that could have filled anything.
  EXPECT_FALSE(editor.ibl_ready);
}

TEST(ViewportSync, OnlyListedTilesAreWrittenAndLateMarksSurvive) {
  EditorState editor = make_scene();
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  gpu.display_writes.clear();
  // The first frame cleared every mark, so tile 5 is the only one listed when the next frame
  // starts.
  bits(editor).set(5);
  // A kernel marks tile 2 while tile 5 is being written.
  gpu.on_write = [&] { bits(editor).set(2); };
  sync_viewport_gpu_resources(editor, gpu);
  gpu.on_write = nullptr;
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gpu.display_writes, (std::vector<TexelRect>{{256, 128, 44, 72}}));
  EXPECT_NE(out.find("Updating 1 dirty tiles\n"), std::string::npos);
  // Only the tiles taken for this frame may be cleared. Clearing the whole set after the writes
  // would lose the mark on tile 2, and its new content would never reach the GPU.
  EXPECT_TRUE(bit(editor, 2));
  EXPECT_FALSE(bit(editor, 5));
  gpu.display_writes.clear();
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  // Tile 2 is the last column of the top row: cut to 44 wide, but the full 128 high.
  EXPECT_EQ(gpu.display_writes, (std::vector<TexelRect>{{256, 0, 44, 128}}));
}

// A stroke's queued job holds the tiles it paints and their neighbours: the frame uploads the
// other dirty tiles at once instead of waiting for the worker, and the held ones once the job
// is done.
TEST(ViewportSync, TilesAQueuedJobPaintsWaitForItWhileTheOthersUpload) {
  EditorState editor = make_scene();  // 3 x 2 tiles of 128
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  gpu.display_writes.clear();
  // Jobs name the display they paint by the address of its dirty set, so this pointer must match
  // the one the frame uses.
  const void* display = editor.texture_set_runtimes[0].display_tile_dirty.get();
  // Kept in a unique_ptr so that the test can end the job at a chosen moment with reset().
  auto job = std::make_unique<PendingPaint::Ticket>(pending_layer_paint(), display, std::vector<std::uint32_t>{0});
  // Unrelated displays' jobs and a job of this display painting nothing hold nothing here.
  PendingPaint::Ticket other(pending_layer_paint(), &gpu, std::vector<std::uint32_t>{2, 5});
  // An empty tile list holds nothing, unlike a ticket made without a list, which holds every
  // display tile.
  PendingPaint::Ticket empty(pending_layer_paint(), display, {});
  // Tile 0 is held by the job, and tile 4 touches it diagonally in the 3 x 2 grid. Tiles 2 and 5
  // lie in the third column, out of reach of tile 0, so these two can go up now.
  for (std::size_t k : {0, 2, 4, 5}) bits(editor).set(k);
  // Were the frame to wait for the job, it would never return: the job is held on this thread.
  auto frame = std::async(std::launch::async, [&] { sync_viewport_gpu_resources(editor, gpu); });
  ASSERT_EQ(frame.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the frame waited for the worker";
  EXPECT_EQ(gpu.display_writes, (std::vector<TexelRect>{{256, 0, 44, 128}, {256, 128, 44, 72}}));
  EXPECT_TRUE(bit(editor, 0));
  EXPECT_TRUE(bit(editor, 4));  // beside the held tile

  gpu.display_writes.clear();
  // Ends the job. The marks kept on tiles 0 and 4 are what makes the next frame upload them.
  job.reset();
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gpu.display_writes, (std::vector<TexelRect>{{0, 0, 128, 128}, {128, 128, 128, 72}}));
  EXPECT_FALSE(bit(editor, 0));
  EXPECT_FALSE(bit(editor, 4));
}

// A job queued without naming its tiles holds the whole display back.
TEST(ViewportSync, AJobWithoutTilesHoldsEveryTile) {
  EditorState editor = make_scene();
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  gpu.display_writes.clear();
  bits(editor).set(5);
  {
    PendingPaint::Ticket job(pending_layer_paint());
    std::vector<bool> readable;
    // Asks for 3 columns and 6 tiles in all; the answer has one entry per tile, and false means
    // the tile must wait.
    pending_layer_paint().readable_tiles(editor.texture_set_runtimes[0].display_tile_dirty.get(), 3, 6, readable);
    EXPECT_EQ(readable, std::vector<bool>(6, false));
    sync_viewport_gpu_resources(editor, gpu);
    EXPECT_TRUE(gpu.display_writes.empty());
    EXPECT_TRUE(bit(editor, 5));
  }
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gpu.display_writes, (std::vector<TexelRect>{{256, 128, 44, 72}}));
}

TEST(ViewportSync, HiddenDeferredPoisonedAndBorrowedSets) {
  EditorState editor = make_scene();
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  model::TextureSetRuntime& runtime = editor.texture_set_runtimes[0];

  // Hidden: textures dropped, every tile marked; shown again: every tile uploaded.
  editor.surface_runtimes[0].visible = false;
  // The marks are needed because the dropped textures take their content with them: new ones start
  // without any, so every tile has to be sent when the set is shown again.
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_FALSE(*runtime.display_textures.borrow());
  for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(bit(editor, k));
  editor.surface_runtimes[0].visible = true;
  gpu.display_writes.clear();
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_EQ(gpu.display_writes.size(), 6u);

  // A poisoned lock: nothing written, nothing cleared.
  bits(editor).set(1);
  // Tile 1 was marked just before, so an empty write list shows that the poisoned lock stopped the
  // upload and not that there was nothing to do.
  runtime.display_tile_dirty->poison();
  gpu.display_writes.clear();
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_TRUE(gpu.display_writes.empty());
  // A new lock over six bits takes the place of the poisoned one, with tile 1 marked again for the
  // next step.
  auto fresh = std::make_unique<model::DisplayTileDirty>(BitVec(6));
  fresh->write().value()->set(1);
  runtime.display_tile_dirty = std::move(fresh);
  ::testing::internal::GetCapturedStdout();

  // Textures in use elsewhere: said on standard output, the tile stays dirty.
  {
    // This borrow lives until the end of the block and keeps the frame from getting the textures
    // for writing.
    auto held = runtime.display_textures.borrow();
    ::testing::internal::CaptureStdout();
    sync_viewport_gpu_resources(editor, gpu);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Failed to borrow display render resources\n"),
              std::string::npos);
  }
  EXPECT_TRUE(bit(editor, 1));
  EXPECT_TRUE(gpu.display_writes.empty());

  // Drawn on the CPU: textures dropped, no tile marked.
  ::testing::internal::CaptureStdout();
  // Uploads tile 1, which is still marked from the failed borrow. Otherwise its leftover bit would
  // break the check below that no tile is marked.
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  editor.model.texture_sets[0].display_mode = model::TextureSetDisplayMode::CpuDeferred;
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_FALSE(*runtime.display_textures.borrow());
  for (std::size_t k = 0; k < 6; ++k) EXPECT_FALSE(bit(editor, k));
}

TEST(ViewportSync, MaterialDomainRebuildsTheDisplayPair) {
  EditorState editor = make_scene();
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  // The new domain needs a material texture beside the colour one. The pair is made anew as a
  // whole, so all six tiles are written to both.
  editor.model.domains.custom.push_back(domain(model::DomainUsage::Roughness));
  gpu.calls.clear();
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gpu.count("display 300x200 material"), 1);
  EXPECT_EQ(gpu.count("write display material"), 6);
  // Twelve because the prefix takes in both kinds: 6 colour and 6 material writes.
  EXPECT_EQ(gpu.count("write display"), 12);
}

TEST(ViewportSync, GbufferFollowsTheRenderSizeAndUploadsClippedRectangles) {
  EditorState editor = make_scene();
  RecordingGpu gpu;
  ::testing::internal::CaptureStdout();
  sync_viewport_gpu_resources(editor, gpu);
  ::testing::internal::GetCapturedStdout();
  PanelViewState& view = editor.panel_view_states[0];
  // Empties the list so that the later uploads come from the rectangles set by this test alone.
  view.dirty->upload_rects.clear();
  EXPECT_EQ(gpu.count("gbuffer 40x30"), 1);
  // Changes the height alone, then the width alone, to show that either one makes a new buffer.
  // The repeated frame at 41 x 31 makes none, which leaves 3 in total.
  view.render_size = {40, 31};
  sync_viewport_gpu_resources(editor, gpu);
  view.render_size = {41, 31};
  sync_viewport_gpu_resources(editor, gpu);
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_EQ(gpu.count("gbuffer "), 3);
  EXPECT_EQ(gpu.calls.back(), "surface");

  // A 4 x 4 sampled buffer; sample k has colour channels (k, k + 1, k + 2, k + 3) and bytes
  // metalness 10k, roughness 10k + 1, bump 10k + 2.
  view.buffer_size = {4, 4};
  view.material_buffer.resize(16);
  for (std::uint16_t k = 0; k < 16; ++k)
    view.material_buffer[k] = {{k, std::uint16_t(k + 1), std::uint16_t(k + 2), std::uint16_t(k + 3)},
                               std::uint8_t(10 * k), std::uint8_t(10 * k + 1), std::uint8_t(10 * k + 2), 99};
  // The first covers x -1 to 2 and y 2 to 7, which clips to 2 x 2 at (0, 2). The second starts at
  // x 4, just past the last column, and the third ends at y -1, above the first row, so neither
  // writes anything.
  view.dirty->upload_rects = {{-1, 2, 3, 5}, {4, 0, 2, 2}, {1, -3, 1, 2}};
  gpu.calls.clear();
  sync_viewport_gpu_resources(editor, gpu);
  EXPECT_EQ(gpu.calls, (std::vector<std::string>{"surface", "surface", "gbuffer color 0,2 2x2",
                                                  "gbuffer material 0,2 2x2"}));
  // The rectangles that clipped to nothing are dropped as well, so they are not tried again each
  // frame.
  EXPECT_TRUE(view.dirty->upload_rects.empty());
  ASSERT_EQ(gpu.gbuffer_data.size(), 2u);
  // Four samples of four 16-bit channels, 32 bytes. Rows 2 and 3 with columns 0 and 1 are samples
  // 8, 9, 12 and 13, packed without gaps.
  std::vector<std::uint16_t> color(8 * 2);
  std::memcpy(color.data(), gpu.gbuffer_data[0].data(), 32);
  EXPECT_EQ(color, (std::vector<std::uint16_t>{8, 9, 10, 11, 9, 10, 11, 12, 12, 13, 14, 15, 13, 14, 15, 16}));
  std::vector<std::uint8_t> material(16);
  std::memcpy(material.data(), gpu.gbuffer_data[1].data(), 16);
  // The fourth byte goes up as 0; the 99 stored in the sample's last field must not leak into the
  // texture.
  EXPECT_EQ(material, (std::vector<std::uint8_t>{80, 81, 82, 0, 90, 91, 92, 0, 120, 121, 122, 0, 130, 131, 132, 0}));
}

}  // namespace
}  // namespace orvel
