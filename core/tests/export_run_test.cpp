// The export run: rendered pixels on 4 x 2 layers, the files it writes and what it tells.

#include "core/model/export_run.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/model/canvas_storage.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "dedadida/image_load.h"
#include "document_test_support.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "test_dir.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using M = AppMessage;
using model::ChannelPolicty;
using model::ExportChannel;
using model::LayerPolicy;
using model::ResultionPolicy;

// Domains: 0 mask, 1 Color (ByteColor), 2 Emission (FloatColor), 3 Height (FloatChannel).
constexpr model::Index kColor = 1, kEmission = 2, kHeight = 3;

// For x below 4 and y below 2 the results stay inside a byte: red reaches 180, green 200 and alpha
// 131. A larger coordinate would wrap in the casts, so callers pass texel coordinates of the 4 x 2
// layer, not pixels of a bigger image.
std::array<std::uint8_t, 4> color_bytes(std::uint32_t x, std::uint32_t y) {
  return {std::uint8_t(x * 60), std::uint8_t(y * 200), 7, std::uint8_t(128 + x)};
}
// Dividing by 255 gives the float that an 8-bit texel reads back as, so an export that loses
// nothing matches within the tolerance of expect_pixels.
Vec4 color_texel(std::uint32_t x, std::uint32_t y) {
  const auto b = color_bytes(x, y);
  return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
}
// Red runs from 1.5 to 4.5, so clamping to 1 anywhere on the way to the file would show as a wrong
// pixel.
Vec4 emission_texel(std::uint32_t x, std::uint32_t y) { return {1.5f + float(x), 0.25f * float(y), 0.5f, 1.0f}; }
// The values are sums of eighths and halves, which floats hold exactly; the largest is 0.875 at
// (3, 1).
float height_texel(std::uint32_t x, std::uint32_t y) { return 0.125f * float(x) + 0.5f * float(y); }

// A 4 x 2 layer whose texel (x, y) (row 0 at v = 0) holds the values above.
model::CanvasLayer base_layer() {
  // The resolution is repeated in the canvases allocated below, and both have to agree with the x
  // + 4 * y indexing of the fill loop.
  model::CanvasLayer layer;
  layer.name = "Base";
  layer.resolution = {4, 2};
  auto color = model::allocate_canvas(model::CanvasFormat::ByteColor, 4, 2);
  auto emission = model::allocate_canvas(model::CanvasFormat::FloatColor, 4, 2);
  auto height = model::allocate_canvas(model::CanvasFormat::FloatChannel, 4, 2);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const auto b = color_bytes(x, y);
      // Texels are stored row by row from row 0, so (1, 1) lands at index 5. The eight texels fit
      // in the first page.
      std::get<model::CanvasStorage::Rgba8>(color->value).pages[0][x + 4 * y] = {b[0], b[1], b[2], b[3]};
      const Vec4 e = emission_texel(x, y);
      std::get<model::CanvasStorage::Rgba32F>(emission->value).pages[0][x + 4 * y] = {e.x, e.y, e.z, e.w};
      std::get<model::CanvasStorage::R32F>(height->value).pages[0][x + 4 * y] = height_texel(x, y);
    }
  }
  // The position in this list is the domain index, so the order must match kColor, kEmission and
  // kHeight. The mask is constant 1, which the mask case in RenderedPixels reads back.
  layer.domain_storages = {model::DomainStorage::constant({1, 1, 1, 1}),
                           model::DomainStorage::canvas(std::move(*color)),
                           model::DomainStorage::canvas(std::move(*emission)),
                           model::DomainStorage::canvas(std::move(*height))};
  return layer;
}

