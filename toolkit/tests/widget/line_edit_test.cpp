/*
 * Runs the line edit field inside a test view, with an owner that holds the text and may accept or
 * ignore what the field sends. Input reaches the field, its controller edits the text, and a
 * commit message carries the result to the owner, whose value is shown at the next rebuild. Cursor
 * and selection survive that rebuild, cut to the owner's text. Some tests bypass the dispatch and
 * call the field's pointer or paint methods directly, to see the flags, shapes and layout counts
 * they produce.
 */
#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/line_edit.h"
#include "toolkit/painter.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Node sizes and frames are integers in 1/256 px, so px(200) is 51200.
constexpr std::int32_t px(std::int32_t v) { return v * 256; }

// The application side of the owner: takes a commit as the new text when it accepts them.
struct Owner final : AppDelegate {
  // Not owned; it must be set before a message arrives, since it is followed without a check.
  Property<std::string>* property = nullptr;
  bool accepts = true;
  AnyRef as_any() const override { return AnyRef::of(this); }
  AnyMut as_any_mut() override { return AnyMut::of(this); }
  void handle_message(const Message& m, const InputState&, GpuContextSlot) override {
    if (accepts) receive_property_message(*property, m);
  }
  void write_app_name(std::string&) const override {}
  bool request_quit(MessageList&) override { return false; }
  bool should_quit() override { return false; }
  std::shared_ptr<const Theme> current_theme() override { return nullptr; }
};

// An owner showing one 200 px field at (0, 0) for its text property.
struct Fixture {
  Property<std::string> property;
  Owner owner;
  bool& accepts = owner.accepts;
  // Read when the view is built, so a change takes effect with the next rebuild.
  bool with_commit = true;
  // The harness uses the property and the owner declared above it, and being declared after them
  // it is destroyed first. The view keeps this fixture's address, so a fixture must not be copied
  // or moved.
  ViewHarness kit{std::make_unique<test::View>([this] {
    PropertyBinding<std::string> binding;
    if (with_commit) binding.on_commit = PropertyCallback<std::string>(&make_property_message<std::string>);
    Node field(std::make_unique<LineEdit>(property, binding));
    field.with_id("field");
    field.min_override = field.preferred_override = Size2{px(200), 0};
    std::vector<Node> out;
    out.push_back(std::move(field));
    return out;
  })};

  explicit Fixture(std::string text) {
    property.value = std::move(text);
    // The text and the owner are in place before the rebuild, which builds the field from the
    // property.
    owner.property = &property;
    kit.app = &owner;
    kit.rebuild();
  }
  // Looks the field up anew at each call, because a rebuild may replace the widget; a reference
  // kept across a frame could dangle.
  LineEdit& edit() { return ViewHarness::widget_of<LineEdit>(*kit.find("field")); }
  // A drag that started at x = 10, now at x = `to`, sent straight to the field.
  std::uint8_t drag_to(float to, LayerFlags& flags) {
    // The flags belong to the caller, so a test sees what this one event asked for.
    EventContext event;
    event.flags = &flags;
    event.resources = kit.dispatch_context().resources;
    NodeContext context{event, {}, LayoutRecord{0, 0, px(200), px(30)}, nullptr, 0};
    PointerEvent e;
    e.phase = 1;
    e.contact.start = TrackSample{10, 5, {}};
    e.contact.current = TrackSample{to, 5, {}};
    e.x = to;
    return edit().handle_pointer(context, e);
  }
  // The texts the owner was sent, applied when it accepts them.
  std::vector<std::string> commits() {
    std::vector<std::string> out;
    // This empties the queue, so each call reports what came since the last one. Some tests call
    // it just to drop earlier messages.
    const MessageList list = kit.take_messages();
    for (const auto* m : ViewHarness::messages_of<PropertyMessage>(list)) {
      EXPECT_EQ(m->id, property.id);
      EXPECT_EQ(m->tag, property_tag::kCommit);
      out.push_back(*m->value_as<std::string>());
    }
    return out;
  }
  void focus() {
    // The press and release make a tap, which prints a line; the capture keeps it out of the test
    // output.
    testing::internal::CaptureStdout();
    kit.press(20, 5);
    kit.release(20, 5);
    testing::internal::GetCapturedStdout();
    kit.frame();
  }
};

