/*
 * Tests Button from input to message and from state to painted shape. Click tests run a small view
 * in a ViewHarness, send presses or shortcuts, run a frame and read the emitted names; paint tests
 * call the widget's paint directly through PaintFixture and inspect the shapes. The final test
 * joins theme and layout by checking that theme units reach the button's size at two display
 * scales.
 */
#include "toolkit/button.h"

#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using test::Clicked;
using testkit::ViewHarness;

FrameOutput clicked(std::string name) { return FrameOutput::message(std::make_unique<Clicked>(std::move(name))); }

// Taking the messages empties the kit, so a second call reports what was emitted since the first.
// The list is a named local because the pointers from messages_of point into it.
std::vector<std::string> names(ViewHarness& kit) {
  std::vector<std::string> out;
  const MessageList list = kit.take_messages();
  for (const Clicked* c : ViewHarness::messages_of<Clicked>(list)) out.push_back(c->name);
  return out;
}

std::unique_ptr<Widget> view(std::function<Node()> make) {
  return std::make_unique<test::View>([make] {
    std::vector<Node> v;
    v.push_back(make());
    return v;
  });
}

TEST(Button, APressAndReleaseEmitTheClickOnceAndTheInnerButtonWins) {
  ViewHarness kit(view([] {
    Node outer = text_button("Outer", clicked("outer")).with_id("outer");
    outer.min_override = Size2{200 * 256, 100 * 256};
    outer.children.clear();
    auto inner = std::make_unique<Button>();
    inner->press_output = clicked("inner press");
    inner->pre_click_output = clicked("inner pre-click");
    inner->click_output = clicked("inner click");
    Node inner_node(std::move(inner));
    inner_node.min_override = Size2{50 * 256, 50 * 256};
    outer.push_child(std::move(inner_node).with_id("inner"));
    return outer;
  }), 400, 300);
  const testkit::RectPx inner = testkit::rect_px(*kit.find("inner"));
  const float x = inner.x + 5, y = inner.y + 5;
  kit.press(x, y);
  kit.release(x, y);
  kit.frame();
  EXPECT_EQ(names(kit), (std::vector<std::string>{"inner press", "inner pre-click", "inner click"}));

  // This point lies inside the 200 by 100 px outer button but beside the inner one. The outer
  // button has no press output, so its message appears after the release.
  kit.press(150, 90);
  EXPECT_EQ(names(kit), std::vector<std::string>{});  // nothing on the press
  kit.release(150, 90);
  kit.frame();
  EXPECT_EQ(names(kit), std::vector<std::string>{"outer"});
  EXPECT_EQ(message_as<Clicked>(*kit.prepared_output_of("outer")->messages.at(0))->name, "outer");
}

TEST(Button, ShortcutsMatchAllThreeModifiersAndIgnoreReleases) {
  constexpr std::uint32_t kReturn = 13, kS = 's';
  ViewHarness kit(view([] {
    Node row = Node::container(0);
    auto enter = std::make_unique<Button>();
    enter->click_output = clicked("return");
    enter->shortcut = KeyShortcut{kReturn, 0, 0, 0, 0};
    auto save = std::make_unique<Button>();
    save->click_output = clicked("save");
    // The 1 asks for the command key; the zeros are requirements too, which is why Return with
    // shift held does not match.
    save->shortcut = KeyShortcut{kS, 0, 0, 1, 0};
    row.push_child(Node(std::move(enter)));
    row.push_child(Node(std::move(save)));
    return row;
  }));
  const struct {
    std::uint32_t key;
    bool released, shift, command;
    std::vector<std::string> expected;
  } cases[] = {
      {kReturn, false, false, false, {"return"}},
      {kReturn, false, true, false, {}},
      {kReturn, true, false, false, {}},
      {kS, false, false, true, {"save"}},
      {kS, false, false, false, {}},
  };
  for (const auto& c : cases) {
    kit.shortcut(c.key, c.released, c.shift, c.command);
    kit.frame();
    EXPECT_EQ(names(kit), c.expected) << c.key << " shift " << c.shift << " command " << c.command;
  }
}