// An 8 x 4 layer over the base that only sets Height to 0.25.
model::CanvasLayer top_layer() {
  model::CanvasLayer layer;
  layer.name = "Top";
  // Twice the base in both directions, so the LargestLayer policy gives a size other than the
  // set's 4 x 2 reference. A base texel then covers a 2 x 2 block of pixels.
  layer.resolution = {8, 4};
  // The disabled domains let the base show through, so exports of Color and Emission over all
  // layers still give the base's texels, while Height is replaced by the constant.
  layer.domain_storages = {model::DomainStorage::disabled(), model::DomainStorage::disabled(),
                           model::DomainStorage::disabled(),
                           model::DomainStorage::constant({0.25f, 0.25f, 0.25f, 1})};
  return layer;
}

// Builds an active texture; fields not set here keep their defaults, which the tests rely on for
// PNG output, texture set 0 and sampling over all layers.
model::ExportTexture export_texture(std::string name, ChannelPolicty policy,
                                    std::vector<std::optional<ExportChannel>> slots) {
  model::ExportTexture t;
  t.name_format = std::move(name);
  t.channel_policy = policy;
  t.active = true;
  // Slots are written by index and nothing grows, so the list must not be longer than the
  // texture's channels. Channels past its end keep their default.
  for (std::size_t s = 0; s < slots.size(); ++s) t.channels[s] = slots[s];
  return t;
}

// Maps components 0 to 3 of one domain straight onto red, green, blue and alpha. Tests start from
// this and then change the one thing they are about.
model::ExportTexture rgba_of(std::string name, model::Index domain) {
  return export_texture(std::move(name), ChannelPolicty::RGBAChannels,
                        {ExportChannel{domain, 0}, ExportChannel{domain, 1}, ExportChannel{domain, 2},
                         ExportChannel{domain, 3}});
}

// Holds an editor with two texture sets, a message centre shared with it, and a folder for the
// output. Set A has the base and the top layer; set B has none and covers the fallback to the
// reference size.
struct Fixture {
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  EditorState editor{"orv", center};
  testing::TestDir dir;

  Fixture() {
    testing::add_format_domains(editor.model);
    model::TextureSet a;
    a.name = "A";
    a.reference_resolution = {4, 2};
    a.layers.push_back(base_layer());
    a.layers.push_back(top_layer());
    // The base is the active layer, so the mask domain reads its constant 1 and not the top
    // layer's disabled mask.
    a.active_layer_idx = 0;
    model::TextureSet b;  // no layers
    b.name = "B";
    b.reference_resolution = {3, 1};
    editor.model.texture_sets = {std::move(a), std::move(b)};
  }
  // Returns a reference into the editor's model, so edits through it are seen by the next export
  // without a message.
  std::vector<model::ExportTexture>& profile() { return editor.model.export_profile.textures; }
  // Goes through the same action entry point as an editor message, so the tests cover the handling
  // of the message as well as the export itself.
  template <class V>
  void send(V v) {
    apply_editor_action(editor, AppMessage(std::move(v)), nullptr, {});
  }
  // An empty name means the test folder itself. The path is only composed, not created, so a name
  // that does not exist gives a missing target.
  SharedPath target(const std::string& name = "") const {
    return std::make_shared<const fs::path>(name.empty() ? dir.path() : dir / name);
  }
  // Every message shown, in order; the list is emptied.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (auto& e : center->snapshot()) {
      out.push_back(e.notification.message);
      // Dismissing by id clears the centre, so the next call sees just the messages sent since
      // this one.
      center->dismiss(e.id);
    }
    return out;
  }
  // Directories are listed along with files, so an empty "inner" folder still appears in the
  // result. Paths are relative to the folder given.
  std::vector<std::string> files(const fs::path& where) const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(where)) names.push_back(e.path().lexically_relative(where).string());
    // Directory iteration has no fixed order; sorting makes the list comparable with a literal
    // one.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The callback gets the column and the row of the image, counted from the top. A caller that
