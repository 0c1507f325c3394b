// Assets of the library used as tool inputs, environment, reference images and new layers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/document_history.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/tool_preset.h"
#include "core/state/use_asset_action.h"
#include "core/state/viewport/layer_sampling.h"
#include "asset_test_support.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::CanvasFormat;
using model::DomainUsage;
using Rgba = std::array<std::uint8_t, 4>;

// Collects the names directly under the history root, so two calls can be compared to see whether
// an action left a record folder behind. A set makes the comparison independent of the order in
// which the directory is listed. The root is dereferenced unchecked, so it has to exist by then.
std::set<std::string> record_folders() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(*history_root_directory())) names.insert(e.path().filename());
  return names;
}

// An editor with a small document, together with a folder that serves as its asset library. A test
// first makes an entry with asset() and then hands it to use(), which sends the same message as
// the application does; set() reads the result back.
struct Library {
  EditorState editor = testing::make_editor();
  testing::AssetFolder folder;

  // A document with one colour domain of `usage` and a texture set of `layers` layers of
  // `side` x `side` texels on the active surface.
  explicit Library(std::size_t layers = 3, std::uint32_t side = 4, DomainUsage usage = DomainUsage::Color) {
    // The mask is domain 0, so this custom domain becomes domain 1, the index at which the tests
    // look for the new layer's canvas.
    editor.model.domains.custom.push_back(model::new_domain("Paint", CanvasFormat::ByteColor, usage));
    model::TextureSet set;
    set.reference_resolution = {side, side};
    for (std::size_t l = 0; l < layers; ++l) {
      model::CanvasLayer layer = default_canvas_layer();
      layer.name = "old " + std::to_string(l);
      // One storage for each domain, the mask and "Paint"; the count has to follow the number of
      // domains.
      layer.domain_storages.resize(2);
      set.layers.push_back(std::move(layer));
    }
    // Starting on layer 0 rather than the last one lets a test tell the old active layer from a
    // newly added one after undo.
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    model::MeshSurface surface = model::new_empty_mesh_surface();
    surface.texture_set_idx = 0;
    editor.model.surfaces.surfaces.push_back(std::move(surface));
    editor.model.surfaces.active_surface_idx = 0;
    // Comes last, once the model above has been put together by hand, behind the back of any
    // editor action.
    reset_document_runtime(editor);
  }

  // The asset of a PNG written into the library's one folder.
  AssetEntry asset(const std::string& name, std::uint32_t w, std::uint32_t h, std::vector<Rgba> texels) {
    // Fills the whole image with the last texel, which is all a one-texel list needs. A longer
    // list is then written over the same path, row by row from the top. The list must not be
    // empty, since back() has no element to return then.
    const auto path = folder.png(name, w, h, texels.back());
    if (texels.size() > 1) {
      std::vector<Vec4> pixels;
      for (const Rgba& t : texels) pixels.push_back({t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f});
      EXPECT_TRUE(write_image_file(LoadedImage(name, std::move(pixels), w, h), PersistentFile::file_system(path),
                                   ImageFormat::Png, false));
    }
    std::vector<AssetEntry> listed;
    scan_asset_directory(folder.root(), folder.root(), listed);
    // The new listing replaces the former one, so the library keeps a single directory however
    // often this is called, for example twice within one test.
    auto& dirs = editor.asset_manager->directories;
    dirs.clear();
    dirs.push_back(AssetDirectory{listed, "library", std::make_shared<const std::filesystem::path>(folder.root())});
    // The folder may still hold images from earlier calls, so the entry is picked by name instead
    // of by position.
    for (const AssetEntry& e : listed) {
      if (e.name.str() == name) return e;
    }
    // ASSERT macros cannot be used in a function that returns a value. The failure is recorded
    // here, and the caller goes on with an empty entry.
    ADD_FAILURE() << name << " not listed";
    return {};
  }
  void use(const AssetEntry& asset, AssetUsage usage) {
    apply_editor_action(editor, M::UseAsset{asset, static_cast<std::uint8_t>(usage)}, nullptr, {});
  }
  model::TextureSet& set() { return editor.model.texture_sets[0]; }
};

