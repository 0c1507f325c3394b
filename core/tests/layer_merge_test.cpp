// Merge down and collapse all below: the pairwise blend, the flattening that composites as
// the viewport does, and undo back to the separate layers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/tool/paint_kernel.h"
#include "core/state/viewport/layer_sampling.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "notified_editor.h"

namespace orvel {
namespace {

using M = AppMessage;
using model::CanvasLayer;
using model::CanvasStorage;
using model::DomainStorage;
using model::Rgba32FTexel;

// Runs MergeLayerDown and CollapseAllBelow on small layer stacks and checks the resulting layer,
// the active index, the message and the undo. The merge table works on constants, uniform colours
// and 2 x 2 masks with results worked out by hand; the collapse test takes its expected texels
// from sample_layers_nearest on the original layers. The fixture owns the layers it is given, so
// tests keep a separate copy to compare with after undo.
struct Fixture : testing::NotifiedEditor {
  explicit Fixture(std::vector<CanvasLayer> layers) {
    testing::add_format_domains(editor.model);
    model::TextureSet set;
    set.layers = std::move(layers);
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    reset_document_runtime(editor);
  }
  // A merge removes elements from this vector, so a reference to a layer taken before the action
  // must not be used after it.
  std::vector<CanvasLayer>& layers() { return editor.model.texture_sets[0].layers; }
};

// A canvas with every texel set to v. Colours here are premultiplied, so half-transparent red is
// (0.5, 0, 0, 0.5).
DomainStorage float_colour(Rgba32FTexel v, std::int32_t w = 2, std::int32_t h = 2) {
  return DomainStorage::canvas(CanvasStorage{*model::allocate_float_color_pages(w, h, v)});
}

// The size is fixed at 2 x 2, so exactly four bytes are needed.
DomainStorage mask_bytes(std::vector<std::uint8_t> texels) {
  return DomainStorage::canvas(CanvasStorage{CanvasStorage::R8{2, 2, {model::CanvasPage<std::uint8_t>(texels)}}});
}

// A 2 x 2 layer: storage 0 the mask, 2 the FloatColor domain, 1 and 3 Disabled.
CanvasLayer layer(std::string name, DomainStorage mask, DomainStorage colour, float opacity = 1.0f,
                  bool visible = true) {
  CanvasLayer l;
  l.name = std::move(name);
  l.resolution = {2, 2};
  l.blend_factor = opacity;
  l.visible = visible;
  l.domain_storages = {std::move(mask), {}, std::move(colour), {}};
  return l;
}

const DomainStorage kNone = DomainStorage::disabled();

DomainStorage uniform_float_colour(float r, float g, float b, float a) { return float_colour({r, g, b, a}); }

// The merge joins the layer at index merged with the one at merged - 1, so merged must be at least
// 1.
struct MergeCase {
  std::string what;
  std::vector<CanvasLayer> layers;
  std::size_t merged;  // the layer merged down
  // Receives the layer at merged - 1, after the merge and before the undo.
  std::function<void(const CanvasLayer&)> check;
};

TEST(LayerMerge, MergeDownTable) {
  // Byte 128 as a float, about 0.502. The product with 1 / 255 can differ from 128 / 255 in the
  // last bit, and the check that uses it compares exactly.
  const float half_byte = 128 * (1.0f / 255.0f);
  const std::vector<MergeCase> cases = {
      {"into a hidden bottom layer only the visible layers count",
       {layer("bottom", kNone, uniform_float_colour(0, 1, 0, 1), 0.3f, false),
        layer("top", kNone, uniform_float_colour(1, 0, 0, 1), 0.5f)},
       1,
       [](const CanvasLayer& l) {
         EXPECT_EQ(l.name, "bottom");
         EXPECT_TRUE(l.visible);
         // The hidden layer's 0.3 is not kept: the opacities are already worked into the texels,
         // and applying one again would fade the result.
         EXPECT_EQ(l.blend_factor, 1.0f);
         EXPECT_EQ(l.blend_mode, model::BlendMode::Mix);
         EXPECT_TRUE(l.domain_storages[0].is_disabled());
         EXPECT_TRUE(l.domain_storages[1].is_disabled());
         // The hidden green adds nothing, so this is red at opacity 0.5 over nothing.
         EXPECT_EQ(l.domain_storages[2], uniform_float_colour(0.5f, 0, 0, 0.5f));
       }},
      {"into a hidden layer 2, which stays hidden and keeps its settings",
       {layer("a", kNone, kNone), layer("b", kNone, kNone),
        layer("lower", kNone, uniform_float_colour(0, 1, 0, 1), 0.7f, false),
        layer("upper", kNone, uniform_float_colour(1, 0, 0, 1), 1.0f, false)},
       3,
       [](const CanvasLayer& l) {
         EXPECT_EQ(l.name, "lower");
         EXPECT_FALSE(l.visible);
         // Above the bottom layer the lower layer's opacity is not worked into the texels but
         // stays a setting, so it is still applied exactly once when the layer is drawn.
         EXPECT_EQ(l.blend_factor, 0.7f);
         // Both layers are hidden and are blended all the same. The upper red is opaque at opacity
         // 1, so it covers the green completely.
         EXPECT_EQ(l.domain_storages[2], uniform_float_colour(1, 0, 0, 1));
       }},
      {"Mix at opacity 0.5",
       {layer("a", kNone, kNone), layer("lower", kNone, uniform_float_colour(0, 0, 0, 0)),
        layer("upper", kNone, uniform_float_colour(1, 0, 0, 1), 0.5f)},
       2, [](const CanvasLayer& l) { EXPECT_EQ(l.domain_storages[2], uniform_float_colour(0.5f, 0, 0, 0.5f)); }},
      {"Disabled upper keeps the lower canvas",
       {layer("a", kNone, kNone), layer("lower", mask_bytes({1, 2, 3, 4}), float_colour({0.1f, 0.2f, 0.3f, 0.4f})),
        layer("upper", mask_bytes({9, 9, 9, 9}), kNone)},
       2,
       [](const CanvasLayer& l) {
         // The upper layer has no colour to add, so the texels stay as they were even though its
         // mask is merged.
         EXPECT_EQ(l.domain_storages[2], float_colour({0.1f, 0.2f, 0.3f, 0.4f}));
         EXPECT_EQ(l.domain_storages[0], mask_bytes({9, 9, 9, 9}));  // the larger of each pair
       }},
      {"Disabled lower takes the upper weighted by its mask",
       {layer("a", kNone, kNone), layer("lower", kNone, kNone),
        layer("upper", mask_bytes({128, 128, 128, 128}), uniform_float_colour(1, 0, 0, 1))},
       2,
       [&](const CanvasLayer& l) {
         // The upper mask is worked into the colour: red and alpha are both scaled by 128 / 255.
         EXPECT_EQ(l.domain_storages[2], uniform_float_colour(half_byte, 0, 0, half_byte));
         EXPECT_TRUE(l.domain_storages[0].is_disabled());  // no lower mask: no mask
       }},
      {"two mask canvases merge to their maxima",
       {layer("a", kNone, kNone), layer("lower", mask_bytes({10, 200, 30, 40}), kNone),
        layer("upper", mask_bytes({100, 20, 30, 0}), kNone)},
       2, [](const CanvasLayer& l) { EXPECT_EQ(l.domain_storages[0], mask_bytes({100, 200, 30, 40})); }},
      {"constant over constant stays a constant",
       {layer("a", kNone, kNone), layer("lower", DomainStorage::constant({0.2f, 0, 0, 1}), DomainStorage::constant({0, 0, 1, 1})),
        layer("upper", DomainStorage::constant({0.6f, 0, 0, 1}), DomainStorage::constant({1, 0, 0, 1}), 0.5f)},
       2,
       [](const CanvasLayer& l) {
         // The larger of 0.2 and 0.6, spread from red to all three colour channels as a grey.
         EXPECT_EQ(l.domain_storages[0], DomainStorage::constant({0.6f, 0.6f, 0.6f, 1}));
         // A null pointer here would mean the merge had turned two constants into a canvas.
         const model::Color* c = l.domain_storages[2].constant_color();
         ASSERT_NE(c, nullptr);
         // The upper weight is its mask times its opacity, 0.6 * 0.5 = 0.3. Red becomes 0.3 and
         // blue 1 - 0.3 = 0.7. The lower mask of 0.2 takes no part in the blend.
         EXPECT_FLOAT_EQ(c->r, 0.3f);
         EXPECT_FLOAT_EQ(c->b, 0.7f);
         EXPECT_FLOAT_EQ(c->a, 1.0f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.layers);
    // A copy, since the merge changes the fixture's layers in place.
    const auto before = f.layers();
    apply_editor_action(f.editor, M::MergeLayerDown{0, c.merged}, nullptr, {});
    ASSERT_EQ(f.layers().size(), before.size() - 1);
    // The active index starts at 0 and moves to the merged layer, so a merge of layer 3 leaves
    // layer 2 active.
    EXPECT_EQ(f.editor.model.texture_sets[0].active_layer_idx, c.merged - 1);
    c.check(f.layers()[c.merged - 1]);
    EXPECT_EQ(f.messages(), std::vector<std::string>{"Layer merged down"});
    // Removing a layer and changing the one below it must be a single step; otherwise one undo
    // would leave the stack half restored.
    ASSERT_EQ(undo_history(f.editor, 1), 1u);
    EXPECT_EQ(f.layers(), before);
  }
}

TEST(LayerMerge, MergedCanvasesTakeTheLargestSize) {
  // Only tells patterned_layer which domains to fill. The fixture has a model of its own with the
  // same domains added.
  model::Model domains_only = model::new_document_model();
  testing::add_format_domains(domains_only);
  // Merging into the bottom layer follows other rules than merging higher up, as the table above
  // shows, so the size is checked for both.
  for (std::size_t merged : {1u, 2u}) {
    SCOPED_TRACE(merged);
    std::vector<CanvasLayer> layers;
    // An extra layer at the bottom moves the same pair up to indices 1 and 2.
    if (merged == 2) layers.push_back(testing::patterned_layer(domains_only, "below", 4, 4, 1));
    layers.push_back(testing::patterned_layer(domains_only, "wide", 1024, 256, 2));
    layers.push_back(testing::patterned_layer(domains_only, "square", 512, 512, 3));
    Fixture f(std::move(layers));
    apply_editor_action(f.editor, M::MergeLayerDown{0, merged}, nullptr, {});
    const CanvasLayer& l = f.layers()[merged - 1];
    // Each side takes its own maximum: 1024 x 256 and 512 x 512 give 1024 x 512, a size neither
    // layer had.
    EXPECT_EQ(l.resolution, (model::IVec2{1024, 512}));
    for (const auto& s : l.domain_storages) {
      if (const auto* canvas = s.canvas_storage()) {
        EXPECT_EQ(canvas->width(), 1024u);
        EXPECT_EQ(canvas->height(), 512u);
      }
    }
  }
}

TEST(LayerMerge, CollapseAllBelow) {
  model::Model domains_only = model::new_document_model();
  testing::add_format_domains(domains_only);
  std::vector<CanvasLayer> five;
  for (int i = 0; i < 5; ++i) {
    // Each layer gets its own pattern, blend mode and opacity, the last falling from 0.9 to 0.5,
    // so a layer left out or taken in the wrong order changes the composite.
    five.push_back(testing::patterned_layer(domains_only, "l" + std::to_string(i), 3, 2, 10 * i));
    five.back().blend_mode = static_cast<model::BlendMode>(i * 2);
    five.back().blend_factor = 0.9f - 0.1f * i;
  }
  // Sampled by its own resolution, as the viewport does.
  five[1] = testing::patterned_layer(domains_only, "l1", 5, 1, 77);
  // The replacement above also dropped the mode and opacity set in the loop, so the mode is set
  // again.
  five[1].blend_mode = model::BlendMode::Multiply;

  {
    SCOPED_TRACE("layer 2 of five");
    Fixture f(five);
    apply_editor_action(f.editor, M::CollapseAllBelow{0, 2}, nullptr, {});
    // The given layer is included: layers 0, 1 and 2 become one, and 3 and 4 stay.
    ASSERT_EQ(f.layers().size(), 3u);
    EXPECT_EQ(f.layers()[0].name, "l0");
    EXPECT_EQ(f.layers()[1].name, "l3");
    EXPECT_EQ(f.editor.model.texture_sets[0].active_layer_idx, 0u);
    EXPECT_EQ(f.messages(), std::vector<std::string>{"Layers collapsed"});
    const CanvasLayer& c = f.layers()[0];
    // The width comes from the 5 x 1 layer and the height from the 3 x 2 ones.
    EXPECT_EQ(c.resolution, (model::IVec2{5, 2}));
    // The masks have already weighted the composite, so keeping one would weigh it twice.
    EXPECT_TRUE(c.domain_storages[0].is_disabled());
    LayerSampleStack stack;
    // Built from the untouched originals, as the fixture's layers are collapsed by now.
    for (int i = 0; i < 3; ++i) stack.items.push_back(LayerSampleItem::of_layer(five[i]));
    for (std::size_t d = 1; d < 4; ++d) {
      const auto* canvas = c.domain_storages[d].canvas_storage();
      ASSERT_NE(canvas, nullptr);
      for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 5; ++x) {
          // The composite written in the canvas's format, then read back.
          auto want = *model::allocate_canvas(canvas->format(), 1, 1);
          std::visit([&](auto& data) {
            // Every layer is read at the centre of the target texel. For x = 2 that is u = 0.5,
            // column 2 of the layer 5 wide but column 1 of those 3 wide.
            write_texel(data, 0, 0, sample_layers_nearest(stack, d, {x, y}, {(x + 0.5f) / 5, (y + 0.5f) / 2}));
          }, want.value);
          EXPECT_EQ(canvas_texel_color(*canvas, x, y), canvas_texel_color(want, 0, 0)) << d << " " << x << "," << y;
        }
      }
    }
    ASSERT_EQ(undo_history(f.editor, 1), 1u);
    EXPECT_EQ(f.layers(), five);
  }
  {
    SCOPED_TRACE("layer 0");
    Fixture f(five);
    apply_editor_action(f.editor, M::CollapseAllBelow{0, 0}, nullptr, {});
    // Nothing lies below layer 0, so the action changes nothing, records no step and posts no
    // message.
    EXPECT_EQ(f.layers(), five);
    EXPECT_TRUE(f.editor.history.undo.empty());
    EXPECT_TRUE(f.messages().empty());
  }
  {
    SCOPED_TRACE("all hidden");
    std::vector<CanvasLayer> hidden(five.begin(), five.begin() + 3);
    for (auto& l : hidden) l.visible = false;
    Fixture f(hidden);
    apply_editor_action(f.editor, M::CollapseAllBelow{0, 2}, nullptr, {});
    ASSERT_EQ(f.layers().size(), 1u);
    // With no visible layer there is nothing to composite. The three still become one, but it
    // stays hidden and empty.
    EXPECT_FALSE(f.layers()[0].visible);
    for (const auto& s : f.layers()[0].domain_storages) EXPECT_TRUE(s.is_disabled());
  }
}

}  // namespace
}  // namespace orvel