// thinks in texels has to flip the row itself, as texel_row does for two-row images.
void expect_pixels(const LoadedImage& image, const std::function<Vec4(std::uint32_t, std::uint32_t)>& want,
                   float tolerance = 1e-6f) {
  // Checked first because the loops index by width and height; a short pixel list would otherwise
  // be read past its end. The assertion leaves this helper only, and the calling test goes on.
  ASSERT_EQ(image.pixels.size(), std::size_t(image.width) * image.height);
  for (std::uint32_t r = 0; r < image.height; ++r) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const Vec4 got = image.pixels[x + r * image.width], w = want(x, r);
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(x));
      EXPECT_NEAR(got.x, w.x, tolerance);
      EXPECT_NEAR(got.y, w.y, tolerance);
      EXPECT_NEAR(got.z, w.z, tolerance);
      EXPECT_NEAR(got.w, w.w, tolerance);
    }
  }
}

// Image row r shows texel row H - 1 - r: the top row of the file is the one nearest v = 1.
std::uint32_t texel_row(std::uint32_t r) { return 1 - r; }

// Each case edits a copy of the same default texture, renders it in memory and compares depth,
// size and pixels. No file is written here, so a failure points at sampling or channel mapping and
// not at an encoder.
TEST(ExportRun, RenderedPixels) {
  struct Case {
    const char* what;
    std::function<void(model::ExportTexture&)> edit;  // applied to a default texture of set A
    std::uint32_t width, height;
    // Expected to be true when a channel that the policy uses names a float domain, whatever value
    // is sampled from it.
    bool high_depth;
    std::function<Vec4(std::uint32_t, std::uint32_t)> want;  // by image column and row
  };
  const auto none = [](model::ExportTexture&) {};
  const Case cases[] = {
      {"RGBA of a byte colour domain, top row first", none, 4, 2, false,
       [](std::uint32_t x, std::uint32_t r) { return color_texel(x, texel_row(r)); }},
      {"RGB from swapped components, alpha 1",
       [](model::ExportTexture& t) {
         t.channel_policy = ChannelPolicty::RGBChannels;
         t.channels = {ExportChannel{kColor, 2}, ExportChannel{kColor, 1}, ExportChannel{kColor, 0},
                       ExportChannel{kEmission, 0}};  // slot 3 is not used: no high depth
       },
       4, 2, false,
       [](std::uint32_t x, std::uint32_t r) {
         // Red takes component 2 and blue component 0, so the expected pixel is the stored colour
         // with these two exchanged.
         const Vec4 c = color_texel(x, texel_row(r));
         return Vec4{c.z, c.y, c.x, 1};
       }},
      {"RGBA with an empty alpha slot is transparent",
       [](model::ExportTexture& t) { t.channels[3].reset(); }, 4, 2, false,
       [](std::uint32_t x, std::uint32_t r) {
         const Vec4 c = color_texel(x, texel_row(r));
         return Vec4{c.x, c.y, c.z, 0};
       }},
      {"RGBA mixing domains; a float one makes high depth",
       [](model::ExportTexture& t) {
         // The empty slot 2 gives blue 0. One float domain among the used slots is enough to raise
         // the depth of the whole image, the byte alpha included.
         t.channels = {ExportChannel{kEmission, 0}, ExportChannel{kHeight, 0}, std::nullopt,
                       ExportChannel{kColor, 3}};
         t.layer_policy = LayerPolicy::SingleLayer;  // the base alone: Height is its own
       },
       4, 2, true,
       [](std::uint32_t x, std::uint32_t r) {
         return Vec4{emission_texel(x, texel_row(r)).x, height_texel(x, texel_row(r)), 0,
                     color_texel(x, texel_row(r)).w};
       }},
      {"single channel over all layers: the top layer's Height",
       [](model::ExportTexture& t) {
         // The one value is repeated in red, green and blue with alpha 1. The top layer's 0.25
         // hides the base's varying heights, so the image is flat.
         t.channel_policy = ChannelPolicty::SingleChannel;
         t.channels = {ExportChannel{kHeight, 0}};
       },
       4, 2, true, [](std::uint32_t, std::uint32_t) { return Vec4{0.25f, 0.25f, 0.25f, 1}; }},
      {"single channel with an empty slot 0 is all zero",
       [](model::ExportTexture& t) {
         t.channel_policy = ChannelPolicty::SingleChannel;
         // The Emission channel sits in slot 1, which this policy ignores, so the depth stays low.
         // With nothing in slot 0 alpha is 0 too, unlike a filled slot that samples nothing.
         t.channels = {std::nullopt, ExportChannel{kEmission, 0}};
       },
       4, 2, false, [](std::uint32_t, std::uint32_t) { return Vec4{0, 0, 0, 0}; }},
      {"a removed domain and a component above 3 read 0",
       [](model::ExportTexture& t) {
         t.channel_policy = ChannelPolicty::RGBChannels;
         // Domain 9 does not exist and component 7 is out of range; both read 0 without failing
         // the export, and the valid slot 2 still fills blue.
         t.channels = {ExportChannel{9, 0}, ExportChannel{kColor, 7}, ExportChannel{kColor, 0}};
       },
       4, 2, false,
       [](std::uint32_t x, std::uint32_t r) { return Vec4{0, 0, color_texel(x, texel_row(r)).x, 1}; }},
      {"the mask domain is the active layer's",
       [](model::ExportTexture& t) {
         t.channel_policy = ChannelPolicty::SingleChannel;
         t.channels = {ExportChannel{0, 0}};
       },
       4, 2, false, [](std::uint32_t, std::uint32_t) { return Vec4{1, 1, 1, 1}; }},
      {"a missing single layer samples nothing",
       [](model::ExportTexture& t) {
         t.channel_policy = ChannelPolicty::SingleChannel;
         t.channels = {ExportChannel{kHeight, 0}};
         t.layer_policy = LayerPolicy::SingleLayer;
         // The set has layers 0 and 1. A missing layer reads 0, but the slot is filled, so alpha
         // is 1 and the depth still follows Height's float format.
         t.layer_export_index = 5;
       },
       4, 2, true, [](std::uint32_t, std::uint32_t) { return Vec4{0, 0, 0, 1}; }},
      {"the largest layer sets the size", [](model::ExportTexture& t) { t.resolution_policy = ResultionPolicy::LargestLayer; },
       8, 4, false,
       [](std::uint32_t x, std::uint32_t r) { return color_texel(x / 2, (3 - r) / 2); }},
      {"an override sets the size",
       [](model::ExportTexture& t) {
         t.resolution_policy = ResultionPolicy::Override;
         // Half the reference size puts the pixel centres exactly on texel edges: 0.25 * 4 = 1,
         // 0.75 * 4 = 3 and 0.5 * 2 = 1. This pins down which side a tie goes to.
         t.resolution_override = model::UVec2{2, 1};
       },
       2, 1, false,
       // u = 0.25 and 0.75 at v = 0.5 reach texels 1 and 3 of row 1 (halves round up).
       [](std::uint32_t x, std::uint32_t) { return color_texel(1 + 2 * x, 1); }},
      {"the largest layer of a set without layers is its reference size",
       [](model::ExportTexture& t) {
         // Set B has no layer to measure or sample, so the size falls back to 3 x 1 and all four
         // channels read 0, alpha among them.
         t.texture_set = 1;
         t.resolution_policy = ResultionPolicy::LargestLayer;
       },
       3, 1, false, [](std::uint32_t, std::uint32_t) { return Vec4{0, 0, 0, 0}; }},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so no edit leaks into the next one, and a single fixture can serve
    // the whole table.
    model::ExportTexture t = rgba_of("out", kColor);
    // Differs from the default format, so the check below shows that the format is carried over
    // from the texture.
    t.file_format = model::ImageFormat::Tiff;
    c.edit(t);
    const auto image = render_export_texture(f.editor.model, t);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image.name, "out");
    EXPECT_EQ(image->file_format, model::ImageFormat::Tiff);
    EXPECT_EQ(image->high_depth, c.high_depth);
    // The size is asserted before the pixels because the expected-value callbacks are written for
    // that size alone.
    ASSERT_EQ(image->image.width, c.width);
    ASSERT_EQ(image->image.height, c.height);
    expect_pixels(image->image, c.want);
  }
}