TEST(UseAsset, AGreyImageBecomesANewActiveLayerThatUndoRemoves) {
  Library lib;
  const AssetEntry grey = lib.asset("grey.png", 2, 2, {{90, 90, 90, 255}});
  ASSERT_EQ(grey.kind, AssetKind::GrayscaleImage);
  lib.use(grey, AssetUsage::NewLayer);

  ASSERT_EQ(lib.set().layers.size(), 4u);
  // With three layers to begin with, the new one gets index 3, while its name counts from one and
  // reads "Layer 4".
  const model::CanvasLayer& added = lib.set().layers[3];
  EXPECT_EQ(added.name, "Layer 4");
  // The layer takes the 4 x 4 of the texture set's reference resolution, not the 2 x 2 of the
  // image.
  EXPECT_EQ(added.resolution, (model::IVec2{4, 4}));
  EXPECT_EQ(lib.set().active_layer_idx, std::optional<model::Index>(3));
  ASSERT_EQ(added.domain_storages.size(), 2u);
  // Only the colour domain receives the image; the layer gets no mask.
  EXPECT_TRUE(added.domain_storages[0].is_disabled());
  // The single grey value is repeated in red, green and blue. Texel 3,3 lies outside the image's
  // own 2 x 2, so it also shows that the image is stretched over the layer.
  EXPECT_EQ(canvas_texel_color(*added.domain_storages[1].canvas_storage(), 3, 3),
            (model::Color{90 / 255.0f, 90 / 255.0f, 90 / 255.0f, 1}));
  ASSERT_EQ(lib.editor.history.undo.size(), 1u);

  // One undo has to take back both effects of the step: the added layer and the move of the active
  // index from 0 to 3.
  EXPECT_EQ(undo_history(lib.editor, 1), 1u);
  EXPECT_EQ(lib.set().layers.size(), 3u);
  EXPECT_EQ(lib.set().active_layer_idx, std::optional<model::Index>(0));
}

TEST(UseAsset, ImageTexelsAreTakenNearestWithTheRowsFlipped) {
  Library lib;
  // Four clearly different colours make any blending between neighbours visible: each has to fill
  // a plain 2 x 2 block of the 4 x 4 canvas.
  const Rgba r{255, 0, 0, 255}, g{0, 255, 0, 255}, b{0, 0, 255, 255}, w{255, 255, 255, 255};
  lib.use(lib.asset("four.png", 2, 2, {r, g, b, w}), AssetUsage::NewLayer);  // rows r g / b w
  // at() throws when no layer was added, where operator[] would read past the end.
  const model::CanvasStorage& canvas = *lib.set().layers.at(3).domain_storages[1].canvas_storage();
  auto at = [&](std::uint64_t x, std::uint64_t y) {
    const model::Color c = canvas_texel_color(canvas, x, y);
    // The cast cuts off fractions instead of rounding. That is exact here because the channels
    // used are only 0 and 1; a value in between could come out one too low.
    return Rgba{std::uint8_t(c.r * 255), std::uint8_t(c.g * 255), std::uint8_t(c.b * 255), std::uint8_t(c.a * 255)};
  };
  // Canvas rows 0 and 1 take the image's bottom row; columns 0-1 and 2-3 its two columns.
  const std::vector<std::vector<Rgba>> want = {{b, b, w, w}, {b, b, w, w}, {r, r, g, g}, {r, r, g, g}};
  for (std::uint64_t y = 0; y < 4; ++y) {
    for (std::uint64_t x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), want[y][x]) << x << "," << y;
  }
}

TEST(UseAsset, WithoutAColourDomainOrTexelsNothingIsAdded) {
  Library no_colour(3, 4, DomainUsage::Roughness);
  // Taken after the editor is built, so that only folders made by the refused action itself would
  // show up as a difference.
  const auto before = record_folders();
  no_colour.use(no_colour.asset("grey.png", 2, 2, {{9, 9, 9, 255}}), AssetUsage::NewLayer);
  EXPECT_EQ(no_colour.set().layers.size(), 3u);
  EXPECT_TRUE(no_colour.editor.history.undo.empty());
  EXPECT_EQ(record_folders(), before);

  // An image without texels (here planted in the cache under the asset's key) ends the action.
  Library empty;
  const AssetEntry grey = empty.asset("grey.png", 2, 2, {{9, 9, 9, 255}});
  // The PNG on disk does have texels, so an unchanged layer count means the planted image was the
  // one used. The asset has to be made first, because its key ties the cache entry to it.
  auto image = std::make_shared<AssetImage>();
  image->texels = AssetImage::GrayTexels{};
  empty.editor.asset_manager->image_cache.entries().borrow_mut()->push_back({nullptr, image, grey.key});
  empty.use(grey, AssetUsage::NewLayer);
  EXPECT_EQ(empty.set().layers.size(), 3u);
  EXPECT_TRUE(empty.editor.history.undo.empty());
}

