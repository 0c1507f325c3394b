// Images into layers and layers out to PNG files, rows flipped both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/model/canvas_storage.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/layer_image_actions.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/viewport/layer_sampling.h"
#include "dedadida/image_load.h"
#include "dedadida/image_write.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "test_dir.h"
#include "notified_editor.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::CanvasLayer;
using model::Color;
using model::DomainStorage;

// Drives image import, resampling and export through an editor with one texture set and one
// patterned layer, then checks stored texels, messages and undo history. Most tests send an
// AppMessage through the fixture and read the outcome back from the model; the two sampling tests
// call sample_image_into_canvas directly and compare whole canvases. PNG files are written to and
// read from the fixture's own directory, so an export can be loaded again and compared with what
// was imported.
struct Fixture : testing::NotifiedEditor {
  testing::TestDir dir;

  // One layer of width x height with patterned canvases in every domain.
  Fixture(std::int32_t width, std::int32_t height) {
    // The domains must exist before patterned_layer is handed the model. The tests rely on the
    // storage order this gives: 0 the mask, 1 ByteColor, 2 FloatColor, 3 FloatChannel.
    testing::add_format_domains(editor.model);
    model::TextureSet set;
    set.layers.push_back(testing::patterned_layer(editor.model, "base", width, height, 5));
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    // The layer goes straight into the model without a history step, so the undo counts in the
    // tests start from zero.
    reset_document_runtime(editor);
  }
  // A reference into the live model. Tests copy it into a value before an import, because import
  // and undo change what it refers to.
  CanvasLayer& layer() { return editor.model.texture_sets[0].layers[0]; }
  // The domain must hold a canvas: the pointer from canvas_storage() is dereferenced without a
  // check, so Constant and Disabled storages need another way to be read.
  Color texel(std::size_t domain, std::uint64_t x, std::uint64_t y) {
    return canvas_texel_color(*layer().domain_storages[domain].canvas_storage(), x, y);
  }
  PersistentFile image(const std::string& name, std::uint32_t w, std::uint32_t h, std::vector<Vec4> pixels) {
    return testing::write_test_png(dir / name, name, w, h, std::move(pixels));
  }
};

// The same colours exist as Vec4 for image pixels and as Color for canvas texels, so each can be
// compared in its own type.
const Vec4 kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1}, kBlack{0, 0, 0, 1};
const Color kRedC{1, 0, 0, 1}, kBlueC{0, 0, 1, 1};

// The bit depth byte of a PNG's header.
int png_bit_depth(const std::filesystem::path& p) {
  // Binary mode keeps the offsets true: a PNG signature contains a CR LF pair that text mode may
  // shorten on some platforms.
  std::ifstream in(p, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Offset 24 follows the 8 signature bytes, the 4 of chunk length, 4 of chunk type, 4 of width
  // and 4 of height. A file that is too short or can't be opened gives -1, which matches no real
  // depth.
  return bytes.size() > 24 ? static_cast<unsigned char>(bytes[24]) : -1;
}

TEST(LayerImageActions, AnImageIsStretchedOverTheLayer) {
  Fixture f(4, 4);
  // The indices are texture set, layer and domain, in that order.
  f.send(M::ImportImageToLayer{0, 0, 1, f.image("rb.png", 2, 1, {kRed, kBlue})});
  for (std::uint64_t y = 0; y < 4; ++y) {
    // Texel centres pick the pixel: x = 1 lies at 1.5 / 4 * 2 = 0.75, inside pixel 0, and x = 2 at
    // 1.25, inside pixel 1. The single image row fills all four layer rows.
    for (std::uint64_t x = 0; x < 4; ++x) EXPECT_EQ(f.texel(1, x, y), x < 2 ? kRedC : kBlueC) << x << "," << y;
  }
  EXPECT_EQ(f.messages(), std::vector<std::string>{"Image imported."});
  EXPECT_EQ(f.editor.history.undo.size(), 1u);
}

TEST(LayerImageActions, RowsFlipOnTheWayInAndOut) {
  Fixture f(1, 2);
  f.send(M::ImportImageToLayer{0, 0, 1, f.image("wb.png", 1, 2, {kWhite, kBlack})});
  // The image's first row is white, yet canvas row 0 is black, because the two run in opposite
  // vertical directions.
  EXPECT_EQ(f.texel(1, 0, 0), (Color{0, 0, 0, 1}));
  EXPECT_EQ(f.texel(1, 0, 1), (Color{1, 1, 1, 1}));

  const PersistentFile out = PersistentFile::file_system(f.dir / "out.png");
  f.send(M::ExportLayerImage{0, 0, 1, out});
  auto back = load_image_file(out, false);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->pixels.size(), 2u);
  // The export flips the rows a second time, so the file has the order of the imported image
  // again. A flip missing from just one direction would show here.
  EXPECT_EQ(back->pixels[0], kWhite);
  EXPECT_EQ(back->pixels[1], kBlack);
  // A successful export leaves its file here; the failed export tested further down leaves it
  // empty.
  EXPECT_EQ(f.editor.pending_shared_file, out);
  EXPECT_EQ(f.messages().back(), "Layer image exported");
}