// A null resource database is enough here because the widget's own paint is called and its label
// child is not visited. The theme lives in the fixture, as the painter merely points to it.
struct PaintFixture {
  Theme theme{dark_theme_record()};
  std::vector<Shape> paint(Widget& w, std::uint8_t mode) {
    Painter p(nullptr);
    p.theme = &theme;
    p.open_scope(1);
    p.node_frame = {0, 0, 100 * 256, 30 * 256};
    w.paint(p, mode);
    return p.frame.shapes;
  }
};

TEST(Button, PlainButtonShowsNoBackgroundUntilHovered) {
  PaintFixture f;
  Node plain = text_button_plain("Plain", {});
  Button& b = dynamic_cast<Button&>(*plain.widget);
  const auto rest = f.paint(b, 0);
  // At rest one shape is still emitted, with colour 0; a shape count is therefore no test for
  // visibility.
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].color_primary, 0u);
  const auto hover = f.paint(b, 1);
  EXPECT_EQ(hover.at(0).color_primary, f.theme.box_style(BoxStyleRef::overlay(), 1).fill);
  // Guards the comparison above, which would also hold if both colours were 0.
  EXPECT_NE(hover[0].color_primary, 0u);

  Node filled = text_button("Filled", {});
  EXPECT_EQ(f.paint(*filled.widget, 0).at(0).color_primary, f.theme.color(ColorRef::surface(), 0));
  EXPECT_EQ(filled.children.at(0).align_x, 1);
  EXPECT_EQ(filled.fill[0], 1);
}

TEST(Button, AccentOutlineDrawsABorderWithoutFill) {
  PaintFixture f;
  Button b;
  b.highlight = ButtonHighlight::AccentOutline;
  for (std::uint8_t mode : {1, 2}) {
    const auto shapes = f.paint(b, mode);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].color_primary, 0u);
    EXPECT_EQ(shapes[0].color_secondary, f.theme.color(ColorRef::outline(OutlineStyle::AccentTint), mode));
    // The low byte of style_geom is the corner radius and the next byte the border width: pressed
    // gives a 2 px border and a 5 px radius, so the low 16 bits are 0x0205.
    EXPECT_EQ((shapes[0].style_geom >> 8) & 0xFF, mode) << "border px in state " << int{mode};
    EXPECT_EQ(shapes[0].style_geom & 0xFF, 5u);  // the radius of Surface(0)
  }
  b.highlight = ButtonHighlight::NoHighlight;
  EXPECT_TRUE(f.paint(b, 1).empty());
  EXPECT_EQ(f.paint(b, 0).size(), 1u);
}

TEST(Button, ACopyClonesEveryOutput) {
  Button b;
  b.click_output = clicked("a");
  b.tap_output = std::make_unique<FrameOutput>(clicked("tap"));
  auto copy = b.clone_box();
  auto& c = dynamic_cast<Button&>(*copy);
  ASSERT_TRUE(c.tap_output);
  // tap_output is held by an owning pointer, and two widgets cannot own one output, so the copy
  // needs its own.
  EXPECT_NE(c.tap_output.get(), b.tap_output.get());
  EXPECT_EQ(message_as<Clicked>(*c.prepared_output().messages.at(0))->name, "a");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(ViewHarnessTheme, ButtonsFollowTheThemeUnitsAtBothDisplayScales) {
  for (float scale : {1.0f, 2.0f}) {
    ViewHarness kit(view([] { return text_button("OK", {}).with_id("ok"); }), 400, 300, scale);
    kit.theme_record = light_theme_record();
    // The record is read at the rebuild, so both edits must come before it.
    write_theme_units(kit.theme_record, 2);  // padding 10 px
    kit.rebuild();
    EXPECT_FALSE(kit.theme()->is_dark());
    EXPECT_EQ(kit.theme()->record().spacing_unit, kit.spacing_unit);
    const Node& ok = *kit.find("ok");
    const Node& label = ok.children.at(0);
    EXPECT_EQ(label.offset[1], (ok.size[1] - label.size[1]) >> 1) << scale;
    // Padding applies above and below: 2 * 10 * 256 = 5120 units more than the label.
    EXPECT_GE(ok.size[1], label.size[1] + 2 * 10 * 256) << scale;
  }
}

}  // namespace
}  // namespace orvel
