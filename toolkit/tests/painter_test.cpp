/*
 * Checks what the painter writes into its frame: shape records, their identities, clip rectangles
 * and draw events. Many tests build a database at a chosen display scale, open an identity scope,
 * push shapes and then read the frame directly. Lengths go in as 256ths of a logical pixel and
 * come out as whole device pixels. Other tests paint small node trees, where the painter opens and
 * closes scopes and clips by itself and has to leave its stacks empty. The text tests depend on
 * the font list the database sets up and identify shapes by their drawing order.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "text_fixtures.h"
#include "toolkit/painter.h"
#include "toolkit/widget.h"

namespace orvel {
namespace {

using testing::ui_font;

// Fonts are chosen by position in the size list, so index 0 is 12 and 3 is the last valid index.
// The scale goes to both display_scale and the font list, because shapes and glyphs have to agree
// on the size of a device pixel.
struct Db : ResourceDatabase {
  explicit Db(float scale = 1.0f) {
    display_scale = scale;
    font_set = ui_font();
    const std::array<std::uint8_t, 4> sizes{12, 14, 16, 24};
    font_scales = make_font_list(ui_font(), sizes, scale);
  }
};

// Pushing a shape needs an open identity scope. Scope 7 comes back as the id of the shapes pushed
// directly, with ordinals counted from 0.
Painter scoped(ResourceDatabase* db) {
  Painter p(db);
  p.open_scope(7);
  return p;
}

TEST(Painter, ShapeRecordsInDevicePixels) {
  struct Case {
    float scale;
    std::int32_t x, y, w, h, radius;
    std::int16_t ex, ey, ew, eh;
    std::uint8_t eradius;
  };
  // The conversion is value × scale / 256. In the first row 384 / 256 = 1.5 becomes 2. In the last
  // row x is 256 × 1.5 / 256 = 1.5, which becomes 2, and the height is 100 × 1.5 / 256, about
  // 0.59, which becomes 1.
  const Case cases[] = {
      {1.0f, 128, -128, 256, 384, 0, 1, -1, 1, 2, 0},          // halves away from zero
      {1.0f, 1 << 30, -(1 << 30), 0, 0, 300 * 256, 32767, -32768, 0, 0, 255},  // clamped, not wrapped
      {1.5f, 256, 256, 512, 100, 256, 2, 2, 3, 1, 2},
  };
  for (const Case& c : cases) {
    Db db(c.scale);
    Painter p = scoped(&db);
    p.push_shape(c.x, c.y, c.w, c.h, ShapeStyle{0x11223344, 0x55667788, c.radius, 512, 768, 1024});
    ASSERT_EQ(p.frame.shapes.size(), 1u);
    const Shape& s = p.frame.shapes[0];
    EXPECT_EQ(s.x(), c.ex);
    EXPECT_EQ(s.y(), c.ey);
    EXPECT_EQ(s.width(), c.ew);
    EXPECT_EQ(s.height(), c.eh);
    // The radius has one byte, so the 300 px of the second row stop at 255.
    EXPECT_EQ(s.style_geom & 0xFF, c.eradius);
    EXPECT_EQ(s.color_primary, 0x11223344u);
    EXPECT_EQ(s.color_secondary, 0x55667788u);
    EXPECT_EQ(s.type(), shape_type::kRoundedRect);
    EXPECT_EQ(s.opacity(), 255);
    EXPECT_EQ(s.clip_bank, 0u);
  }
}

TEST(Painter, LineIsSaturatedAndItsThicknessClamped) {
  Db db(2.0f);
  Painter p = scoped(&db);
  p.node_frame = {256, 512, 0, 0};
  // The node's origin is added to both ends before scaling: x is (0 + 256) × 2 / 256 = 2 and y is
  // (256 + 512) × 2 / 256 = 6. A line keeps its second end in geom[1], where a rectangle keeps its
  // size.
  p.push_line(0, 256, 1 << 30, -(1 << 30), 0xFF0000FFu, 300 * 256);
  // The thickness is 384 / 256 × 2 = 3 px; the line above asks for 600 px and is held at 255.
  p.push_line(0, 0, 256, 0, 0xFF0000FFu, 384);
  ASSERT_EQ(p.frame.shapes.size(), 2u);
  const Shape& s = p.frame.shapes[0];
  EXPECT_EQ(s.type(), shape_type::kLine);
  EXPECT_EQ(s.geom[0], pack16(2, 6));
  EXPECT_EQ(s.geom[1], pack16(32767, -32768));
  EXPECT_EQ(s.style_geom & 0xFF, 255u);
  EXPECT_EQ(s.opacity(), 255);
  EXPECT_EQ(p.frame.shapes[1].style_geom & 0xFF, 3u);
  EXPECT_EQ(p.frame.identities[1].ordinal, 1u);
}

TEST(Painter, ExactRecordAtNodeOrigin) {
  Db db;
  Painter p = scoped(&db);
  p.node_frame = {10 * 256, 20 * 256, 100 * 256, 30 * 256};
  p.push_shape(256, 512, 40 * 256, 10 * 256, ShapeStyle{0xFF0000FF, 0xFF00FF00, 4 * 256, 256, 3 * 256, 2 * 256});
  // Comparing a whole record also covers the fields that must keep their defaults, such as the
  // clip mask. The position is 10 + 1 and 20 + 2, while the size is not shifted by the node.
  Shape expected;
  expected.geom = {pack16(11, 22), pack16(40, 10)};
  expected.color_primary = 0xFF0000FF;
  expected.color_secondary = 0xFF00FF00;
  expected.style_geom = pack_bytes(4, 1, 3, 2);
  expected.opacity_modulate_and_padding = 255;
  EXPECT_EQ(p.frame.shapes.at(0), expected);
  EXPECT_EQ(p.frame.identities.at(0), (ShapeIdentity{7, 0}));

  // A draw event gets only a size: its placeholder shape sits at the node's origin and uses up an
  // ordinal like any other shape. The event refers to the placeholder by its index in the shape
  // list.
  p.push_draw_event(5 * 256, 6 * 256, nullptr);
  Shape placeholder;
  placeholder.geom = {pack16(10, 20), pack16(5, 6)};
  placeholder.color_primary = 0xFFFFFFFF;
  placeholder.opacity_modulate_and_padding = 255;
  EXPECT_EQ(p.frame.shapes.at(1), placeholder);
  EXPECT_EQ(p.frame.identities.at(1), (ShapeIdentity{7, 1}));
  ASSERT_EQ(p.frame.draw_events.size(), 1u);
  EXPECT_EQ(p.frame.draw_events[0].kind, DrawEvent::kCallback);
  EXPECT_EQ(p.frame.draw_events[0].shape_index, 1u);
}

TEST(Painter, ChartRecordCarriesItsParameters) {
  Db db(2.0f);
  Painter p = scoped(&db);
  ColorChart chart;
  chart.kind = ColorChartKind::RVerticalBar;
  chart.color = 0xFF804020;
  chart.hue = 0.5f;
  chart.saturation = 2.0f;
  chart.value = -1.0f;
  chart.lightness = 1.0f;
  chart.radius = 3 * 256;
  chart.outline_width = 256;
  chart.outline_grey = 77;
  p.push_chart(0, 0, 10 * 256, 20 * 256, chart);
  const Shape& s = p.frame.shapes.at(0);
  EXPECT_EQ(s.type(), shape_type::kCustom);
  EXPECT_EQ(s.color_primary, 0xFF804020u);
  // The parameters travel as bytes in the order hue, saturation, value, lightness. 0.5 × 255 =
  // 127.5 is cut to 127, and 2.0 and -1.0 are clamped to 255 and 0.
  EXPECT_EQ(s.color_secondary, pack_bytes(127, 255, 0, 255));
  // At scale 2 the radius of 3 becomes 6 and the outline of 1 becomes 2, but the grey level 77 is
  // a plain byte and is not scaled.
  EXPECT_EQ(s.style_geom, pack_bytes(6, 2, 77, 2));
  EXPECT_EQ(s.geom[1], pack16(20, 40));
  ASSERT_EQ(p.frame.draw_events.size(), 1u);
  EXPECT_EQ(p.frame.draw_events[0].kind, DrawEvent::kCustomShape);
  auto* renderer = dynamic_cast<ColorChartRenderer*>(p.frame.draw_events[0].renderer.get());
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->kind, ColorChartKind::RVerticalBar);
}

TEST(Painter, ClipBankHoldsThirtyTwoRectangles) {
  Db db;
  Painter p = scoped(&db);
  p.node_frame = {256, 256, 0, 0};
  // One push more than the 32 bits of the mask can name. The node's origin adds 1 px, so rectangle
  // i runs from i + 1 to 1001 px.
  for (int i = 0; i < 33; ++i) {
    // Each rectangle narrows the one below by one pixel on the left.
    NodeClip clip{i * 256, 0, 1000 * 256, 1000 * 256, {256, 512, 0, 0}};
    ASSERT_TRUE(p.push_clip_rect(clip, {0, 0}));
  }
  EXPECT_EQ(p.frame.clip_count, 32u);
  EXPECT_EQ(p.frame.clip_mask, 0xFFFFFFFFu);
  EXPECT_EQ(p.frame.clip_bank[0].geom, (std::array<std::uint32_t, 2>{pack16(1, 1), pack16(1000, 1000)}));
  EXPECT_EQ(p.frame.clip_bank[0].fade_distance, (std::array<std::uint32_t, 2>{pack16(1, 2), 0}));
  EXPECT_EQ(p.frame.clip_bank[31].geom[0], pack16(32, 1));
  // The 33rd narrows culling but is not recorded.
  EXPECT_EQ(p.clip_stack.back(), (ClipBounds{33 * 256, 256, 1001 * 256, 1001 * 256}));
  // The 33rd entry has no bit, so popping it leaves the mask whole. The next pop removes the 32nd
  // rectangle and with it bit 31.
  p.pop_clip();
  EXPECT_EQ(p.frame.clip_mask, 0xFFFFFFFFu);
  p.pop_clip();
  EXPECT_EQ(p.frame.clip_mask, 0x7FFFFFFFu);

  // Disjoint from the top: nothing pushed.
  EXPECT_FALSE(p.push_clip_rect(NodeClip{-100 * 256, 0, 0, 10 * 256, {}}, {0, 0}));
  EXPECT_EQ(p.clip_stack.size(), 31u);
  // An outset widens the rectangle into the overlap.
  EXPECT_TRUE(p.push_clip_rect(NodeClip{-100 * 256, 0, 31 * 256, 10 * 256, {}}, {256, -50}));
}

TEST(Painter, ShapesTakeTheCurrentClipMask) {
  Db db;
  Painter p = scoped(&db);
  p.push_clip_rect(NodeClip{0, 0, 2560, 2560, {}}, {0, 0});
  p.push_clip_rect(NodeClip{0, 0, 1280, 1280, {}}, {0, 0});
  // A shape copies the mask at the moment it is pushed, so later pops do not change it. With two,
  // one and no rectangles open the masks are binary 11, 01 and 00.
  p.push_shape(0, 0, 256, 256, {});
  p.pop_clip();
  p.push_shape(0, 0, 256, 256, {});
  p.pop_clip();
  p.push_shape(0, 0, 256, 256, {});
  EXPECT_EQ(p.frame.shapes[0].clip_bitmask, 3u);
  EXPECT_EQ(p.frame.shapes[1].clip_bitmask, 1u);
  EXPECT_EQ(p.frame.shapes[2].clip_bitmask, 0u);
}

// Each statement runs in a child process that must die with the given message, so a painter put
// into a broken state there cannot affect the next statement.
TEST(PainterDeath, BrokenInvariantsStop) {
  Db db;
  EXPECT_DEATH(
      {
        Painter p(&db);
        p.push_shape(0, 0, 1, 1, {});
      },
      "Missing painter scope");
  EXPECT_DEATH(
      {
        Painter p = scoped(&db);
        p.scopes.back() = 0xFFFFFFFFu;
        p.push_shape(0, 0, 1, 1, {});
      },
      "Too many shapes in one identity scope");
  EXPECT_DEATH(
      {
        Painter p = scoped(&db);
        p.pop_clip();
      },
      "Unbalanced clip stack");
  EXPECT_DEATH(
      {
        Painter p = scoped(&db);
        TextLayout layout;
        layout.glyph_count = std::uint64_t{1} << 32;
        draw_text_glyphs(p, 0, 0, layout, 0, TextAlign::Start);
      },
      "Too many text glyphs");
  EXPECT_DEATH(
      {
        Painter p = scoped(&db);
        p.scopes.back() = 0xFFFFFFF0u;
        TextLayout layout;
        layout.glyph_count = 16;
        draw_text_glyphs(p, 0, 0, layout, 0, TextAlign::Start);
      },
      "Too many shapes in one identity scope");
}

// A node that paints one rectangle and, when asked, a label and a clip for its children.
struct Box : WidgetOf<Box> {
  std::string label;
  std::optional<NodeClip> clip;
  std::shared_ptr<std::vector<std::string>> log;
  // Ignores the delegate and returns a value in every case, which is what lets box() pass null and
  // dereference the result.
  std::optional<WidgetOptions> options(AppDelegate*) const override {
    WidgetOptions o;
    o.paints = 1;
    o.pointer_mode = 1;
    return o;
  }
  // Logs the label and repaint mode, with a star while the painter reports focus. One rectangle
  // per call makes the shape count equal to the number of painted boxes.
  void paint(Painter& p, std::uint8_t mode) override {
    if (log) log->push_back(label + ":" + std::to_string(mode) + (p.focused ? "*" : ""));
    p.push_shape(0, 0, p.node_frame.width, p.node_frame.height, {});
  }
  // The leading slash marks the way back up, so the log shows the nesting and whether the focus
  // flag is right again after the children.
  void paint_after_children(Painter& p, std::uint8_t mode) override {
    if (log) log->push_back("/" + label + ":" + std::to_string(mode) + (p.focused ? "*" : ""));
  }
  std::optional<NodeClip> child_clip(Painter&) override { return clip; }
};

Node box(std::string label, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
         std::shared_ptr<std::vector<std::string>> log = nullptr) {
  auto widget = std::make_unique<Box>();
  widget->label = label;
  widget->log = std::move(log);
  Node n(std::move(widget));
  // These tests build their trees without an app, so the options that make the node paint are
  // copied from the widget here.
  n.options = *n.widget->options(nullptr);
  n.position = {x, y};
  n.size = {w, h};
  return n;
}

TEST(Painter, IdentitiesFollowTheNodeIds) {
  auto log = std::make_shared<std::vector<std::string>>();
  Node root = box("root", 0, 0, 100 * 256, 100 * 256, log);
  root.id = node_id("root");
  for (const char* parent : {"a", "b"}) {
    Node p = box(parent, 0, 0, 50 * 256, 50 * 256, log);
    p.id = node_id(parent);
    p.children.push_back(box("label", 0, 0, 10 * 256, 10 * 256, log));  // no id of its own
    root.children.push_back(std::move(p));
  }
  // The focus target is compared with node addresses, so the paths are set by hand. The label
  // under b keeps its default address and must match neither target.
  root.children[0].address.path = NodePath::of({0});
  root.children[0].children[0].address.path = NodePath::of({0, 0});
  root.children[1].address.path = NodePath::of({1});
  Db db;
  Painter painter(&db);
  // The focus flag belongs to the focused node only, also after its children.
  painter.focus_target = NodeAddress{0, NodePath::of({0, 0})};
  painter.paint_layer(root);
  EXPECT_EQ(*log, (std::vector<std::string>{"root:0", "a:0", "label:0*", "/label:0*", "/a:0", "b:0",
                                            "label:0", "/label:0", "/b:0", "/root:0"}));
  log->clear();
  // The second pass has to start from an empty frame, because the identities compared further down
  // are those of one pass.
  painter.clear();
  painter.focus_target = NodeAddress{0, NodePath::of({1})};
  painter.paint_layer(root);
  EXPECT_EQ(*log, (std::vector<std::string>{"root:0", "a:0", "label:0", "/label:0", "/a:0", "b:0*",
                                            "label:0", "/label:0", "/b:0*", "/root:0"}));
  const std::uint64_t r = node_id("root"), a = node_id("a"), b = node_id("b");
  // An identity is the sum of the ids from the root down to the node. The labels have no id, so
  // they stay in the parent's scope and take its next ordinal, 1.
  const std::vector<ShapeIdentity> expected{{r, 0}, {r + a, 0}, {r + a, 1}, {r + b, 0}, {r + b, 1}};
  EXPECT_EQ(painter.frame.identities, expected);
  EXPECT_NE(painter.frame.identities[2], painter.frame.identities[4]);
  EXPECT_EQ(painter.identity, 0u);
  EXPECT_TRUE(painter.scopes.empty());
}

TEST(Painter, ChildClipCullsAndIsStoredPerNode) {
  Node root = box("root", 0, 0, 100 * 256, 100 * 256);
  root.id = node_id("root");
  dynamic_cast<Box&>(*root.widget).clip = NodeClip{0, 0, 20 * 256, 20 * 256, {}};
  root.children.push_back(box("inside", 5 * 256, 5 * 256, 10 * 256, 10 * 256));
  root.children.push_back(box("touching", 20 * 256, 0, 10 * 256, 10 * 256));  // zero overlap
  Node outset = box("outset", 20 * 256, 0, 10 * 256, 10 * 256);
  // One pixel of outset moves the left edge from 20 to 19, inside the clip that ends at 20. The
  // node before it has the same place but no outset and is culled.
  outset.options.outset_x = 256;
  root.children.push_back(std::move(outset));
  Db db;
  Painter painter(&db);
  painter.paint_layer(root);
  ASSERT_EQ(painter.frame.shapes.size(), 3u);  // root, inside, outset
  EXPECT_EQ(painter.frame.shapes[1].clip_bitmask, 1u);
  EXPECT_EQ(painter.frame.shapes[0].clip_bitmask, 0u);
  // Painting stores in each node the clip state it was painted under: nothing for the root, whose
  // clip applies to children only, and one rectangle with bit 0 for its child.
  EXPECT_EQ(root.saved_clip_count, 0u);
  EXPECT_EQ(root.children[0].saved_clip_count, 1u);
  EXPECT_EQ(root.children[0].saved_clip_mask, 1u);
  EXPECT_TRUE(painter.clip_stack.empty());
  EXPECT_TRUE(painter.frame.mask_stack.empty());
}

TEST(Painter, PaintTreeClipsLikeTheFullPassAndStripsDrawEvents) {
  auto log = std::make_shared<std::vector<std::string>>();
  Layer layer;
  layer.root = std::make_unique<Node>(box("root", 0, 0, 100 * 256, 100 * 256, log));
  layer.root->id = node_id("root");
  dynamic_cast<Box&>(*layer.root->widget).clip = NodeClip{0, 0, 20 * 256, 20 * 256, {}};
  Node target = box("target", 5 * 256, 5 * 256, 10 * 256, 10 * 256, log);
  target.id = node_id("target");
  layer.root->children.push_back(std::move(target));
  Db db;
  Painter painter(&db);
  // Paints only the node at path {0}. The root is absent from the log, yet its child clip still
  // reaches the target's shape.
  painter.paint_tree(layer, NodePath::of({0}), 2);
  // Only `paint` learns the repaint mode; the slot after the children always gets 0.
  EXPECT_EQ(*log, (std::vector<std::string>{"target:2", "/target:0"}));
  ASSERT_EQ(painter.frame.shapes.size(), 1u);
  EXPECT_EQ(painter.frame.shapes[0].clip_bitmask, 1u);
  // The sum of ids starts at the target here; a full pass would add the root's id to it.
  EXPECT_EQ(painter.frame.identities[0], (ShapeIdentity{node_id("target"), 0}));
  EXPECT_EQ(painter.frame.clip_count, 0u);
  EXPECT_TRUE(painter.clip_stack.empty());

  Painter events(&db);
  events.open_scope(1);
  events.push_shape(0, 0, 1, 1, {});
  events.push_draw_event(1, 1, nullptr);
  events.push_shape(0, 0, 2, 2, {});
  // Takes out the event together with its placeholder shape but does not renumber: the last shape
  // keeps ordinal 2, and with it its identity.
  events.strip_draw_events();
  ASSERT_EQ(events.frame.shapes.size(), 2u);
  EXPECT_EQ(events.frame.identities[1].ordinal, 2u);
  EXPECT_TRUE(events.frame.draw_events.empty());
}

TEST(PainterText, GlyphShapesAndOrdinalsFollowTheText) {
  Db db;
  Painter p = scoped(&db);
  p.node_frame = {256, 512, 200 * 256, 20 * 256};
  // Ordinals count characters: a takes 0, the space 1 and b 2, which leaves the counter at 3.
  p.draw_text(0, 0, "a b", 0, 0xFF00FF00);
  ASSERT_EQ(p.frame.shapes.size(), 2u);  // the space draws nothing but uses an ordinal
  EXPECT_EQ(p.frame.identities[0].ordinal, 0u);
  EXPECT_EQ(p.frame.identities[1].ordinal, 2u);
  EXPECT_EQ(p.scopes.back(), 3u);
  const Shape& g = p.frame.shapes[0];
  EXPECT_EQ(g.type(), shape_type::kGlyph);
  EXPECT_EQ(g.style_geom_extra_and_type & 0xFF, 0u);
  EXPECT_EQ(g.color_primary, 0xFF00FF00u);
  EXPECT_EQ(g.opacity(), 255);
  EXPECT_NE(g.glyph_uv, 0u);
  EXPECT_GE(g.x(), 1);

  // Centred text restarts its ordinals from the text's own hash.
  p.draw_centered_text(0, "a b");
  const std::uint32_t base = static_cast<std::uint32_t>(node_id("a b") % kCenteredTextOrdinalBound);
  EXPECT_EQ(p.frame.identities[2].ordinal, base);
  EXPECT_EQ(p.frame.identities[3].ordinal, base + 2);
  EXPECT_EQ(p.frame.shapes[2].color_primary, 0xFFFFFFFFu);  // no theme: white
  // An unknown font index draws nothing.
  p.draw_text(0, 0, "a", 9, 0);
  EXPECT_EQ(p.frame.shapes.size(), 4u);
}

TEST(PainterText, CentredTextWhoseHashIsNearTheCounterTopLeavesRoomForMoreShapes) {
  const std::string label = "Label1282067568";
  // Guards the premise of the test: starting at the low 32 bits of this hash, the 15 characters
  // would run past the top of the counter. Reducing the hash modulo kCenteredTextOrdinalBound
  // leaves room.
  ASSERT_GT(static_cast<std::uint32_t>(node_id(label)), 0xFFFFFFFFu - label.size());
  Db db;
  Painter p = scoped(&db);
  p.draw_centered_text(0, label);
  p.push_shape(0, 0, 256, 256, {});
  ASSERT_EQ(p.frame.identities.size(), label.size() + 1);
  const std::uint32_t base = p.frame.identities.front().ordinal;
  EXPECT_LT(base, kCenteredTextOrdinalBound);
  // The counter goes on from the text: the glyphs use base to base + 14 and the rectangle gets
  // base + 15.
  EXPECT_EQ(p.frame.identities.back().ordinal, base + label.size());

  // The same text keeps its identities in another frame and after other shapes.
  Painter again = scoped(&db);
  again.push_shape(0, 0, 256, 256, {});
  again.draw_centered_text(0, label);
  EXPECT_EQ(again.frame.identities[1].ordinal, base);
}

TEST(PainterText, LineEditPlaceholderCaretAndSelection) {
  Db db;
  const std::int32_t lh = db.font_scales[0].line_height;
  LineEditController edit;
  edit.placeholder = "word";
  edit.placeholder_color = 0x80808080;
  edit.selection_color = 0xFFFF0000;
  edit.cursor_color = 0xFFFF0000;
  {
    Painter p = scoped(&db);
    paint_line_edit_text(edit, 10 * 256, 0, 110 * 256, 20 * 256, p, true);
    ASSERT_EQ(p.frame.shapes.size(), 5u);  // four glyphs and the caret
    EXPECT_EQ(p.frame.shapes[0].color_primary, 0x80808080u);
    const Shape& caret = p.frame.shapes.back();
    EXPECT_EQ(caret.x(), 10);  // one px left of the text start, but not left of x0
    EXPECT_EQ(caret.width(), 2);
    // Vertical centring, rounded to the nearest pixel. With a line height of 17 px, (5120 - 4352)
    // / 2 = 384 is 1 px with 128 left over, so the caret would start at 2.
    EXPECT_EQ(caret.y(), ((20 * 256 - lh) >> 1) / 256 + (((20 * 256 - lh) >> 1) % 256 >= 128));
    EXPECT_TRUE(p.clip_stack.empty());
    // The pop empties the stack but leaves the rectangle in the bank, since the mask bits of the
    // shapes still refer to it.
    EXPECT_EQ(p.frame.clip_count, 1u);
  }
  edit.text = "abcd";
  edit.selection = {{1, 2}};
  edit.cursor = 99;
  edit.alignment = 1;
  {
    Painter p = scoped(&db);
    paint_line_edit_text(edit, 0, 0, 200 * 256, 20 * 256, p, true);
    ASSERT_EQ(p.frame.shapes.size(), 6u);  // selection, four glyphs, caret
    const Shape& sel = p.frame.shapes[0];
    EXPECT_EQ(sel.color_primary, 0xFFFF0000u);
    const Shape& caret = p.frame.shapes.back();
    const Shape& last_glyph = p.frame.shapes[4];
    EXPECT_GT(caret.x(), last_glyph.x());  // a caret past the end sits at the line's end
    EXPECT_GT(sel.x(), 90);                 // centred text
  }
  {
    Painter p = scoped(&db);
    paint_line_edit_text(edit, 0, 0, 200 * 256, 20 * 256, p, false);
    // Without focus neither the selection nor the caret is drawn, which leaves the four glyphs.
    EXPECT_EQ(p.frame.shapes.size(), 4u);
  }
  {
    // Bytes that are not UTF-8 draw as replacement characters and the caret steps over them.
    LineEditController bad;
    // The literal is in two parts because b is a hex digit and would otherwise be read as part of
    // the escape.
    bad.text = "a\x80" "b";
    // An empty selection still yields a shape, so it counts towards the five below.
    bad.selection = {{1, 1}};
    bad.selection_color = 0xFFFF0000;
    bad.cursor_color = 0xFFFF0000;
    std::vector<std::int16_t> carets;
    for (std::uint64_t caret = 0; caret <= 3; ++caret) {
      bad.cursor = caret;
      Painter p = scoped(&db);
      paint_line_edit_text(bad, 0, 0, 200 * 256, 20 * 256, p, true);
      ASSERT_EQ(p.frame.shapes.size(), 5u);  // selection, three glyphs, caret
      EXPECT_EQ(p.frame.shapes[0].color_primary, 0xFFFF0000u);
      carets.push_back(p.frame.shapes.back().x());
    }
    EXPECT_TRUE(std::is_sorted(carets.begin(), carets.end()));
    EXPECT_LT(carets[1], carets[2]);
    EXPECT_LT(carets[2], carets[3]);
  }
  {
    // Clipped away entirely: nothing drawn, nothing popped.
    Painter p = scoped(&db);
    p.push_clip_rect(NodeClip{0, 0, 256, 256, {}}, {0, 0});
    // The open clip ends at 1 px and the field starts at 10, so the field's own clip is refused. A
    // pop without that push would remove the outer clip.
    paint_line_edit_text(edit, 10 * 256, 0, 110 * 256, 20 * 256, p, true);
    EXPECT_TRUE(p.frame.shapes.empty());
    EXPECT_EQ(p.clip_stack.size(), 1u);
  }
}

}  // namespace
}  // namespace orvel