// Each edit breaks one thing in a texture that would otherwise render, and the result must be
// empty. The name cases matter since the name becomes a path: separators, dot entries and an
// embedded NUL are refused before anything is written.
TEST(ExportRun, TexturesThatYieldNoImage) {
  Fixture f;
  struct Case {
    const char* what;
    std::function<void(model::ExportTexture&)> edit;
  } const cases[] = {
      {"inactive", [](model::ExportTexture& t) { t.active = false; }},
      {"no such texture set", [](model::ExportTexture& t) { t.texture_set = 2; }},
      {"texel count past 32 bits",
       [](model::ExportTexture& t) {
         t.resolution_policy = ResultionPolicy::Override;
         // The product is 2^32, one more than the largest 32-bit value, so a 32-bit multiplication
         // would wrap to 0 and pass for a tiny image.
         t.resolution_override = model::UVec2{65536, 65536};
       }},
      {"empty name", [](model::ExportTexture& t) { t.name_format = ""; }},
      {"dot", [](model::ExportTexture& t) { t.name_format = "."; }},
      {"dot dot", [](model::ExportTexture& t) { t.name_format = ".."; }},
      {"slash", [](model::ExportTexture& t) { t.name_format = "../up"; }},
      {"backslash", [](model::ExportTexture& t) { t.name_format = "a\\b"; }},
      {"NUL", [](model::ExportTexture& t) { t.name_format = std::string("a\0b", 3); }},
  };
  for (const auto& c : cases) {
    model::ExportTexture t = rgba_of("ok", kColor);
    c.edit(t);
    EXPECT_FALSE(render_export_texture(f.editor.model, t)) << c.what;
  }
  // A leading dot and a space are fine; the refusal covers the exact names "." and "..", not names
  // that start that way.
  EXPECT_TRUE(is_plain_file_name(".hidden name"));
}