TEST(UseAsset, AHalfTransparentColourBecomesAPremultipliedReference) {
  Library lib;
  lib.use(lib.asset("glass.png", 3, 1, {{255, 0, 0, 128}}), AssetUsage::ImageReference);
  const auto& images = lib.editor.model.references.images;
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].name.str(), "glass.png");
  EXPECT_EQ(images[0].resolution, (model::UVec2{3, 1}));
  // Red is multiplied by alpha: 255 * 128 / 255 = 128. The reference also keeps the image's own 3
  // x 1 size instead of taking that of a layer.
  EXPECT_EQ(images[0].pixels, std::vector<model::U8Color>(3, {128, 0, 0, 128}));
  ASSERT_EQ(lib.editor.model.layout.panels.size(), 2u);
  EXPECT_EQ(lib.editor.model.layout.panels[1].content, model::ViewportSceneContent::ReferenceBoard);
  // Adding a reference image changes the model without filing an undo step.
  EXPECT_TRUE(lib.editor.history.undo.empty());
}

TEST(UseAsset, AnyAssetAsEnvironmentShowsItInEvery3dPanel) {
  Library lib;
  // The split comes first, since panel 1 must exist before its content can be set. With panel 1
  // showing UVs, only panel 0 is left to take the environment.
  apply_editor_action(lib.editor, M::SetPanelSplit{true}, nullptr, {});
  apply_editor_action(lib.editor, M::SetPanelContent{1, model::ViewportSceneContent::Uv2d}, nullptr, {});
  const std::uint32_t face = lib.editor.environment.face_size;
  // An entry that was never listed in the library, to show that the background switches whatever
  // the asset is.
  AssetEntry unknown;
  unknown.key = 12345;
  for (const AssetEntry& asset : {lib.asset("c.png", 8, 4, {{1, 2, 3, 255}}), unknown}) {
    // Reset on every round; otherwise the second asset would pass on the background left by the
    // first.
    for (auto& p : lib.editor.model.layout.panels) p.settings_3d.background.value = model::Background3d::Default;
    lib.use(asset, AssetUsage::ViewportHdri);
    const auto& panels = lib.editor.model.layout.panels;
    EXPECT_EQ(panels[0].settings_3d.background.value, model::Background3d::Environment);
    EXPECT_EQ(panels[1].settings_3d.background.value, model::Background3d::Default);
    EXPECT_EQ(lib.editor.environment.face_size, face);  // not an HDR image: the lighting stays
  }
}