TEST(LayerImageActions, ImportTurnsAConstantIntoACanvasAndUndoBringsItBack) {
  Fixture f(2, 2);
  // Replaces the patterned canvas, so the import has to change the kind of storage and not only
  // its texels.
  f.layer().domain_storages[2] = DomainStorage::constant({0.1f, 0.2f, 0.3f, 1});
  const CanvasLayer before = f.layer();
  f.send(M::ImportImageToLayer{0, 0, 2, f.image("red.png", 1, 1, {Vec4{1, 0, 0, 0.5f}})});
  const auto* canvas = f.layer().domain_storages[2].canvas_storage();
  ASSERT_NE(canvas, nullptr);
  // A constant has no texel format to keep, so the new canvas takes the format of its domain.
  EXPECT_EQ(canvas->format(), model::CanvasFormat::FloatColor);
  const Color got = f.texel(2, 1, 1);
  EXPECT_NEAR(got.r, 0.5f, 1e-2);  // premultiplied for a colour domain
  // PNG samples are integers and can't hold 0.5 exactly. The tolerance covers one 8-bit step,
  // about 0.004.
  EXPECT_NEAR(got.a, 0.5f, 1e-2);
  ASSERT_EQ(undo_history(f.editor, 1), 1u);
  // Undo has to restore the constant itself, not a canvas filled with its colour.
  EXPECT_EQ(f.layer(), before);
}

TEST(LayerImageActions, ImportFailuresKeepTheLayerAndTheHistory) {
  // Each case gets a new fixture and runs one import that must fail with exactly the given
  // message.
  struct Case {
    std::string what;
    std::function<void(Fixture&)> import;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no height",
       [](Fixture& f) {
         // A valid PNG can't have zero height, so this case skips the file and hands over a loaded
         // image 3 wide and 0 high.
         editor::import_loaded_image_to_layer(f.editor, 0, 0, 2, "flat.png", LoadedImage("flat.png", {}, 3, 0));
       },
       "Failed to import image from flat.png: image has zero width or height"},
      {"not an image",
       [](Fixture& f) {
         // The file exists but its bytes are no image, so the failure comes from decoding. The
         // message names the file without its directory.
         f.send(M::ImportImageToLayer{0, 0, 2, PersistentFile::file_system(f.dir.write("bad.png", "not an image"))});
       },
       "Failed to import image from bad.png: FormatCorrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(2, 2);
    f.layer().domain_storages[2] = DomainStorage::constant({0.1f, 0.2f, 0.3f, 1});
    const CanvasLayer before = f.layer();
    c.import(f);
    EXPECT_EQ(f.messages(), std::vector<std::string>{c.message});
    // A step recorded before the failure would leave the user an undo that changes nothing.
    EXPECT_TRUE(f.editor.history.undo.empty());
    EXPECT_EQ(f.layer(), before);
  }
}