TEST(ExportRun, ImageDoesNotDependOnTheThreadCount) {
  Fixture f;
  model::TextureSet& set = f.editor.model.texture_sets[0];
  // Replaces the base. The top layer leaves Emission disabled, so the pixels rendered below come
  // from this layer.
  set.layers[0] = testing::patterned_layer(f.editor.model, "Big", 97, 61, 3);
  model::ExportTexture t = rgba_of("x", kEmission);
  t.resolution_policy = ResultionPolicy::Override;
  // 131 x 67 is no whole multiple of 97 x 61, so pixels fall at uneven places between texels,
  // where a dependence on how the work is split would show.
  t.resolution_override = model::UVec2{131, 67};
  const auto all = render_export_texture(f.editor.model, t);
  std::optional<ExportImage> one;
  // An arena of one slot makes the render run on a single thread, whereas the run above uses the
  // default concurrency.
  tbb::task_arena(1).execute([&] { one = render_export_texture(f.editor.model, t); });
  ASSERT_TRUE(all && one);
  // Exact equality, not a tolerance: splitting the rows differently must not change even the last
  // bit.
  EXPECT_TRUE(all->image.pixels == one->image.pixels);
}

// Turns std::byte into integers, so tests can compare a byte with a number or build a string from
// the whole file.
std::vector<std::uint8_t> read_all(const fs::path& path) {
  const auto bytes = testing::file_bytes(path);
  std::vector<std::uint8_t> out(bytes.size());
  std::transform(bytes.begin(), bytes.end(), out.begin(), [](std::byte b) { return std::uint8_t(b); });
  return out;
}

// A file that fails to load is recorded as a test failure and yields a default image, so callers
// can go on without touching an error result.
LoadedImage load(const fs::path& path) {
  auto image = load_image_file(PersistentFile::file_system(path), false);
  EXPECT_TRUE(image.ok()) << path;
  return image.ok() ? std::move(*image) : LoadedImage{};
}

