/*
 * Renders small frames through the GPU fixture and checks both the counters in last_frame and the
 * pixels read back. Shapes, identities and draw events go into a PainterFrame,
 * ShapeAnimation::update takes the frame over, and a FrameLayer lends the animation and a
 * ShapeBuffer to render_frame. The stub draw events hold raw pointers into the test's own
 * variables, so they can report back or be steered after the frame owns them. Those variables
 * therefore have to outlive the use of the events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "../../gpu/tests/gpu_fixture.h"
#include "toolkit/frame_renderer.h"
#include "toolkit/icon_sheets.h"
#include "webgpu/webgpu.h"

namespace orvel {
namespace {

struct Resources : ResourceDatabase {
  Resources() {
    auto fonts = IconFonts::from_sources(builtin_icon_fonts());
    for (int i = 0; i < 3; ++i) {
      // Index 0 is the small atlas, 1 the large one, both at scale 1, and 2 is the small one at
      // scale 2; the display scale stays 1.
      glyph_atlases.push_back(std::make_unique<BorrowCell<GlyphAtlas>>(GlyphAtlas(fonts, i == 1, i == 2 ? 2 : 1, 1.0f)));
    }
  }
};

// Records what the frame asks of it; kind 2 paints a full-window green square of its own.
struct Recorder : DrawEventRenderer, FrameDrawRenderer {
  // Points at the test's vector, since the recorder itself is moved into the frame.
  std::vector<std::uint32_t>* rendered;
  int* prepared;
  Recorder(std::vector<std::uint32_t>* r, int* p) : rendered(r), prepared(p) {}
  void prepare(ResourceDatabase&, GpuResources&, const webgpu::CommandEncoder&, const Shape&) override { ++*prepared; }
  void render(const ResourceDatabase&, WGPURenderPassEncoder, std::uint32_t index) override {
    rendered->push_back(index);
  }
};

// An opaque white 4 x 4 square at (x, 0). geom holds the origin, then the size; the shape type
// sits in the top byte of its field, hence the shift by 24.
Shape square(std::int32_t x, std::uint32_t type = shape_type::kRoundedRect) {
  Shape s;
  s.geom = {pack16(x, 0), pack16(4, 4)};
  s.color_primary = 0xFFFFFFFF;
  s.style_geom_extra_and_type = type << 24;
  s.opacity_modulate_and_padding = 255;
  return s;
}

// Shapes at x = 0, 4, 8, ...; the listed indices are placeholders of draw events of `kind`.
ShapeAnimation layer_with(std::size_t count, std::vector<std::uint32_t> events, std::uint64_t kind,
                          std::vector<std::uint32_t>* rendered, int* prepared) {
  PainterFrame frame;
  for (std::size_t i = 0; i < count; ++i) {
    const bool placeholder = std::find(events.begin(), events.end(), i) != events.end();
    frame.shapes.push_back(square(static_cast<std::int32_t>(i * 4), placeholder ? shape_type::kCustom : 0));
    frame.identities.push_back({1, static_cast<std::uint32_t>(i)});
  }
  for (std::uint32_t i : events) {
    frame.draw_events.push_back({kind, std::make_unique<Recorder>(rendered, prepared), i});
  }
  ShapeAnimation layer;
  layer.update(std::move(frame), false, false);
  return layer;
}

TEST(FrameRenderer, AFrameWithoutShapesClearsToTheBaseColourAndCreatesNoPipeline) {
  ORVEL_REQUIRE_GPU(gpu);
  gpu.resize(8, 4);
  Resources resources;
  ShapeAnimation empty;
  ShapeBuffer buffer;
  const FrameLayer layer{&empty, {}, &buffer};
  FrameRenderer renderer;
  renderer.render_frame(gpu, resources, std::span(&layer, 1), {0.2, 0.4, 0.6, 1.0});
  EXPECT_TRUE(renderer.last_frame.presented);
  EXPECT_EQ(renderer.last_frame.draw_calls, 0u);
  EXPECT_FALSE(renderer.shape_pipeline);
  auto pixels = gpu.read_frame();
  ASSERT_TRUE(pixels) << pixels.error();
  // The clear colour scaled to bytes: 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153, and alpha
  // 1.0 gives 255.
  EXPECT_EQ((*pixels)[0], 51);
  EXPECT_EQ((*pixels)[1], 102);
  EXPECT_EQ((*pixels)[2], 153);
  EXPECT_EQ((*pixels)[3], 255);
}

TEST(FrameRenderer, DrawEventsSplitTheShapeRangesAndSkipTheirPlaceholders) {
  ORVEL_REQUIRE_GPU(gpu);
  gpu.resize(32, 4);
  struct Case {
    const char* name;
    std::size_t shapes;
    std::vector<std::uint32_t> events;
    std::uint64_t kind;
    std::uint32_t draw_calls;
    std::vector<std::uint32_t> rendered;
  };
  // Draw calls equal the non-empty runs of shapes between placeholders. With 6 shapes and events
  // at 2 and 3 the runs are 0-1 and 4-5, and the empty run between the events costs no call. An
  // event at either end leaves a single run. The texture case has runs 0 and 2-4, but its recorder
  // supplies no texture, so nothing is rendered for it.
  const Case cases[] = {
      {"no events", 5, {}, DrawEvent::kCustomShape, 1, {}},
      {"event first", 5, {0}, DrawEvent::kCustomShape, 1, {0}},
      {"adjacent events", 6, {2, 3}, DrawEvent::kCustomShape, 2, {2, 3}},
      {"event last", 4, {3}, DrawEvent::kCustomShape, 1, {3}},
      {"texture without a texture", 5, {1}, DrawEvent::kTexture, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resources resources;
    std::vector<std::uint32_t> rendered;
    int prepared = 0;
    ShapeAnimation shapes = layer_with(c.shapes, c.events, c.kind, &rendered, &prepared);
    ShapeBuffer buffer;
    const FrameLayer layer{&shapes, {}, &buffer};
    FrameRenderer renderer;
    renderer.render_frame(gpu, resources, std::span(&layer, 1), {0, 0, 0, 0});
    EXPECT_TRUE(renderer.shape_pipeline);
    EXPECT_EQ(renderer.last_frame.draw_calls, c.draw_calls);
    EXPECT_EQ(renderer.last_frame.shapes_drawn, c.shapes - c.events.size());
    EXPECT_EQ(rendered, c.rendered);
    EXPECT_EQ(prepared, static_cast<int>(c.events.size()));
    auto pixels = gpu.read_frame();
    ASSERT_TRUE(pixels) << pixels.error();
    for (std::uint32_t i = 0; i < c.shapes && i < 8; ++i) {
      const bool placeholder = std::find(c.events.begin(), c.events.end(), i) != c.events.end();
      // Samples the alpha byte in row 1, where 32 is one row of pixels: for i = 2 that is byte (9
      // + 32) * 4 + 3 = 167. The clear colour is fully transparent, so alpha 0 means nothing was
      // drawn there.
      EXPECT_EQ((*pixels)[(i * 4 + 1 + 32) * 4 + 3], placeholder ? 0 : 255) << "shape " << i;
    }
  }
}

// A texture event: hands out the bind group the test made, or none.
struct TextureSource : DrawEventRenderer, FrameDrawRenderer {
  // Address of the test's handle rather than the handle, so the test can fill it in after the
  // event has moved into the frame and the next frame sees it.
  WGPUBindGroup* group;
  explicit TextureSource(WGPUBindGroup* g) : group(g) {}
  WGPUBindGroup texture(const ResourceDatabase&) override { return *group; }
};

// Needs two frames of the same animation: the bind group must be built from the layout that the
// renderer creates while drawing the first one.
TEST(FrameRenderer, ATextureEventDrawsItsTexelsIntoThePlaceholder) {
  ORVEL_REQUIRE_GPU(gpu);
  gpu.resize(16, 8);
  const auto& api = webgpu::wgpu();
  Resources resources;
  WGPUBindGroup group = nullptr;
  PainterFrame frame;
  frame.shapes = {square(0), square(8, shape_type::kCustom)};
  frame.shapes[1].geom[1] = pack16(8, 8);  // the 2 x 2 texture stretched over 8 x 8 pixels
  frame.identities = {{1, 0}, {1, 1}};
  frame.draw_events.push_back({DrawEvent::kTexture, std::make_unique<TextureSource>(&group), 1});
  ShapeAnimation shapes;
  shapes.update(std::move(frame), false, false);
  ShapeBuffer buffer;
  const FrameLayer layer{&shapes, {}, &buffer};
  FrameRenderer renderer;

  // The first frame makes the texture layout; its place stays empty without a texture.
  renderer.render_frame(gpu, resources, std::span(&layer, 1), {0, 0, 0, 0});
  ASSERT_TRUE(renderer.texture_pipeline);
  EXPECT_EQ(renderer.last_frame.textures_drawn, 0u);

  WGPUTextureDescriptor texture_descriptor{};
  texture_descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  texture_descriptor.dimension = WGPUTextureDimension_2D;
  texture_descriptor.size = {2, 2, 1};
  texture_descriptor.format = WGPUTextureFormat_RGBA8Unorm;
  texture_descriptor.mipLevelCount = 1;
  texture_descriptor.sampleCount = 1;
  webgpu::Texture texture(api.DeviceCreateTexture(gpu.device().get(), &texture_descriptor));
  const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture.get();
  WGPUTexelCopyBufferLayout data_layout{};
  data_layout.bytesPerRow = 8;
  data_layout.rowsPerImage = 2;
  WGPUExtent3D extent{2, 2, 1};
  api.QueueWriteTexture(gpu.queue().get(), &destination, texels, sizeof texels, &data_layout, &extent);
  webgpu::TextureView view(api.TextureCreateView(texture.get(), nullptr));
  WGPUSamplerDescriptor sampler_descriptor{};
  // A zero here is invalid in WebGPU. The filters stay at zero and so mean nearest, which keeps
  // the four texels from blending when stretched.
  sampler_descriptor.maxAnisotropy = 1;
  sampler_descriptor.lodMaxClamp = 32;
  webgpu::Sampler sampler(api.DeviceCreateSampler(gpu.device().get(), &sampler_descriptor));
  WGPUBindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].textureView = view.get();
  entries[1].binding = 1;
  entries[1].sampler = sampler.get();
  WGPUBindGroupDescriptor group_descriptor{};
  group_descriptor.layout = renderer.texture_bind_group_layout.get();
  group_descriptor.entryCount = 2;
  group_descriptor.entries = entries;
  webgpu::BindGroup bind_group(api.DeviceCreateBindGroup(gpu.device().get(), &group_descriptor));
  // TextureSource reads this variable through its pointer, so the animation needs no update;
  // bind_group has to stay alive through the next frame.
  group = bind_group.get();

  renderer.render_frame(gpu, resources, std::span(&layer, 1), {0, 0, 0, 0});
  EXPECT_EQ(renderer.last_frame.textures_drawn, 1u);
  EXPECT_EQ(renderer.last_frame.shapes_drawn, 1u);
  auto pixels = gpu.read_frame();
  ASSERT_TRUE(pixels) << pixels.error();
  auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 16 + x) * 4;
    return std::array<int, 4>{(*pixels)[i], (*pixels)[i + 1], (*pixels)[i + 2], (*pixels)[i + 3]};
  };
  EXPECT_EQ(at(1, 1), (std::array<int, 4>{255, 255, 255, 255})) << "the shape before the event";
  // The placeholder spans x 8 to 15 and y 0 to 7, so each texel covers 4 x 4 pixels. The four
  // samples fall in different texels: (14, 6) lies in the right column of the lower row, which is
  // white.
  EXPECT_EQ(at(9, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(14, 1), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(9, 6), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(14, 6), (std::array<int, 4>{255, 255, 255, 255}));
}


// A custom event that fills its placeholder with a colour of its own, keyed by that colour.
struct KeyedFill : DrawEventRenderer, FrameDrawRenderer {
  const std::uint32_t* colour;
  explicit KeyedFill(const std::uint32_t* c) : colour(c) {}
  void render(const ResourceDatabase&, WGPURenderPassEncoder, std::uint32_t) override {}
  // Appends the raw colour bytes and leaves what the key already holds. Old and new events read
  // the same address, so a change shows only against bytes the renderer kept from the earlier
  // frame.
  bool picture_key(const ResourceDatabase&, std::vector<std::byte>& key) override {
    const auto* bytes = reinterpret_cast<const std::byte*>(colour);
    key.insert(key.end(), bytes, bytes + sizeof *colour);
    return true;
  }
};

// Two layers over a 64 x 32 window: sixteen 4 x 4 squares, some clipped, and a popup square.
struct KeptScene {
  std::uint32_t event_colour = 1;
  std::vector<Shape> squares;
  ClipRect clip;
  bool popup = true;
  Shape popup_square = square(40);

  KeptScene() {
    // Two rows of eight, 7 pixels apart, so 3 pixels stay free between neighbours. Square 9 sits
    // at x = 4 + 1 * 7 = 11, y = 20.
    for (int i = 0; i < 16; ++i) {
      Shape s = square(4 + (i % 8) * 7);
      s.geom[0] = pack16(4 + (i % 8) * 7, i < 8 ? 3 : 20);
      s.color_primary = 0xFF000000u | (0x101010u * static_cast<std::uint32_t>(i));
      if (i >= 12) s.clip_bitmask = 1;
      squares.push_back(s);
    }
    // Must match the index that paint gives the draw event.
    squares[5].style_geom_extra_and_type = shape_type::kCustom << 24;
    // Covers x 30 to 50 and y 18 to 24: squares 12 to 14 are fully inside, while 15 at x = 53 is
    // cut away.
    clip.geom = {pack16(30, 18), pack16(20, 6)};
    popup_square.geom = {pack16(40, 10), pack16(10, 10)};
    popup_square.style_geom = pack_bytes(2, 1, 3, 1);  // radius, border, shadow, offset
  }

  void paint(ShapeAnimation& base, ShapeAnimation& top) const {
    PainterFrame frame;
    frame.shapes = squares;
    for (std::size_t i = 0; i < squares.size(); ++i) frame.identities.push_back({1, std::uint32_t(i)});
    frame.clip_bank[0] = clip;
    frame.clip_count = 1;
    frame.draw_events.push_back({DrawEvent::kCustomShape, std::make_unique<KeyedFill>(&event_colour), 5});
    base.update(std::move(frame), false, false);
    PainterFrame over;
    if (popup) {
      over.shapes = {popup_square};
      over.identities = {{2, 0}};
    }
    top.update(std::move(over), false, false);
  }
};

// Three frames per case: a whole one, one after the change, and a whole one again from the same
// layers. The second must stay within its pixel budget and match the third byte for byte.
TEST(FrameRenderer, AKeptPictureRedrawsOnlyWhatChangedAndLooksLikeAWholeRedraw) {
  ORVEL_REQUIRE_GPU(gpu);
  gpu.resize(64, 32);
  struct Case {
    const char* name;
    void (*change)(KeptScene&);
    std::uint64_t most_pixels;  // redrawn at most
  };
  // A 4 x 4 square grown by one pixel on each side gives 6 * 6 = 36. A moved square is allowed
  // that twice, for the place it left and the one it takes.
  const Case cases[] = {
      {"nothing", [](KeptScene&) {}, 0},
      {"a colour", [](KeptScene& s) { s.squares[2].color_primary = 0xFF00FF00u; }, 36},
      {"a square moved", [](KeptScene& s) { s.squares[9].geom[0] = pack16(10, 24); }, 2 * 36},
      {"a square gone", [](KeptScene& s) { s.squares.pop_back(); }, 2 * 36},
      // The moved rectangle takes a bank of its own: the clipped squares change their records
      // (overlapping rectangles count twice).
      {"a clip rectangle moved", [](KeptScene& s) { s.clip.geom[0] = pack16(34, 18); }, 720},
      {"the popup closed", [](KeptScene& s) { s.popup = false; }, 20 * 21},  // with its shadow
      {"an event's picture", [](KeptScene& s) { s.event_colour = 2; }, 36},
  };
  const std::array<double, 4> clear{0.2, 0.4, 0.6, 1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resources resources;
    KeptScene scene;
    ShapeAnimation base, top;
    ShapeBuffer base_buffer, top_buffer;
    const FrameLayer layers[2] = {{&base, {}, &base_buffer, 1}, {&top, {}, &top_buffer, 2}};
    FrameRenderer renderer;
    scene.paint(base, top);
    renderer.render_frame(gpu, resources, layers, clear);
    EXPECT_TRUE(renderer.last_frame.whole);

    c.change(scene);
    // Painted again even when nothing changed: equal content in a new frame must cause no damage.
    scene.paint(base, top);
    renderer.render_frame(gpu, resources, layers, clear);
    EXPECT_TRUE(renderer.last_frame.presented);
    EXPECT_FALSE(renderer.last_frame.whole);
    EXPECT_LE(renderer.last_frame.redrawn_pixels, c.most_pixels);
    // The upper bound alone would pass if a change were missed, so damage must be present exactly
    // when the budget isn't zero.
    EXPECT_EQ(renderer.last_frame.damaged_rects == 0, c.most_pixels == 0);
    auto kept = gpu.read_frame();
    ASSERT_TRUE(kept) << kept.error();

    // Forces a full redraw without touching the layers, so the two images can differ only through
    // the way they were drawn.
    renderer.invalidate();
    renderer.render_frame(gpu, resources, layers, clear);
    EXPECT_TRUE(renderer.last_frame.whole);
    auto whole = gpu.read_frame();
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*kept, *whole);
  }
}

}  // namespace
}  // namespace orvel
