/*
 * Tests the choice controls: ChoiceButtons, a list of one button per option, and EnumSelector, a
 * closed box that opens such a list in a popup. A ChoiceBinding supplies the current value, which
 * decides the marked child, and turns an option into output. That output is prepared while the
 * buttons are built, so a click merely sends what is there. Some cases build the control in a
 * ViewHarness and read its nodes; others call the selector directly.
 */
#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/enum_selector.h"
#include "toolkit/label.h"
#include "toolkit/view_test_kit.h"
#include "widget_sink.h"

namespace orvel {

// A value type whose separators count as 1, as some inspector enumerations have.
enum class Tab : std::uint8_t { Presets, Settings, Influence, Paint };
// Has to stand before the first use of ChoiceButtons<Tab>, because a specialisation may not follow
// an instantiation that would have used it. It stays outside the unnamed namespace, which does not
// enclose the primary template.
template <>
struct ChoiceSeparatorValue<Tab> {
  static Tab get() { return Tab::Settings; }
};

namespace {

using Option = ChoiceOption<std::uint8_t>;
using testkit::ViewHarness;

struct Picked : MessageOf<Picked> {
  std::uint8_t value = 0;
  explicit Picked(std::uint8_t v) : value(v) {}
};

// calls is a shared counter, so a test can still read it after the binding has moved into a
// control; null means no counting. current decides the mark, independent of what the callback
// emits.
ChoiceBinding<std::uint8_t> picking(std::uint8_t current, std::shared_ptr<int> calls = nullptr) {
  return ChoiceBinding<std::uint8_t>::callback(
      [calls](const std::uint8_t& v) {
        if (calls) ++*calls;
        return FrameOutput::message(std::make_unique<Picked>(v));
      },
      current);
}

TEST(ChoiceOptions, TheFirstMatchIsMarkedAndTheClosedSelectorNamesIt) {
  const struct {
    const char* name;
    std::vector<Option> options;
    std::uint8_t current;
    std::optional<std::size_t> index;
    std::string_view text;
  } cases[] = {
      {"duplicates", {Option::static_text("A", 1), Option::static_text("B", 1)}, 1, 0, "A"},
      {"no match", {Option::static_text("A", 0), Option::static_text("B", 1)}, 5, std::nullopt, "?"},
      {"separator first", {Option::separator(), Option::static_text("A", 0)}, 0, 0, "---"},
      {"value-0 option first", {Option::text("A", 0), Option::separator(), Option::text("B", 1)}, 0, 0, "A"},
      {"custom label", {Option::node(Node::separator(), 3)}, 3, 0, "..."},
      {"empty list", {}, 0, std::nullopt, "?"},
  };
  // A separator counts as value 0 for std::uint8_t, so with current 0 whichever comes first wins:
  // a leading separator shows "---", a leading option shows "A". A custom node has no text to show
  // and becomes "..."; no match gives "?" and no index.
  for (const auto& c : cases) {
    EnumSelector<std::uint8_t> selector;
    selector.choices = c.options;
    selector.binding = picking(c.current);
    const auto* matched = selector.current_option();
    EXPECT_EQ(enum_selector_text(matched ? &matched->label : nullptr), c.text) << c.name;
    EXPECT_EQ(selector.popup().selected_index(), c.index) << c.name;
  }
  ChoiceButtons<Tab> tabs;
  tabs.choices = {ChoiceOption<Tab>::static_text("Presets", Tab::Presets), ChoiceOption<Tab>::separator(),
                  ChoiceOption<Tab>::static_text("Settings", Tab::Settings)};
  tabs.binding = ChoiceBinding<Tab>::to_queue(Property<Tab>{});
  // The property is stored inside the binding, so the current value is changed there. Settings is
  // 1, and the separator at index 1 precedes the real Settings at index 2.
  std::get<ChoiceBinding<Tab>::ToQueue>(tabs.binding.form).property.value = Tab::Settings;
  EXPECT_EQ(tabs.selected_index(), 1u);  // the separator counts as Settings here
}

// The buttons of a built control: the container's children (inside its panel when it has one).
std::vector<Node*> buttons_of(Node& root) {
  Node* container = &root.children.at(0);
  // A background adds a PaddedBox around the container, one level deeper; dynamic_cast gives null
  // when there is none.
  if (dynamic_cast<PaddedBox*>(container->widget.get())) container = &container->children.at(0);
  std::vector<Node*> out;
  for (Node& b : container->children) out.push_back(&b);
  return out;
}

const FrameOutput& output_of(Node& button) { return dynamic_cast<Button&>(*button.widget).prepared_output(); }

TEST(ChoiceButtons, EachBindingPreparesItsPickAndTheCloseComesLast) {
  Property<std::uint8_t> property;
  property.value = 1;
  const NodeAddress target{5, NodePath::of({0, 1})};
  // The order is relied on below: index 0 sends a node message, index 1 a queued property message,
  // index 2 the callback's own Picked.
  const std::vector<ChoiceBinding<std::uint8_t>> bindings = {
      ChoiceBinding<std::uint8_t>::to_node(property, target), ChoiceBinding<std::uint8_t>::to_queue(property),
      picking(1)};
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (bool close : {false, true}) {
      auto control = std::make_unique<ChoiceButtons<std::uint8_t>>();
      control->choices = {Option::static_text("zero", 0), Option::separator(), Option::static_text("two", 2)};
      control->binding = bindings[b];
      control->close_on_pick = close;
      ViewHarness kit(std::move(control), 400, 300);
      const std::vector<Node*> buttons = buttons_of(kit.root());
      ASSERT_EQ(buttons.size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) {
        const FrameOutput& out = output_of(*buttons[i]);
        const std::uint8_t expected = i == 2 ? 2 : 0;  // the separator reports 0
        const Message* sent = b == 0 ? out.node_messages.at(0).message.get() : out.messages.at(0).get();
        if (b == 0) {
          EXPECT_EQ(out.node_messages[0].address, target);
        }
        EXPECT_EQ(out.messages.size() + out.node_messages.size(), 1u);
        if (b == 2) {
          EXPECT_EQ(message_as<Picked>(*sent)->value, expected);
        } else {
          const auto* m = message_as<PropertyMessage>(*sent);
          ASSERT_NE(m, nullptr);
          EXPECT_EQ(*m->value_as<std::uint8_t>(), expected);
          EXPECT_EQ(m->id, property.id);
          EXPECT_EQ(m->tag, property_tag::kCommit);
        }
        ASSERT_EQ(out.layer_ops.size(), close ? 1u : 0u);
        if (close) {
          EXPECT_EQ(out.layer_ops[0].kind, LayerOp::kClose);
        }
      }
    }
  }
}

TEST(ChoiceButtons, MarksTheSelectedChildAndSizesInWholePixels) {
  auto control = std::make_unique<ChoiceButtons<std::uint8_t>>();
  control->choices = {Option::static_text("a", 0), Option::static_text("b", 1), Option::node(Node::separator(), 2)};
  control->binding = picking(1);
  control->highlight_style = BoxStyleRef::surface(2);
  control->background = BoxStyleRef::background(1);
  // 25800 units are 100 px and 200/256; the fraction is dropped, giving 25600 for both the minimum
  // and the preferred size. A height of 0 stays 0.
  control->size = {100 * 256 + 200, 0};
  ViewHarness kit(std::move(control), 400, 300);
  Node& panel = kit.root().children.at(0);
  // The reference is resolved against the theme during the build and stored as a literal style, so
  // a later theme needs a rebuild to show.
  EXPECT_EQ(dynamic_cast<PaddedBox&>(*panel.widget).style,
            BoxStyleRef::of(kit.theme()->box_style(BoxStyleRef::background(1), 0)));
  EXPECT_EQ(panel.min_override, (Size2{100 * 256, 0}));
  EXPECT_EQ(panel.preferred_override, panel.min_override);
  Node& container = panel.children.at(0);
  ASSERT_EQ(container.paint_hooks.size(), 1u);
  const auto& mark = dynamic_cast<SelectionHighlight&>(*container.paint_hooks[0]);
  EXPECT_EQ(mark.index, 1u);
  EXPECT_EQ(mark.style, kit.theme()->box_style(BoxStyleRef::surface(2), 0));
  EXPECT_NE(dynamic_cast<Separator*>(container.children.at(2).children.at(0).widget.get()), nullptr);

  // Painted over the marked child's rectangle only.
  Painter p = test::painter_for(*kit.theme(), container.frame());
  // The hook locates the marked child through p.node, so this must be set before painting.
  p.node = &container;
  const_cast<SelectionHighlight&>(mark).paint(p);
  ASSERT_EQ(p.frame.shapes.size(), 1u);
  EXPECT_EQ(p.frame.shapes[0].y(), static_cast<std::int16_t>(container.children[1].position[1] / 256));
  // Index 9 is past the three children; painting then adds nothing and the shape count stays 1.
  SelectionHighlight beyond(mark.style, 9);
  beyond.paint(p);
  EXPECT_EQ(p.frame.shapes.size(), 1u);

  auto empty = std::make_unique<ChoiceButtons<std::uint8_t>>();
  empty->binding = picking(0);
  ViewHarness none(std::move(empty), 400, 300);
  EXPECT_TRUE(none.root().children.at(0).children.empty());
  EXPECT_TRUE(none.root().children.at(0).paint_hooks.empty());
}

TEST(ChoiceButtons, TheCallbackRunsOncePerOptionPerBuild) {
  auto calls = std::make_shared<int>(0);
  auto control = std::make_unique<ChoiceButtons<std::uint8_t>>();
  control->choices = {Option::static_text("a", 0), Option::static_text("b", 1), Option::separator()};
  control->binding = picking(0, calls);
  ViewHarness kit(std::move(control), 400, 300);
  // Three calls come from the three options, the separator included, before anything is clicked. A
  // callback must therefore describe a pick and not carry it out.
  EXPECT_EQ(*calls, 3);
  kit.rebuild();
  EXPECT_EQ(*calls, 6);
  kit.frame();
  EXPECT_EQ(*calls, 6);  // no rebuild, no calls
}

TEST(EnumSelector, OnlyATapOpensAndExactlyOnePopup) {
  test::WidgetSink sink;
  EnumSelector<std::uint8_t> selector;
  selector.choices = {Option::static_text("a", 0)};
  selector.binding = picking(0);
  // These other click kinds must answer 0 and queue nothing; opening on them too could stack a
  // second popup on the first.
  for (TrackEventKind kind : {TrackEventKind::Click, TrackEventKind::DoubleTapClick, TrackEventKind::LongPress})
    EXPECT_EQ(selector.handle_track_event(sink.node(), TrackEvent{kind, 0, 0, 0, 0, 0}), 0) << int(kind);
  EXPECT_TRUE(sink.layer_ops.empty());
  EXPECT_EQ(selector.handle_track_event(sink.node(), TrackEvent{TrackEventKind::TapClick, 0, 0, 0, 0, 0}), 1);
  ASSERT_EQ(sink.layer_ops.size(), 1u);
  const LayerOp& open = sink.layer_ops[0];
  EXPECT_EQ(open.kind, LayerOp::kOpen);
  ASSERT_TRUE(open.layer);
  EXPECT_EQ(open.layer->name, "enum_selector");
  EXPECT_EQ(open.layer->animate_rebuilds, 1);
  EXPECT_EQ(open.layer->animation_timing, (std::array<float, 3>{0.05f, 0.05f, 0.15f}));
  const auto& popup = dynamic_cast<const EnumSelectorPopup<std::uint8_t>&>(*open.layer->root_widget);
  EXPECT_EQ(popup.size, (Size2{160 * 256, 0}));
  EXPECT_TRUE(popup.close_on_pick);
  EXPECT_EQ(popup.layout_kind, 1u);
  EXPECT_EQ(popup.label_alignment, 0);
  EXPECT_EQ(popup.background, BoxStyleRef::panel_box());
  EXPECT_EQ(popup.highlight_style, BoxStyleRef::surface(2));
}

TEST(EnumSelector, ThePopupShowsCustomNodesKeepsItsMarkAndClosesOnAPick) {
  // Shared with the view lambda, so the test can change the value after the kit has been built and
  // have the next build of the selector pick it up.
  auto current = std::make_shared<std::uint8_t>(1);
  ViewHarness kit(std::make_unique<test::View>([current] {
                    auto selector = std::make_unique<EnumSelector<std::uint8_t>>();
                    selector->choices = {Option::static_text("Mix", 0), Option::static_text("Screen", 1),
                                         Option::separator(),
                                         Option::node(Node(std::make_unique<Label>("rich")).with_id("rich"), 2)};
                    selector->binding = picking(*current);
                    Node node(std::move(selector));
                    node.min_override = Size2{120 * 256, 0};
                    std::vector<Node> v;
                    v.push_back(std::move(node).with_id("selector"));
                    return v;
                  }),
                  600, 400);
  kit.tap("selector");
  ASSERT_EQ(kit.layers().size(), 2u);
  EXPECT_EQ(kit.layer(1).name, "enum_selector");
  EXPECT_EQ(kit.find_all("rich").size(), 1u);  // the custom label, in the popup only
  EXPECT_EQ(testkit::rect_px(kit.layer(1).root->children.at(0)).width, 160);
  // Looks the hook up on each call, because a rebuild replaces the nodes and would leave a stored
  // reference dangling. The path is root, panel, container.
  auto mark = [&] {
    Node& container = kit.layer(1).root->children.at(0).children.at(0);
    return dynamic_cast<SelectionHighlight&>(*container.paint_hooks.at(0)).index;
  };
  EXPECT_EQ(mark(), 1u);
  *current = 0;
  // The closed selector is rebuilt with 0, while the popup works on the options and binding it was
  // given when opened and so keeps marking index 1.
  kit.rebuild();
  EXPECT_EQ(mark(), 1u);  // the copy taken at the tap

  kit.take_messages();
  kit.tap("Screen");
  const MessageList sent = kit.take_messages();
  const auto picked = ViewHarness::messages_of<Picked>(sent);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0]->value, 1);
  ASSERT_EQ(kit.layers().size(), 2u);
  EXPECT_EQ(kit.layer(1).lifecycle, 2);  // closing
}