// Writes 8-bit and high-depth images as PNG and as TIFF, then loads them back. The names are used
// twice on purpose: "byte" and "deep" stay free of a suffix because the extensions differ.
TEST(ExportRun, WrittenFilesKeepTheirDepth) {
  Fixture f;
  model::ExportTexture byte_png = rgba_of("byte", kColor);
  model::ExportTexture deep_png = rgba_of("deep", kColor);
  // Slot 0 alone reads a float domain, which takes the PNG to 16 bits while the other three
  // channels still come from bytes.
  deep_png.channels[0] = ExportChannel{kHeight, 0};
  model::ExportTexture deep_tiff = rgba_of("deep", kEmission);
  deep_tiff.file_format = model::ImageFormat::Tiff;
  // Copied after the format was set, so it is a TIFF as well; the name, policy and channels are
  // then replaced.
  model::ExportTexture byte_tiff = deep_tiff;
  byte_tiff.name_format = "byte";
  byte_tiff.channel_policy = ChannelPolicty::RGBChannels;
  byte_tiff.channels = {ExportChannel{kColor, 0}, ExportChannel{kColor, 1}, ExportChannel{kColor, 2},
                        ExportChannel{kEmission, 0}};
  f.profile() = {byte_png, deep_png, deep_tiff, byte_tiff};
  f.send(M::ExportAllTextures{f.target()});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Exported 4 textures"});
  EXPECT_EQ(f.files(f.dir.path()), (std::vector<std::string>{"byte.png", "byte.tiff", "deep.png", "deep.tiff"}));
  EXPECT_FALSE(f.editor.pending_shared_file);

  // IHDR bit depth: byte 24 of the file.
  EXPECT_EQ(read_all(f.dir / "byte.png").at(24), 8);
  // The offset adds up as 8 signature bytes, 4 for the chunk length, 4 for its type and 4 each for
  // width and height, which puts the depth at index 24.
  EXPECT_EQ(read_all(f.dir / "deep.png").at(24), 16);
  expect_pixels(load(f.dir / "byte.png"), [](std::uint32_t x, std::uint32_t r) { return color_texel(x, texel_row(r)); });
  expect_pixels(
      load(f.dir / "deep.png"),
      [](std::uint32_t x, std::uint32_t r) {
        Vec4 c = color_texel(x, texel_row(r));
        // 0.25 * 65535 is 16383.75 and is stored as 16384, about 0.2500038. That is further from
        // 0.25 than the tolerance of 1e-6, so the rounding has to be modelled. The byte channels
        // need none, because b / 255 equals b * 257 / 65535 exactly.
        c.x = std::round(0.25f * 65535.0f) / 65535.0f;  // the top layer's Height, in 16 bits
        return c;
      });
  // The float TIFF keeps values above 1; the 8-bit one stores bytes.
  expect_pixels(load(f.dir / "deep.tiff"),
                [](std::uint32_t x, std::uint32_t r) { return emission_texel(x, texel_row(r)); });
  expect_pixels(load(f.dir / "byte.tiff"), [](std::uint32_t x, std::uint32_t r) {
    const Vec4 c = color_texel(x, texel_row(r));
    return Vec4{c.x, c.y, c.z, 1};
  });
}