// The import is an undo step of its own, so no undo of another step takes it away.
TEST(LayerImageActions, ImportIntoTheActiveLayerIsOneUndoStep) {
  Fixture f(2, 2);
  model::MeshSurface surface;
  // The message below carries a domain but no set or layer. The active surface points at set 0,
  // whose active layer is 0.
  surface.texture_set_idx = 0;
  f.editor.model.surfaces.surfaces.push_back(std::move(surface));
  f.editor.model.surfaces.active_surface_idx = 0;
  const model::CanvasLayer before = f.layer();
  f.send(M::ImportImageToActiveLayer{1, f.image("blue.png", 1, 1, {kBlue})});
  EXPECT_EQ(f.texel(1, 0, 0), kBlueC);
  EXPECT_EQ(f.editor.history.undo.size(), 1u);
  EXPECT_TRUE(f.editor.history.has_unsaved_changes());
  // Unlike ImportImageToLayer, this import posts no message when it succeeds.
  EXPECT_TRUE(f.messages().empty());
  undo_history(f.editor, 1);
  EXPECT_EQ(f.layer(), before);
  // Undoing the only step returns the document to its starting state, so it no longer counts as
  // changed.
  EXPECT_FALSE(f.editor.history.has_unsaved_changes());
}

// Each texel takes the nearest image pixel (rows flipped), stored as a single write of that
// colour would store it, in every format, up and down in size; pixels an image lacks read as
// opaque black.
TEST(LayerImageActions, SamplingStoresTheNearestPixelInEveryFormat) {
  std::vector<Vec4> pixels;
  // The values repeat every 29 pixels while a row has 37, so each row starts 8 values further on
  // and a wrongly chosen row shows up. The first channel runs from -0.5 to 1.5, alpha from -0.25
  // to 1.75.
  for (int i = 0; i < 37 * 23; ++i) {
    const float v = static_cast<float>(i % 29) / 14.0f - 0.5f;  // below 0, inside and above 1
    pixels.push_back({v, 1.0f - v, v * 0.5f, 0.25f + v});
  }
  const LoadedImage image({}, pixels, 37, 23);
  // Keeps the size of 37 x 23 but only 100 of its 851 pixels: rows 0 and 1 and the first 26 pixels
  // of row 2.
  const LoadedImage short_image({}, std::vector<Vec4>(pixels.begin(), pixels.begin() + 100), 37, 23);
  // The reference rule for one axis, clamped to 0 and size - 1. For column 0 of 13 over 37 pixels,
  // t is 0.5 / 13, which gives 1.42 - 0.5 = 0.92 and rounds to pixel 1. The sign is tested before
  // the cast, since converting a negative float to an unsigned integer is undefined.
  const auto nearest = [](float t, std::uint64_t size) -> std::uint64_t {
    const float i = std::round(t * static_cast<float>(size) - 0.5f);
    return i > 0.0f ? std::min<std::uint64_t>(static_cast<std::uint64_t>(i), size - 1) : 0;
  };
  for (const LoadedImage* source : {&image, &short_image}) {
    for (const auto format : {model::CanvasFormat::ByteColor, model::CanvasFormat::FloatColor,
                              model::CanvasFormat::ByteChannel, model::CanvasFormat::FloatChannel}) {
      for (const auto& [w, h] : {std::pair{101, 67}, std::pair{13, 9}}) {
        auto canvas = model::allocate_canvas(format, w, h);
        ASSERT_TRUE(canvas.ok());
        sample_image_into_canvas(*source, *canvas);
        auto expected = model::allocate_canvas(format, w, h);
        // The texel type depends on the format, so the visit picks the matching write_texel.
        std::visit(
            [&](auto& data) {
              for (std::uint64_t y = 0; y < std::uint64_t(h); ++y) {
                for (std::uint64_t x = 0; x < std::uint64_t(w); ++x) {
                  // Centres are used on both axes, and 1 minus the vertical one flips the rows.
                  // With h = 9, y = 0 gives 0.944 * 23 - 0.5 = 21.2, so image row 21.
                  const std::uint64_t i = nearest((x + 0.5f) / w, 37) + 37 * nearest(1.0f - (y + 0.5f) / h, 23);
                  const Vec4 p = i < source->pixels.size() ? source->pixels[i] : Vec4{0, 0, 0, 1};
                  write_texel(data, std::uint32_t(x), std::uint32_t(y), {p.x, p.y, p.z, p.w});
                }
              }
            },
            expected->value);
        EXPECT_EQ(*canvas, *expected) << int(format) << " " << w << "x" << h << " of " << source->pixels.size();
      }
    }
  }
}

