/*
 * Tests the container widgets, the node builders that assemble them and the Icon widget, by single
 * calls instead of a running view. Fixture supplies what a layout or paint pass hands to a widget:
 * a theme with a 6 px unit, a layout context and a painter whose shape list is then examined.
 * Where a whole tree is painted by hand, take_options has to run first, because its nodes have not
 * gone through expansion.
 */
#include "toolkit/containers.h"

#include <gtest/gtest.h>

#include "toolkit/application_driver.h"
#include "toolkit/button.h"
#include "toolkit/icon.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"

namespace orvel {
namespace {

constexpr std::int32_t px(int v) { return v * 256; }

// Built on the first call and kept for the process, so tests share it. The reference is const
// although Painter wants a mutable pointer, which is why Fixture casts.
const ResourceDatabase& resources() {
  static const auto db = make_resource_database(load_embedded_font_set(), {12, 14, 16, 24}, builtin_icon_fonts(), 1.0f);
  return *db;
}

struct Fixture {
  Theme theme = [] {
    ThemeRecord r = dark_theme_record();
    r.spacing_unit = px(6);
    return Theme(r);
  }();
  Node node;
  // Refers to the fixture's node and theme, so the fixture has to outlive the context. The 6 px
  // given here must match the theme's spacing_unit, or layout and paint would use different units.
  LayoutContext layout() { return LayoutContext{node, px(6), nullptr, &theme, &resources()}; }
  Painter painter(LayoutRecord frame) {
    Painter p(const_cast<ResourceDatabase*>(&resources()));
    p.theme = &theme;
    p.open_scope(3);
    p.node_frame = frame;
    return p;
  }
};

// Gives every node of a hand-built tree its widget's options, as expansion does.
void take_options(Node& node) {
  if (node.widget)
    if (auto o = node.widget->options(nullptr)) node.options = *o;
  for (Node& child : node.children) take_options(child);
}

TEST(PaddedBox, PointerAnswersAndPaintFollowTheBoxAndTheBlockFlag) {
  const struct {
    BoxStyleRef style;
    bool block;
    std::uint8_t answer, mode, paints;
  } cases[] = {{BoxStyleRef::overlay(), false, 0, 0, 0},
               {BoxStyleRef::background(2), false, 1, 2, 1},
               {BoxStyleRef::overlay(), true, 2, 1, 0}};
  Fixture f;
  EventContext events;
  const NodeContext context{events, {}, {}, nullptr, 0};
  // The block flag raises the answer to 2 but does not make the overlay paint: an overlay at rest
  // has nothing to draw, so paints stays 0, whereas background 2 answers 1 and paints.
  for (const auto& c : cases) {
    PaddedBox box;
    box.style = c.style;
    box.block_pointer = c.block;
    EXPECT_EQ(box.handle_pointer(context, {}), c.answer);
    const WidgetOptions o = *box.options(nullptr);
    EXPECT_EQ(o.pointer_mode, c.mode);
    EXPECT_EQ(o.paints, c.paints);
    EXPECT_EQ(o.standalone_paint, 0);
  }
  PaddedBox card;
  card.style = BoxStyleRef::background(2);
  Painter p = f.painter({0, 0, px(50), px(20)});
  card.paint(p, 1);
  card.paint(p, 2);
  EXPECT_TRUE(p.frame.shapes.empty());  // hovered or pressed: not repainted
  card.paint(p, 0);
  ASSERT_EQ(p.frame.shapes.size(), 1u);
  EXPECT_EQ(p.frame.shapes[0].color_primary, f.theme.box_style(BoxStyleRef::background(2), 0).fill);
  EXPECT_EQ(p.frame.shapes[0].width(), 50);
}

TEST(Separator, ExtendsBeyondTheNodeAndCentresWithHalvesTowardsZero) {
  Fixture f;
  Separator line;  // 1 px thick, extended by the 6 px unit
  Painter p = f.painter({0, 0, px(100), px(11)});
  line.paint(p, 0);
  // Copied out of a temporary node, which is destroyed at the end of this statement, so a
  // reference would dangle.
  Separator bar = dynamic_cast<Separator&>(*Node::accent_bar(4).widget);
  p.node_frame = {0, 0, px(9), px(40)};
  bar.paint(p, 0);
  ASSERT_EQ(p.frame.shapes.size(), 2u);
  const Shape& h = p.frame.shapes[0];
  EXPECT_EQ(h.type(), shape_type::kLine);
  EXPECT_EQ(h.geom[0], pack16(-6, 6));  // (0.5 − 6, 5.5) px, halves away from zero
  EXPECT_EQ(h.geom[1], pack16(106, 6));  // 100 + 6 − 0.5
  EXPECT_EQ(h.color_primary, f.theme.color(ColorRef::surface(), 0));
  const Shape& v = p.frame.shapes[1];  // thickness 1 px + 1 unit = 7 px, not extended
  EXPECT_EQ(v.geom[0], pack16(5, 4));  // x = 4.5 px, y = 3.5 px
  EXPECT_EQ(v.geom[1], pack16(5, 37));
  EXPECT_EQ(v.style_geom & 0xFF, 7u);
  EXPECT_EQ(v.color_primary, f.theme.color(ColorRef::outline(OutlineStyle::Blue), 0));

  // Along its length the line asks for one 6 px unit, across it for its 1 px thickness; the bar
  // asks for its 7 px thickness across and nothing along.
  EXPECT_EQ(line.min_size(f.layout(), 0), px(6));
  EXPECT_EQ(line.min_size(f.layout(), 1), px(1));
  EXPECT_EQ(bar.min_size(f.layout(), 0), px(7));
  EXPECT_EQ(bar.min_size(f.layout(), 1), 0);
}

TEST(PaddingSpacer, LaysOutLikeAPanelButPaintsNothingBelowIt) {
  Fixture f;
  PaddingSpacer spacer;
  spacer.padding = SizeRef{0, 0x100};
  // 0x100 is 1.0 unit, so 6 px of padding on both sides gives 12 px without children.
  EXPECT_EQ(spacer.min_size(f.layout(), 0), px(12));
  EXPECT_EQ(spacer.preferred_size(f.layout(), 1), px(12));
  EXPECT_EQ(*spacer.options(nullptr), (WidgetOptions{TickInterval::never(), 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Children overhang a narrow spacer symmetrically, or at the end.
  Node narrow(std::make_unique<PaddingSpacer>());
  narrow.size = {px(20), px(20)};
  Node centred, ended;
  centred.size = ended.size = {px(30), px(10)};
  centred.align_x = 1;
  ended.align_x = 2;
  narrow.push_child(std::move(centred));
  narrow.push_child(std::move(ended));
  LayoutContext context{narrow, px(6), nullptr, &f.theme, &resources()};
  narrow.widget->arrange(context);
  // The free space is 20 − 30 = −10 px: centring takes half of it, end alignment all of it. It is
  // not clamped to 0.
  EXPECT_EQ(narrow.children[0].offset[0], px(-5));
  EXPECT_EQ(narrow.children[1].offset[0], px(-10));

  // The same button painted inside a padded box and inside a spacer.
  for (bool hidden : {false, true}) {
    Node root(hidden ? std::unique_ptr<Widget>(std::make_unique<PaddingSpacer>())
                     : std::unique_ptr<Widget>(std::make_unique<PaddedBox>()));
    root.push_child(text_button("Hidden", {}));
    // paint_layer works from the nodes' options, which hand-built nodes lack until this call.
    take_options(root);
    root.size = {px(100), px(40)};
    root.children[0].size = {px(80), px(20)};
    Painter p = f.painter({0, 0, 0, 0});
    p.paint_layer(root);
    EXPECT_EQ(p.frame.shapes.empty(), hidden);
  }
}

TEST(NodeBuilders, SectionsRowsAndOptionalChildren) {
  Node bare = labeled_section("Brush", std::nullopt, std::nullopt);
  EXPECT_EQ(bare.id, node_id("Brush"));
  ASSERT_EQ(bare.children.size(), 1u);
  const Node& header = bare.children[0];
  EXPECT_EQ(dynamic_cast<const FlexBox&>(*header.widget).direction, 0);
  ASSERT_EQ(header.children.size(), 1u);  // the title only

  Node full = labeled_section("Brush", Node::separator(), Node::flex());
  const Node& body = full.children.at(0);
  ASSERT_EQ(body.children.size(), 3u);
  EXPECT_EQ(body.children[0].children.size(), 2u);  // title and header extra
  const auto& gap = dynamic_cast<const Separator&>(*body.children[1].widget);
  // The gap is a Separator in colour 0, used for its length alone: 256 units plus 1.5 spacing
  // units, or 10 px at a 6 px unit.
  EXPECT_EQ(gap.color, ColorRef::rgba(0));
  EXPECT_EQ(gap.length, (SizeRef{256, 0x180}));

  Node parent = Node::flex();
  parent.push_child(labeled_row("Size", Node()));
  parent.push_child(labeled_row("Size", Node()));
  // Ids come from the title and push_child does not make them unique, so an id alone cannot tell
  // these rows apart.
  EXPECT_EQ(parent.children[0].id, parent.children[1].id);
  EXPECT_EQ(parent.children[0].id, node_id("Size"));
  const auto& label = dynamic_cast<const Label&>(*parent.children[0].children[0].children[0].widget);
  EXPECT_EQ(label.h_align, 2);
  EXPECT_EQ(label.text_style, 1);
  EXPECT_EQ(parent.children[0].children[1].fill, (std::array<std::uint8_t, 2>{1, 1}));

  // The missing second child is skipped, not replaced by an empty node, so "c" moves up to index
  // 1.
  Node collected = collect_three_optional_children(Node::container(0), Node().with_id("a"), std::nullopt,
                                                   Node().with_id("c"));
  ASSERT_EQ(collected.children.size(), 2u);
  EXPECT_EQ(collected.children[1].id, node_id("c"));
}

TEST(Icon, UnknownNamesDrawTheFallbackAndLogOncePerPaint) {
  Fixture f;
  // Returns the shape and the log by value, as painter and icon end with the call. The two paints
  // together must leave exactly one shape.
  const auto paint = [&](std::string_view name, LayoutRecord frame = {0, 0, px(40), px(40)}) {
    Icon icon(name);
    Painter p = f.painter(frame);
    ::testing::internal::CaptureStderr();
    icon.paint(p, 0);
    icon.paint(p, 1);  // hover repaints draw nothing
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.frame.shapes.size(), 1u) << name;
    return std::pair{p.frame.shapes.at(0), log};
  };
  const std::uint32_t fallback = resources().glyph_atlases[0]->borrow()->fallback_position;
  const auto [known, quiet] = paint("app::document_save");
  EXPECT_EQ(quiet, "");
  EXPECT_NE(known.glyph_uv, fallback);
  EXPECT_EQ(known.style_geom_extra_and_type & 0xFF, 1u);
  for (std::string_view silent : {"TODO", "__fallback__"}) {
    const auto [shape, log] = paint(silent);
    EXPECT_EQ(log, "");
    EXPECT_EQ(shape.glyph_uv, fallback);
  }
  // The second name lacks its app:: prefix, so the lookup needs the full name. An unknown icon
  // still draws, with the fallback glyph.
  for (std::string_view unknown : {"app::no_such_icon", "document_save"}) {
    const auto [shape, log] = paint(unknown);
    EXPECT_EQ(log, "Icon not found: " + std::string(unknown) + " in Base16\n");
    EXPECT_EQ(shape.glyph_uv, fallback);
  }

  // 16 px glyph: centred in 40 px at 12, overflowing 9 px at −4 (−3.5 rounded down).
  Icon icon("TODO");
  EXPECT_EQ(icon.min_size(f.layout(), 0), px(16));
  EXPECT_EQ(paint("TODO").first.x(), 12);
  EXPECT_EQ(paint("TODO", {0, 0, px(9), px(9)}).first.x(), -4);
}

}  // namespace
}  // namespace orvel