// Compares exporting one texture with exporting the profile: an inactive texture gets a message of
// its own when asked for alone, but is passed over silently and left out of the count in a whole
// run.
TEST(ExportRun, SingleAndWholeProfileRuns) {
  Fixture f;
  model::ExportTexture inactive = rgba_of("inactive", kColor);
  inactive.active = false;
  model::ExportTexture first = rgba_of("same", kColor);
  model::ExportTexture later = rgba_of("same", kColor);
  later.channel_policy = ChannelPolicty::RGBChannels;  // alpha 1 tells it apart
  model::ExportTexture jpg = rgba_of("photo", kColor);
  jpg.file_format = model::ImageFormat::Jpg;

  // An empty profile shows nothing.
  f.send(M::ExportAllTextures{f.target()});
  EXPECT_TRUE(f.take().empty());

  // The order matters, as the messages below address textures by index: 0 is the inactive one, 3
  // the JPEG and 4 the first index past the end.
  f.profile() = {inactive, first, later, jpg};
  // Alone, an inactive texture says why it writes nothing, shared or not.
  f.send(M::ExportTexture{0, f.target()});
  EXPECT_EQ(f.take(), std::vector<std::string>{"'inactive' is switched off: switch it on to export it"});
  f.send(M::ExportTexture{0, nullptr});
  EXPECT_EQ(f.take(), std::vector<std::string>{"'inactive' is switched off: switch it on to export it"});
  EXPECT_FALSE(f.editor.pending_shared_file);
  EXPECT_TRUE(f.files(f.dir.path()).empty());
  f.send(M::ExportTexture{4, f.target()});  // past the profile: nothing at all
  EXPECT_TRUE(f.take().empty());

  f.send(M::ExportTexture{3, f.target()});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Exported texture"});
  EXPECT_EQ(f.files(f.dir.path()), std::vector<std::string>{"photo.jpg"});

  f.send(M::ExportAllTextures{f.target()});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Exported 3 textures"});
  // The photo.jpg of the earlier run is overwritten, not numbered. Only names that meet within one
  // run get a suffix, so repeating an export does not pile up copies.
  EXPECT_EQ(f.files(f.dir.path()), (std::vector<std::string>{"photo.jpg", "same.png", "same_2.png"}));
  // The later of two equal names gets a name of its own; neither replaces the other.
  expect_pixels(load(f.dir / "same.png"),
                [](std::uint32_t x, std::uint32_t r) { return color_texel(x, texel_row(r)); });
  expect_pixels(load(f.dir / "same_2.png"), [](std::uint32_t x, std::uint32_t r) {
    const Vec4 c = color_texel(x, texel_row(r));
    return Vec4{c.x, c.y, c.z, 1};
  });
  EXPECT_FALSE(f.editor.pending_shared_file);  // a chosen folder is not packaged
}

// Switching a texture to a custom size without giving one starts from its texture set's
// size (or 1024 × 1024 without a set), so the export never asks for an empty image and
// "Export All" writes every active texture.
TEST(ExportRun, ACustomSizeNeverGivenStartsFromTheTextureSet) {
  Fixture f;
  f.send(M::CreateExportTexture{"manual"});
  f.send(M::CreateExportTexture{"orphan"});
  ASSERT_EQ(f.profile().size(), 2u);
  for (model::ExportTexture& t : f.profile()) t.active = true;
  // There is no set 9, which leaves this texture without a reference size and leads to the 1024 x
  // 1024 start.
  f.profile()[1].texture_set = 9;
  f.send(M::SetExportResolutionPolicy{0, ResultionPolicy::Override});
  f.send(M::SetExportResolutionPolicy{1, ResultionPolicy::Override});
  EXPECT_EQ(f.profile()[0].resolution_override.value, (model::UVec2{4, 2}));
  EXPECT_EQ(f.profile()[1].resolution_override.value, (model::UVec2{1024, 1024}));
  // A size the user gave is kept through policy changes.
  f.send(M::SetExportResolutionOverride{0, 8, 8});
  // Leaving Override and coming back must not run the default again: the stored 8 x 8 would then
  // turn into 4 x 2.
  f.send(M::SetExportResolutionPolicy{0, ResultionPolicy::TextureSet});
  f.send(M::SetExportResolutionPolicy{0, ResultionPolicy::Override});
  EXPECT_EQ(f.profile()[0].resolution_override.value, (model::UVec2{8, 8}));
  f.profile()[1].active = false;
  // Drops whatever the edits above have shown, so the next check sees the export's message alone.
  f.take();
  f.send(M::ExportAllTextures{f.target()});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Exported 1 textures"});
  const LoadedImage written = load(f.dir / "manual.png");
  EXPECT_EQ(written.width, 8u);
  EXPECT_EQ(written.height, 8u);
}

