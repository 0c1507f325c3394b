/*
 * Makes layers from a source layer and checks what carries over: the declared settings and a copy
 * of the root widget do, while the node tree, shapes, overlay and id do not. The source is first
 * given runtime content, so that an empty result means something.
 */
#include <gtest/gtest.h>

#include "toolkit/label.h"
#include "toolkit/layer.h"

namespace orvel {
namespace {

TEST(InstantiateLayer, KeepsTheDescriptionAndStartsEveryRuntimePartEmpty) {
  Layer source("settings", std::make_unique<Label>("Settings"));
  source.backdrop = 0x7F000000u;
  source.animation_timing = {0.05f, 0.05f, 0.15f};
  source.animate_rebuilds = 1;
  source.placement = 1;
  source.input_policy = InputPolicy::kModal;
  source.build_root();
  source.root->children.emplace_back();
  source.paint_storage.shapes.resize(3);
  source.overlay.resize(2);
  // Clears the source's flags, so the three found set on the instance below cannot have been
  // copied from it.
  source.flags = LayerFlags{};

  Layer a = instantiate_layer(source);
  Layer b = instantiate_layer(source);
  EXPECT_EQ(a.name, "settings");
  EXPECT_EQ(a.backdrop, 0x7F000000u);
  EXPECT_EQ(a.animation_timing, source.animation_timing);
  EXPECT_EQ(a.animate_rebuilds, 1);
  EXPECT_EQ(a.placement, 1u);
  EXPECT_EQ(a.input_policy, InputPolicy::kModal);
  EXPECT_EQ(a.root, nullptr);
  EXPECT_TRUE(a.paint_storage.shapes.empty());
  EXPECT_TRUE(a.overlay.empty());
  EXPECT_TRUE(a.flags.needs_rebuild && a.flags.needs_layout && a.flags.needs_paint);
  // Two instances of one source still get different ids.
  EXPECT_NE(a.id, b.id);

  // Separate copies of the root view: changing one leaves the others alone.
  auto& copy = dynamic_cast<Label&>(*a.root_widget);
  // Swaps the pointer for a new string; the old string may be shared and is const.
  copy.text = std::make_shared<const std::string>("changed");
  EXPECT_EQ(*dynamic_cast<Label&>(*source.root_widget).text, "Settings");
  EXPECT_EQ(*dynamic_cast<Label&>(*b.root_widget).text, "Settings");

  // A layer that has run is instantiated as it is declared now, without its frame state.
  a.build_root();
  a.overlay.resize(4);
  a.paint_storage.shapes.resize(2);
  // Instantiating an instance copies its present root widget, so the changed text carries over.
  Layer c = instantiate_layer(a);
  EXPECT_EQ(*dynamic_cast<Label&>(*c.root_widget).text, "changed");
  EXPECT_NE(c.root_widget.get(), a.root_widget.get());
  EXPECT_EQ(c.root, nullptr);
  EXPECT_TRUE(c.overlay.empty());
  EXPECT_TRUE(c.paint_storage.shapes.empty());
  EXPECT_NE(c.id, a.id);
}

}  // namespace
}  // namespace orvel