TEST(LineEdit, FocusStartsTextInputOverTheFieldAndSelectsEverything) {
  Fixture f("hello");
  const LayoutRecord r = f.kit.find("field")->frame();
  // The press alone gives the focus; the release comes later, after typing has been checked.
  f.kit.press(20, 5);
  ASSERT_EQ(f.kit.platform().text_input_starts.size(), 1u);
  EXPECT_EQ(f.kit.platform().text_input_starts[0],
            (TextInputRect{r.x, r.y, r.x + r.width, r.y + r.height}));
  EXPECT_EQ(f.edit().controller.selection, (std::optional<std::pair<std::uint64_t, std::uint64_t>>{{0, 5}}));
  f.kit.text("x");  // the first character replaces the whole text
  EXPECT_EQ(f.commits(), std::vector<std::string>{"x"});
  EXPECT_EQ(f.edit().controller.text, "x");
  // The commit changed the owner's value and the field was rebuilt from it, yet the cursor stays
  // after the "x".
  EXPECT_EQ(f.edit().controller.cursor, 1u);  // survived the rebuild
  f.kit.release(20, 5);
  f.kit.press(20, 300);  // elsewhere: the focus goes, and text input stops
  EXPECT_EQ(f.kit.platform().text_input_stops, 1u);
  EXPECT_FALSE(f.kit.platform().text_input_active);
}

TEST(LineEdit, EveryHandledEventReportsTheTextAndEveryKeyIsConsumed) {
  Fixture f("abc");
  f.focus();
  f.commits();
  EXPECT_TRUE(f.kit.shortcut(static_cast<std::uint32_t>(Key::Left)).handled);
  // Left changes no text, but the controller handled it, so the unchanged text is reported.
  EXPECT_EQ(f.commits(), std::vector<std::string>{"abc"});
  // The controller has no use for Tab, so nothing is reported, but the field still consumes the
  // key and does not let it through to the application.
  EXPECT_TRUE(f.kit.shortcut(static_cast<std::uint32_t>(Key::Tab)).handled);
  EXPECT_TRUE(f.kit.key(static_cast<std::uint32_t>(Key::Tab), true).handled);
  EXPECT_TRUE(f.commits().empty());
  EXPECT_TRUE(f.kit.forwarded().empty());

  // Copy and paste through the platform's clipboard.
  f.kit.shortcut(static_cast<std::uint32_t>(Key::A), false, false, true);
  f.kit.shortcut(static_cast<std::uint32_t>(Key::C), false, false, true);
  EXPECT_EQ(f.kit.platform().clipboard, "abc");
  // End drops the selection made by the select-all, so the paste appends "abc" instead of
  // replacing it.
  f.kit.shortcut(static_cast<std::uint32_t>(Key::End));
  f.kit.shortcut(static_cast<std::uint32_t>(Key::V), false, false, true);
  EXPECT_EQ(f.commits().back(), "abcabc");

  // Composition: shown in the text while composing, removed by Escape.
  f.kit.compose("k");
  // Unfinished composition text is committed too, so the owner sees it before it is final.
  EXPECT_EQ(f.commits(), std::vector<std::string>{"abcabck"});
  f.kit.shortcut(static_cast<std::uint32_t>(Key::Escape));
  EXPECT_EQ(f.commits(), std::vector<std::string>{"abcabc"});
}

TEST(LineEdit, AnOwnerThatIgnoresCommitsKeepsItsText) {
  Fixture f("abc");
  f.accepts = false;
  f.focus();
  f.kit.shortcut(static_cast<std::uint32_t>(Key::End));
  f.kit.text("x");
  f.kit.text("y");
  // The edits build on the field's own copy, so the second character arrives as "abcxy" although
  // the owner took neither.
  EXPECT_EQ(f.commits(), (std::vector<std::string>{"abc", "abcx", "abcxy"}));
  EXPECT_EQ(f.edit().controller.text, "abc");
  // The cursor stood at 5 after two characters and is pulled back to the end of "abc".
  EXPECT_EQ(f.edit().controller.cursor, 3u);  // kept within the owner's text
  // A composition begun now sits inside the owner's text and its cancel leaves it whole.
  f.kit.compose("zz");
  f.commits();
  f.kit.shortcut(static_cast<std::uint32_t>(Key::Escape));
  // The composition began at 3, so cancelling removes "zz" and nothing of the owner's text.
  EXPECT_EQ(f.commits(), std::vector<std::string>{"abc"});
}