// Each case gives the colour source before and after the asset is applied, and whether the slot is
// filled. A brush on Stencil stays there, while one on ActiveColor moves to Image. The gradient
// changes its source to the value 2 yet holds no asset, and the fill holds the asset without a
// change of source.
TEST(UseAsset, APaintColourAssetSwitchesOnlyAnActiveColourSource) {
  struct Case {
    ToolVariant tool;
    PaintColorSource before;
    PaintColorSource after;
    bool slotted;
  };
  const auto image = PaintColorSource::Image, active = PaintColorSource::ActiveColor;
  const auto stencil = PaintColorSource::Stencil, two = static_cast<PaintColorSource>(2);
  Library lib;
  const AssetEntry asset = lib.asset("c.png", 2, 2, {{1, 2, 3, 255}});
  for (const Case& c : {Case{ToolVariant::PaintBrush, stencil, stencil, true},
                        Case{ToolVariant::PaintBrush, active, image, true}, Case{ToolVariant::Decal, active, image, true},
                        Case{ToolVariant::Gradient, active, two, false}, Case{ToolVariant::Fill, active, active, true}}) {
    ToolState tool = make_tool_state(c.tool);
    std::visit(
        [&](auto& t) {
          // Tools whose kernel has no colour source skip this at compile time. For them the before
          // and after values of the case go unused and only the slot is checked.
          if constexpr (requires { t.kernel.paint_color_source; }) t.kernel.paint_color_source.value = c.before;
        },
        tool.value);
    lib.editor.selected_tool = make_shared_tool_preset(std::move(tool), "tool");
    lib.use(asset, AssetUsage::PaintColor);
    // The guard must outlive `after`, which refers into the preset it gives access to. It ends
    // with the loop body, before the next round puts another preset in place.
    auto guard = lib.editor.selected_tool->read();
    const ToolState& after = (*guard)->tool;
    std::visit(
        [&](const auto& t) {
          if constexpr (requires { t.kernel.paint_color_source; }) {
            EXPECT_EQ(t.kernel.paint_color_source.value, c.after) << int(c.tool);
          }
        },
        after.value);
    EXPECT_EQ(asset_slots(after)->slot(AssetSlotKind::PaintColor).has_value(), c.slotted) << int(c.tool);
  }
  // The other kinds only fill their slot.
  lib.editor.selected_tool = make_shared_tool_preset(make_tool_state(ToolVariant::PaintBrush), "brush");
  lib.use(asset, AssetUsage::StencilInfluence);
  auto guard = lib.editor.selected_tool->read();
  EXPECT_EQ(asset_slots((*guard)->tool)->slot(AssetSlotKind::StencilInfluence), std::optional<AssetEntry>(asset));
  // Nothing here sets the new brush's source, so this relies on make_tool_state starting it at
  // ActiveColor. Had the stencil asset switched it as a paint colour does, it would now be Image.
  EXPECT_EQ((*guard)->tool.get<ToolVariant::PaintBrush>().kernel.paint_color_source.value, active);
}


// A slot's clear button empties that slot of the selected tool and no other; a kind the tool
// has no slot for, or no selected tool, changes nothing.
TEST(UseAsset, ClearingAToolSlotEmptiesThatSlotOnly) {
  Library lib;
  const AssetEntry asset = lib.asset("c.png", 2, 2, {{1, 2, 3, 255}});
  lib.editor.selected_tool = make_shared_tool_preset(make_tool_state(ToolVariant::PaintBrush), "brush");
  // All four slots are filled beforehand, so that a clear which reaches too far shows up as
  // another slot going empty.
  for (AssetUsage usage : {AssetUsage::PaintColor, AssetUsage::BrushAlpha, AssetUsage::StencilInfluence,
                           AssetUsage::TriplanarInfluence}) {
    lib.use(asset, usage);
  }
  // Takes a fresh guard on each call and releases it on return, so none is held while the next
  // clear changes the tool. It needs a selected tool, and so cannot be called once that is reset
  // below.
  auto filled = [&](AssetSlotKind kind) {
    auto guard = lib.editor.selected_tool->read();
    return asset_slots((*guard)->tool)->slot(kind).has_value();
  };
  // The slot travels as a plain byte, which is how a number outside the enum, such as 9, can reach
  // the action.
  auto clear = [&](std::uint8_t slot) {
    apply_editor_action(lib.editor, AppMessage(AppMessage::ClearToolAssetSlot{slot}), nullptr, {});
  };
  clear(static_cast<std::uint8_t>(AssetSlotKind::StencilInfluence));
  EXPECT_FALSE(filled(AssetSlotKind::StencilInfluence));
  EXPECT_TRUE(filled(AssetSlotKind::PaintColor));
  EXPECT_TRUE(filled(AssetSlotKind::BrushAlpha));
  EXPECT_TRUE(filled(AssetSlotKind::TriplanarInfluence));
  clear(static_cast<std::uint8_t>(AssetSlotKind::PaintColor));
  EXPECT_FALSE(filled(AssetSlotKind::PaintColor));
  clear(9);  // no such kind
  EXPECT_TRUE(filled(AssetSlotKind::BrushAlpha));

  lib.editor.selected_tool = nullptr;
  clear(static_cast<std::uint8_t>(AssetSlotKind::BrushAlpha));  // nothing to clear: no failure
}

}  // namespace
}  // namespace orvel