TEST(EnumSelector, IsAsHighAsItsTextBoxAndPaintsTheBoxBehindTheText) {
  const Theme theme(dark_theme_record());
  Node node;
  const LayoutContext context{node, 6 * 256, nullptr, &theme, &test::shared_widget_resources()};
  EnumSelector<std::uint8_t> selector;
  selector.binding = picking(0);
  // Axis 0 is horizontal: the selector asks for no width of its own, so its parent or a
  // min_override has to give it one. Its height comes from the text box style.
  EXPECT_EQ(selector.min_size(context, 0), 0);
  EXPECT_EQ(selector.preferred_size(context, 1), text_box_height(selector.style, context));
  EXPECT_GT(selector.min_size(context, 1), 0);
  Painter p = test::painter_for(theme, {0, 0, 100 * 256, 24 * 256});
  selector.paint(p, 0);
  // No choices are set, so nothing matches and the text is a single glyph. The box has to precede
  // it to lie behind the text.
  ASSERT_EQ(p.frame.shapes.size(), 2u);  // the box, then "?"
  EXPECT_EQ(p.frame.shapes[0].color_primary, theme.box_style(selector.style.box, 0).fill);
  EXPECT_EQ(p.frame.shapes[1].type(), shape_type::kGlyph);
}

}  // namespace
}  // namespace orvel