TEST(ExportRun, WithoutTargetTheResultIsOffered) {
  Fixture f;
  f.profile() = {rgba_of("Color_A", kColor), rgba_of("Emission_A", kEmission)};
  f.profile()[1].texture_set = 0;

  // A null target means that no folder was chosen: the file goes to a staging folder and its path
  // is left in pending_shared_file. One texture is offered as it is, a whole profile as an
  // archive.
  f.send(M::ExportTexture{1, nullptr});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Exported texture"});
  ASSERT_TRUE(f.editor.pending_shared_file);
  const fs::path single = *f.editor.pending_shared_file->shared_path();
  EXPECT_EQ(single.filename(), "Emission_A.png");
  EXPECT_EQ(single.parent_path().filename(), "orvel_export");

  f.send(M::ExportAllTextures{nullptr});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Exported 2 textures"});
  ASSERT_TRUE(f.editor.pending_shared_file);
  const fs::path archive = *f.editor.pending_shared_file->shared_path();
  EXPECT_EQ(archive.filename(), "export.zip");
  // The staging folder was emptied first: the archive holds this run's two images.
  EXPECT_EQ(f.files(archive.parent_path()), (std::vector<std::string>{"Color_A.png", "Emission_A.png", "export.zip"}));
  const auto zip = read_all(archive);
  const std::string text(zip.begin(), zip.end());
  // Searching backwards from position 0 can match only at the start, so this tests that the file
  // begins with the ZIP local header signature.
  EXPECT_EQ(text.rfind("PK\x03\x04", 0), 0u);
  // ZIP keeps entry names uncompressed, so they can be found by a plain search of the bytes.
  EXPECT_NE(text.find("Color_A.png"), std::string::npos);
  EXPECT_NE(text.find("Emission_A.png"), std::string::npos);
}

TEST(ExportRun, UnsafeNamesAndMissingTargetsWriteNothingAndFail) {
  Fixture f;
  // The target lies one level down, so a file written through "../escape" would land in the test
  // folder and show up in the listings below.
  const fs::path inner = f.dir.mkdir("inner");
  f.profile() = {rgba_of("../escape", kColor), rgba_of("kept", kColor)};
  f.send(M::ExportTexture{0, f.target("inner")});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Failed to export texture"});
  EXPECT_EQ(f.files(f.dir.path()), std::vector<std::string>{"inner"});
  // In a whole-profile run the unsafe one is skipped like an inactive one.
  f.send(M::ExportAllTextures{f.target("inner")});
  EXPECT_EQ(f.take(), std::vector<std::string>{"Exported 1 textures"});
  EXPECT_EQ(f.files(f.dir.path()), (std::vector<std::string>{"inner", "inner/kept.png"}));

  f.dir.write("plain_file", "x");
  // One target does not exist, the other exists but is a file. Texture 1 has a valid name, so the
  // refusal can come only from the target.
  for (const std::string missing : {"nowhere", "plain_file"}) {
    f.send(M::ExportTexture{1, f.target(missing)});
    EXPECT_EQ(f.take(), std::vector<std::string>{"No directory selected for export"}) << missing;
    f.send(M::ExportAllTextures{f.target(missing)});
    EXPECT_EQ(f.take(), std::vector<std::string>{"No directory selected for export"}) << missing;
  }
  // The refused runs created nothing: "nowhere" was not made into a folder, and the earlier output
  // is still there.
  EXPECT_EQ(f.files(f.dir.path()), (std::vector<std::string>{"inner", "inner/kept.png", "plain_file"}));
  EXPECT_FALSE(f.editor.pending_shared_file);
}

}  // namespace
}  // namespace orvel