TEST(LineEdit, WithoutOnCommitOnlyTheFieldsOwnCopyChanges) {
  Fixture f("abc");
  // The binding is made while the view is built, so the rebuild below is needed for the field to
  // lose its callback.
  f.with_commit = false;
  f.kit.rebuild();
  f.focus();
  f.kit.shortcut(static_cast<std::uint32_t>(Key::End));
  f.kit.text("q");
  EXPECT_EQ(f.edit().property.value, "abcq");
  EXPECT_TRUE(f.kit.take_messages().empty());
}

TEST(LineEdit, ShortDragsChangeNothingButStopTheEvent) {
  Fixture f("abcdef");
  LayerFlags flags;
  // From 10 to 14.9 is 4.9 px, below the 5 px that make a drag. The event is stopped all the same,
  // but no repaint is asked for.
  EXPECT_EQ(f.drag_to(14.9f, flags), pointer_result::kStop);
  EXPECT_FALSE(flags.needs_paint || flags.needs_render);
  EXPECT_EQ(f.drag_to(60, flags), pointer_result::kStop);
  EXPECT_TRUE(flags.needs_paint && flags.needs_render);
  EXPECT_TRUE(f.edit().controller.selection);
}

// A field is rebuilt, painted and hit-tested every frame: its text is shaped again only
// once it changes.
TEST(LineEdit, AnUnchangedTextIsShapedOnceAcrossFramesPaintsAndDrags) {
  Fixture f("abcdef");
  f.focus();
  const auto theme = f.kit.theme();
  const auto paint = [&] {
    // The dispatch context hands out a const pointer, while the painter takes a mutable one.
    Painter p(const_cast<ResourceDatabase*>(f.kit.dispatch_context().resources));
    p.theme = theme.get();
    p.node_frame = f.kit.find("field")->frame();
    p.open_scope(1);
    p.focused = true;
    f.edit().paint(p, 0);
  };
  const auto drag = [&](float to) {
    LayerFlags flags;
    f.drag_to(to, flags);
  };
  // The first paint may shape the text, so the count is read after it.
  paint();
  const std::uint64_t before = TextLayoutCache::layouts_made();
  for (int frame = 0; frame < 3; ++frame) {
    f.kit.frame();
    paint();
    // The drags end at 40, 50 and 60 px, so the selection changes between frames while the text
    // does not.
    drag(40.0f + 10.0f * static_cast<float>(frame));
  }
  EXPECT_EQ(TextLayoutCache::layouts_made(), before);
  EXPECT_TRUE(f.edit().controller.selection);

  // Drops the selection left by the drags; otherwise "g" would replace the selected characters and
  // the text would not be "abcdefg".
  f.kit.shortcut(static_cast<std::uint32_t>(Key::End));
  f.kit.text("g");
  f.kit.frame();
  paint();
  paint();
  EXPECT_EQ(f.edit().property.value, "abcdefg");
  // The new text costs one layout, and the second paint reuses it.
  EXPECT_EQ(TextLayoutCache::layouts_made(), before + 1);
}

TEST(LineEdit, PaintsItsBoxAndTheAccentOutlineWhileFocused) {
  Fixture f("ab");
  const auto theme = f.kit.theme();
  const BoxStyle outline = *theme->outline_style(OutlineStyle::AccentOutline);
  for (const bool focused : {false, true}) {
    Painter p(const_cast<ResourceDatabase*>(f.kit.dispatch_context().resources));
    p.theme = theme.get();
    p.node_frame = f.kit.find("field")->frame();
    p.open_scope(1);
    p.focused = focused;
    f.edit().paint(p, 0);
    const auto& shapes = p.frame.shapes;
    // Focus adds two shapes: the outline right after the box, and the caret at the end.
    ASSERT_EQ(shapes.size(), focused ? 5u : 3u);  // box, [outline], two glyphs, [caret]
    EXPECT_EQ(shapes[0].color_primary, theme->box_style(BoxStyleRef::surface(0), 0).fill);
    if (focused) {
      EXPECT_EQ(shapes[1].color_secondary, outline.stroke);
      EXPECT_EQ(shapes.back().color_primary, outline.stroke);  // the caret
    }
    // The first glyph follows the box at index 1, or at 2 when the outline stands between them.
    EXPECT_EQ(shapes[focused ? 2 : 1].color_primary, theme->color(ColorRef::text(0), 0));
  }
}

}  // namespace
}  // namespace orvel
