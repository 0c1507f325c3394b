/*
 * Checks which colours the domain swatch takes from the editor state, how it turns them into
 * bytes, how it paints them and what a click sends. The first three tests call the swatch's
 * functions directly, the painting one with a hand-made painter. The last one clicks the swatch
 * button inside a harness and reads the messages back.
 */
#include "ui/domain_color_swatch.h"

#include <gtest/gtest.h>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/painter.h"
#include "toolkit/view_test_kit.h"
#include "editor_fixture.h"
#include "node_view.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

void set_colors(model::Domain& domain, model::Color primary, model::Color secondary) {
  auto colors = domain.paint_color.borrow_mut();
  colors->primary.value.rgba = primary;
  colors->secondary.value.rgba = secondary;
}

TEST(DomainColorSwatch, ShowsTheFirstEditableDomainOrMidGrey) {
  EditorState state = uitest::make_editor_state();
  state.model.domains.custom.resize(1);
  const model::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1}, white{1, 1, 1, 1};
  set_colors(state.model.domains.mask, red, blue);
  set_colors(state.model.domains.custom[0], green, white);
  DomainColorSwatch swatch({}, 60);

  // Starts from red so that the grey seen below must come from the refresh and not from an initial
  // value.
  swatch.primary_color = red;
  swatch.refresh_colors(state);  // nothing editable
  EXPECT_EQ(swatch.primary_color, (model::Color{0.5f, 0.5f, 0.5f, 1.0f}));
  EXPECT_EQ(swatch.secondary_color, (model::Color{0.5f, 0.5f, 0.5f, 1.0f}));

  state.model.domains.custom[0].edit_enabled = true;
  swatch.refresh_colors(state);
  EXPECT_EQ(swatch.primary_color, green);

  // The custom domain is still editable here, so this shows that the mask is looked at first.
  state.model.domains.mask.edit_enabled = true;
  swatch.refresh_colors(state);
  EXPECT_EQ(swatch.primary_color, red);
  EXPECT_EQ(swatch.secondary_color, blue);
}

TEST(DomainColorSwatch, ColourBytesAreUnpremultipliedAndClamped) {
  struct Case {
    model::Color color;
    std::uint32_t bytes;
  };
  // Bytes run alpha, blue, green, red from the top. For the second case 0.25 / 0.5 = 0.5, and 0.5
  // * 255 = 127.5 is cut to 0x7F. Zero or negative alpha gives 0 and avoids the division.
  const Case cases[] = {
      {{1, 0, 0, 1}, 0xFF0000FFu},
      {{0.25f, 0.25f, 0, 0.5f}, 0x7F007F7Fu},  // halves un-premultiplied
      {{2, -1, 0.5f, 1}, 0xFF7F00FFu},          // clamped, fraction cut
      {{1, 1, 1, 0}, 0u},                       // transparent
      {{1, 1, 1, -1}, 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(swatch_color_bytes(c.color), c.bytes) << c.color.r << "," << c.color.a;
}

TEST(DomainColorSwatch, PaintsTheSecondaryBehindAndATransparentPrimaryKeepsItsBorder) {
  const Theme theme(dark_theme_record());
  DomainColorSwatch swatch({}, 40);
  swatch.primary_color = {1, 1, 1, 0};
  swatch.secondary_color = {0, 0, 1, 1};
  Painter painter;
  painter.open_scope(1);
  painter.theme = &theme;
  // The frame is in 1/256 pixel, while the shapes below read back in whole pixels. In a 40 pixel
  // swatch both squares are 32 wide, and the back one is shifted by 8 so that it ends at the edge.
  painter.node_frame = {0, 0, 40 * 256, 40 * 256};
  swatch.paint(painter, 0);
  // Shapes are stored in paint order, so the secondary colour has to come first to lie behind.
  ASSERT_EQ(painter.frame.shapes.size(), 2u);
  const Shape& back = painter.frame.shapes[0];
  const Shape& front = painter.frame.shapes[1];
  EXPECT_EQ(back.x(), 8);
  EXPECT_EQ(back.y(), 8);
  EXPECT_EQ(back.width(), 32);
  EXPECT_EQ(front.x(), 0);
  EXPECT_EQ(front.width(), 32);
  EXPECT_EQ(front.color_primary & 0xFF000000u, 0u);  // no fill
  EXPECT_EQ(front.color_secondary, 0xFF808080u);     // border stays
  EXPECT_NE(back.color_primary, 0u);
}

TEST(DomainColorSwatch, TheColourSectionSwatchSwapsAllColoursOnClick) {
  ViewHarness kit(uitest::node_view([] { return swap_colors_swatch().with_id("swatch"); }), 400, 300);
  Node* button = kit.find_widget<Button>();
  ASSERT_NE(button, nullptr);
  const testkit::RectPx r = testkit::rect_px(*button);
  EXPECT_EQ(r.width, 40.0f);
  EXPECT_EQ(r.height, 40.0f);
  kit.press(r.x + 5, r.y + 5);
  kit.release(r.x + 5, r.y + 5);
  const MessageList received = kit.take_messages();
  const auto sent = ViewHarness::messages_of<AppMessage>(received);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*sent[0], AppMessage(AppMessage::SwapAllDomainPaintColors{}));
}

}  // namespace
}  // namespace orvel