// An image kept as decoded is stored as its float form is, premultiplied when asked.
TEST(LayerImageActions, DecodedImagesSampleAsTheirFloatForm) {
  // The float pixels stay empty; the texels come from the bytes in samples, four for each of the
  // 15.
  LoadedImage decoded({}, {}, 5, 3);
  decoded.layout = TexelLayout::Rgba8;
  // The cast keeps the low byte, so the values jump about: i = 4 gives 219 and i = 5 gives 272 -
  // 256 = 16.
  for (int i = 0; i < 5 * 3 * 4; ++i) decoded.samples.push_back(static_cast<std::uint8_t>(i * 53 + 7));
  std::vector<Vec4> premultiplied;
  for (std::size_t i = 0; i < decoded.texel_count(); ++i) {
    const Vec4 p = decoded.texel(i);
    premultiplied.push_back({p.x * p.w, p.y * p.w, p.z * p.w, p.w});
  }
  const LoadedImage floats({}, premultiplied, 5, 3);
  for (const auto format : {model::CanvasFormat::ByteColor, model::CanvasFormat::FloatColor}) {
    auto from_decoded = model::allocate_canvas(format, 7, 4);
    auto from_floats = model::allocate_canvas(format, 7, 4);
    ASSERT_TRUE(from_decoded.ok() && from_floats.ok());
    // Only the decoded side asks for premultiplying. The float side already had it done above, and
    // doing it twice would scale the colour by alpha squared.
    sample_image_into_canvas(decoded, *from_decoded, true);
    sample_image_into_canvas(floats, *from_floats);
    EXPECT_EQ(*from_decoded, *from_floats) << int(format);
  }
}

TEST(LayerImageActions, Export) {
  Fixture f(16, 8);
  f.layer().domain_storages[2] = DomainStorage::constant({0, 1, 0, 1});
  f.layer().domain_storages[3] = DomainStorage::disabled();
  {
    SCOPED_TRACE("Disabled fails");
    f.send(M::ExportLayerImage{0, 0, 3, PersistentFile::file_system(f.dir / "none.png")});
    EXPECT_EQ(f.messages().back(), "Failed to export layer image");
    // Checked before any export in this fixture succeeds, since a success sets it.
    EXPECT_FALSE(f.editor.pending_shared_file);
  }
  {
    SCOPED_TRACE("a missing layer fails");
    // The set has only layer 0, so layer index 1 is out of range.
    f.send(M::ExportLayerImage{0, 1, 1, PersistentFile::file_system(f.dir / "none.png")});
    EXPECT_EQ(f.messages().back(), "Failed to export layer image");
  }
  {
    SCOPED_TRACE("Constant gives the colour at the layer's size");
    const PersistentFile out = PersistentFile::file_system(f.dir / "green.png");
    f.send(M::ExportLayerImage{0, 0, 2, out});
    auto back = load_image_file(out, false);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->width, 16u);
    EXPECT_EQ(back->height, 8u);
    // 16 x 8 gives 128 pixels: the constant has no size of its own and is spread over the layer's
    // resolution.
    EXPECT_EQ(back->pixels, std::vector<Vec4>(128, Vec4{0, 1, 0, 1}));
    EXPECT_EQ(png_bit_depth(out.path()), 16);  // a float domain
  }
  // The depth follows the domain's format: the mask (ByteChannel) and Color (ByteColor)
  // write 8 bits, Height (FloatChannel) 16.
  f.layer().domain_storages[3] = DomainStorage::canvas(*model::allocate_canvas(model::CanvasFormat::FloatChannel, 16, 8));
  for (const auto& [domain, depth] : std::vector<std::pair<std::size_t, int>>{{0, 8}, {1, 8}, {3, 16}}) {
    SCOPED_TRACE(domain);
    const PersistentFile out = PersistentFile::file_system(f.dir / ("d" + std::to_string(domain) + ".png"));
    f.send(M::ExportLayerImage{0, 0, domain, out});
    EXPECT_EQ(f.messages().back(), "Layer image exported");
    EXPECT_EQ(png_bit_depth(out.path()), depth);
  }
  // Exports only read the model, so neither the successful nor the failed ones leave an undo step.
  EXPECT_TRUE(f.editor.history.undo.empty());
}

}  // namespace
}  // namespace orvel
