/*
 * Drives the settings modal, its pages, the keymap list and the key binding picker as node trees
 * and checks what they show and which typed messages they send. Tests build a UserSettings value,
 * wrap it with make_shared_settings, mount a view in a 1000 by 700 harness, and then click by
 * visible label or by node name. A click changes the tree at a later frame() or rebuild(), so
 * tests run one of these before they look again. Outgoing edits are read from take_messages() or
 * from a button's prepared output, and the keymap ones are applied with apply_keymap_message. The
 * four suite names are aliases of one fixture, because the current locale is state shared between
 * tests and the expected texts are mostly English.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/settings/keymap_message.h"
#include "core/settings/settings_file.h"
#include "support/node_queries.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/drag_property.h"
#include "toolkit/key.h"
#include "toolkit/keypad.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/scroll_container.h"
#include "toolkit/toggle.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "ui/keymap_event_picker.h"
#include "ui/settings_modal.h"
#include "ui/settings_pages.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using settings::KeymapBinding;
using testkit::ViewHarness;
using uitest::button_labelled;
using uitest::click;
using uitest::label_texts;

// Every test starts and ends in English.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { set_current_locale("en"); }
  // Runs even when an ASSERT has ended the test early. Some tests finish with "ja" set, such as
  // the language switch one, and would otherwise hand it to whatever runs next in the process.
  void TearDown() override { set_current_locale("en"); }
};
using SettingsModal = Settings;
using SettingsPages = Settings;
using KeymapPage = Settings;
using KeymapPicker = Settings;

// Returns an empty string both for a node that isn't a Label and for a label without text, so
// callers can't tell the two apart.
std::string label_text(const Node& node) {
  if (const auto* label = dynamic_cast<const Label*>(node.widget.get())) return *label->text;
  return {};
}

// Visits a node before its children and the children in order, so results collected with it follow
// tree order; tests that index toggles by position depend on this. A visitor must not resize the
// child list that a caller up the stack is still looping over.
void walk(Node& node, const std::function<void(Node&)>& visit) {
  visit(node);
  for (Node& child : node.children) walk(child, visit);
}

// The ASSERT leaves this helper alone: when no button has the text, the calling test carries on
// without the click. Layer 0 is the view under test and layer 1 is what it has opened on top.
void click_text(ViewHarness& harness, std::string_view text, std::size_t layer = 0) {
  Node* button = button_labelled(harness.root(layer), text);
  ASSERT_NE(button, nullptr) << text;
  click(harness, *button);
}

// Collects the nodes whose widget is a W or derived from it, root included. The pointers lead into
// the tree itself, so take them anew after a frame or rebuild that may have replaced nodes.
template <class W>
std::vector<Node*> nodes_of(Node& root) {
  std::vector<Node*> out;
  walk(root, [&](Node& n) {
    if (dynamic_cast<W*>(n.widget.get())) out.push_back(&n);
  });
  return out;
}

// The modal's body row: page list, separator and (when a page is chosen) the content.
Node& body(ViewHarness& harness) { return harness.root().children.at(0).children.at(0); }

// The first frame runs here so that callers get a tree that is built and laid out. The page is a
// raw number and may lie past the last page: tests pass 7 and 9 to get the modal without content.
std::unique_ptr<ViewHarness> modal(const settings::SharedSettings& shared, std::uint64_t page) {
  auto harness = std::make_unique<ViewHarness>(std::make_unique<SettingsModalView>(shared, page), 1000, 700);
  harness->frame();
  return harness;
}

TEST_F(SettingsModal, APickSwitchesTheRightColumnNextFrameAndThePageSurvivesRebuilds) {
  const settings::SharedSettings shared = settings::make_shared_settings({});
  auto harness = modal(shared, 0);
  EXPECT_EQ(label_texts(body(*harness).children.at(0)),
            (std::vector<std::string>{"System", "Theme", "Navigation", "Interface", "Performance", "Tools", "Keymap"}));
  // Stops the test before index 2 is read; a modal with no page has just the list and the
  // separator.
  ASSERT_EQ(body(*harness).children.size(), 3u);
  EXPECT_EQ(body(*harness).children[2].id, 0u);
  // The search covers the whole panel. The choice rows on page 0 use other value types, so the
  // single hit is the page list.
  EXPECT_EQ(nodes_of<ChoiceButtons<std::uint64_t>>(*harness->root().children.data()).size(), 1u);
  auto& list = ViewHarness::widget_of<ChoiceButtons<std::uint64_t>>(body(*harness).children[0]);
  EXPECT_EQ(list.selected_index(), std::optional<std::size_t>(0));

  click_text(*harness, "Performance");
  harness->frame();
  // The content node's id is the page index. "Performance" is the fifth title, counted from 0, so
  // both the id and the view's page are 4.
  EXPECT_EQ(body(*harness).children.at(2).id, 4u);
  EXPECT_EQ(ViewHarness::widget_of<SettingsModalView>(harness->root()).page, SettingsPageIndex::Performance);
  // The chosen page lives in the view and not in the built tree, so a rebuild must not fall back
  // to page 0, the one the modal was opened with.
  harness->rebuild();
  EXPECT_EQ(body(*harness).children.at(2).id, 4u);
  // Picking the page that is already open must leave it open and not toggle it off.
  click_text(*harness, "Performance");
  harness->frame();
  EXPECT_EQ(body(*harness).children.at(2).id, 4u);
  EXPECT_TRUE(harness->take_messages().empty());  // page picks never reach the application

  // Other messages and states leave the page alone; an index past the list shows no page.
  auto& view = ViewHarness::widget_of<SettingsModalView>(harness->root());
  (void)view.handle_node_message(KeypadKey(1));
  // Has the same type as the page list's values and names a real page, Navigation. A view that
  // accepted state by type alone would move from 4 to 2 here.
  std::uint64_t foreign = 2;
  view.take_state(AnyMut::of(&foreign));
  EXPECT_EQ(view.page, SettingsPageIndex::Performance);
  auto empty = modal(shared, 9);
  EXPECT_EQ(body(*empty).children.size(), 2u);
}

TEST_F(SettingsModal, ReopeningStartsAtThePageTheLauncherAsks) {
  const settings::SharedSettings shared = settings::make_shared_settings({});
  // Covers the first page, one in the middle and the last, as the titles run from 0 to 6.
  for (std::uint64_t page : {0u, 2u, 6u}) {
    FrameOutput out = open_settings_modal(shared, page);
    // The layer in out owns its root widget, so the harness gets a clone. This also shows that a
    // cloned view keeps the page it was opened with.
    ViewHarness harness(out.layer_ops.at(0).layer->root_widget->clone_box(), 1000, 700);
    harness.frame();
    EXPECT_EQ(body(harness).children.at(2).id, page);
    EXPECT_EQ(ViewHarness::widget_of<ChoiceButtons<std::uint64_t>>(body(harness).children.at(0)).selected_index(),
              std::optional<std::size_t>(page));
    // Leaves the modal on Tools before the next turn opens another over the same shared settings.
    // If the last page were remembered there, the next modal would start at 5 and not at 2 or 6.
    click_text(harness, "Tools");
    harness.frame();
    EXPECT_EQ(body(harness).children.at(2).id, 5u);
  }
}

TEST_F(SettingsModal, ThePanelIs600By400OnEveryPage) {
  settings::UserSettings many;
  // Adds the optional row to the Interface page, so that page is measured at its longest.
  many.interface.show_touch_shortcuts.value = true;
  for (int i = 0; i < 40; ++i)  // a long keymap: the page scrolls, the panel keeps its size
    many.keymap.entries.push_back({"keymap_entry.document_save", "keymap_group.document", "document_save",
                                   KeymapBinding::disabled()});
  const settings::SharedSettings shared = settings::make_shared_settings(std::move(many));
  // Indices 0 to 6 are pages; 7 is past the end, so the panel is also measured with its content
  // column missing.
  for (std::uint64_t page = 0; page < 8; ++page) {
    auto harness = modal(shared, page);
    const testkit::RectPx panel = testkit::rect_px(harness->root().children.at(0));
    EXPECT_EQ(panel.width, 600.0f) << page;
    EXPECT_EQ(panel.height, 400.0f) << page;
  }
}

TEST_F(SettingsModal, PageTitlesFollowALanguageSwitchOnTheNextBuild) {
  const settings::SharedSettings shared = settings::make_shared_settings({});
  auto harness = modal(shared, 0);
  set_current_locale("ja");
  // The harness ran its first frame in English. The texts are looked up again during a build, so
  // the switch shows after this call.
  harness->rebuild();
  const std::vector<std::string> titles = label_texts(body(*harness).children.at(0));
  ASSERT_EQ(titles.size(), 7u);
  // The first title is expected from the application's catalogue and the last from translate_key,
  // so titles from both sources are seen to follow the switch.
  EXPECT_EQ(titles[0], *application_catalogue_try_translate("ja", "settings.system.view_name"));
  EXPECT_EQ(titles[6], *translate_key("ja", "settings.keymap.name"));
  // Without this check, a Japanese lookup that fell back to English would satisfy the comparison
  // above although nothing had been translated.
  EXPECT_NE(titles[0], "System");
  // The page itself too.
  EXPECT_NE(button_labelled(body(*harness).children.at(2),
                           *application_catalogue_try_translate("ja", "settings.system.language_japanese")),
            nullptr);
}

// ---- pages ----

struct Row {
  std::string label;  // empty: a spacer
  std::vector<std::string> options;  // empty: not a choice
};

// Flattens a built page into comparable rows. The content is either the column of rows or a
// ScrollContainer around it. An Empty child becomes a blank Row; any other child must hold its
// label at [0][0] and its control at [1], or at() throws.
std::vector<Row> rows_of(Node& content) {
  Node& column = dynamic_cast<ScrollContainer*>(content.widget.get()) ? content.children.at(0) : content;
  std::vector<Row> out;
  for (Node& child : column.children) {
    if (dynamic_cast<Empty*>(child.widget.get())) {
      out.push_back({});
      continue;
    }
    Row row{label_text(child.children.at(0).children.at(0)), {}};
    // Labels count as options only under a control that contains buttons. A toggle or drag ruler
    // therefore gives an empty list, even if it shows a text of its own.
    if (!nodes_of<Button>(child.children.at(1)).empty()) row.options = label_texts(child.children.at(1));
    out.push_back(row);
  }
  return out;
}

TEST_F(SettingsPages, RowsAndOptionsStandInTheirOrder) {
  settings::UserSettings values;
  // The "Show Touch To Paint Toggle" row exists only while this flag is on, and the table expects
  // it as the fourth row of page 3.
  values.interface.show_touch_shortcuts.value = true;
  const struct {
    std::uint64_t page;
    // Spacers are compared by position like other rows and are written as {}. Navigation thus has
    // nine rows: six with labels and three spacers. Page 6, the keymap, has no rows of this shape
    // and is tested further down.
    std::vector<Row> rows;
  } cases[] = {
      {0, {{"Language", {"System", "English", "Japanese", "Chinese"}}, {"Layout", {"Right-Handed", "Left-Handed"}}, {}}},
      {1, {{"Theme", {"Dark", "Light", "System"}}, {"Spacing", {"Compact", "Default", "Spacious"}}}},
      {2,
       {{"Control Keymap", {"Default", "Maya", "Blender"}},
        {"Movement", {"Trackball", "Turntable"}},
        {},
        {"Rotation Speed", {}},
        {},
        {"Mouse/Pen Inertia", {}},
        {},
        {"Touch Input", {}},
        {"Touch Inertia", {}}}},
      {3,
       {{"Inspector Bar Side", {"Left", "Right"}},
        {"Fixed Inspector", {"None", "Layer", "Scene"}},
        {"Show Touch Shortcuts", {}},
        {"Show Touch To Paint Toggle", {}}}},
      {4,
       {{"Priority", {"Best Performance", "Low Memory Usage"}},
        {"Viewport Quality", {"Full", "Half", "Quarter"}},
        {"Fast Viewport Navigation", {}}}},
      {5,
       {{"Radius/Flow Tweaking Start", {"On Pen Down", "On Shortcut Press"}},
        {"Tweak Drag Direction", {"Horizontal", "Vertical"}},
        {"Double Tap for Object Selection", {}}}},
  };
  const settings::SharedSettings shared = settings::make_shared_settings(values);
  for (const auto& c : cases) {
    auto harness = modal(shared, c.page);
    const std::vector<Row> rows = rows_of(body(*harness).children.at(2));
    // Must stop on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.page;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].label, c.rows[i].label) << c.page << " row " << i;
      EXPECT_EQ(rows[i].options, c.rows[i].options) << c.page << " row " << i;
    }
  }
}

TEST_F(SettingsPages, TheStoredValueIsMarkedAndAPickSendsItsTypedValueForTheField) {
  settings::UserSettings values;
  // OnShortcutPress is the second option, so the expected index is 1. A control that just marked
  // its first option would fail.
  values.tool.modal_control_behavior.value = settings::ModalControlBehavior::OnShortcutPress;
  values.theme.theme_spacing.value = settings::ThemeSpacing::Compact;
  const settings::SharedSettings shared = settings::make_shared_settings(values);

  auto tool = modal(shared, 5);
  auto behaviours = nodes_of<ChoiceButtons<settings::ModalControlBehavior>>(tool->root());
  ASSERT_EQ(behaviours.size(), 1u);
  EXPECT_EQ(ViewHarness::widget_of<ChoiceButtons<settings::ModalControlBehavior>>(*behaviours[0]).selected_index(),
            std::optional<std::size_t>(1));

  auto performance = modal(shared, 4);
  click_text(*performance, "Quarter");
  MessageList sent = performance->take_messages();
  ASSERT_EQ(sent.size(), 1u);
  const auto* change = message_as<PropertyMessage>(*sent[0]);
  ASSERT_NE(change, nullptr);
  // The id comes from the local values while the view reads the shared copy, so settings must keep
  // their property ids when they are copied. The picker, by contrast, takes new ids when cloned.
  EXPECT_EQ(change->id, values.performance.viewport_scale.id);
  // The message must carry the enum type itself: value_as is asked for ViewportScale, and an
  // option index or text would not match.
  ASSERT_NE(change->value_as<settings::ViewportScale>(), nullptr);
  EXPECT_EQ(*change->value_as<settings::ViewportScale>(), settings::ViewportScale::Quarter);
  EXPECT_EQ(change->tag, property_tag::kCommit);

  auto theme = modal(shared, 1);
  click_text(*theme, "Spacious");
  sent = theme->take_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(message_as<PropertyMessage>(*sent[0])->id, values.theme.theme_spacing.id);
  EXPECT_EQ(*message_as<PropertyMessage>(*sent[0])->value_as<settings::ThemeSpacing>(), settings::ThemeSpacing::Spacious);
}

TEST_F(SettingsPages, TheTouchPaintRowShowsOnlyWithTouchShortcutsAndKeepsItsValue) {
  settings::UserSettings values;
  // Stays true in both turns. With shortcuts off the row is absent; with them on it must come back
  // showing this value, so hiding the row doesn't reset the setting.
  values.interface.show_touch_to_paint_toggle.value = true;
  for (bool shortcuts : {false, true}) {
    values.interface.show_touch_shortcuts.value = shortcuts;
    // Builds the page directly, without a modal or harness, because only the tree's shape matters
    // here and no layout or input is needed.
    Node content = settings_page(values, 3)->build(nullptr);
    EXPECT_EQ(rows_of(content).size(), shortcuts ? 4u : 3u);
    const std::vector<Node*> toggles = nodes_of<Toggle>(content);
    ASSERT_EQ(toggles.size(), shortcuts ? 2u : 1u);
    if (shortcuts) {
      // Toggles come in row order: index 0 is the touch shortcuts switch, index 1 the touch to
      // paint one.
      const auto& paint = ViewHarness::widget_of<Toggle>(*toggles[1]);
      EXPECT_TRUE(paint.property.value);
      EXPECT_EQ(paint.property.id, values.interface.show_touch_to_paint_toggle.id);
    }
  }
}

TEST_F(SettingsPages, NavigationEditsStayWithinTheirBoundsAndTheTouchSwitchNamesItsField) {
  settings::UserSettings values;
  const settings::SharedSettings shared = settings::make_shared_settings(values);
  for (const auto& [travel, expected] : {std::pair{150.0f, 1.0f}, std::pair{-60.0f, 0.01f}}) {
    // Each drag gets its own modal, so the ruler's state after the first drag can't carry over
    // into the second.
    auto harness = modal(shared, 2);
    Node* ruler = harness->find_widget<FloatDragProperty>();
    ASSERT_NE(ruler, nullptr);
    const testkit::RectPx r = testkit::rect_px(*ruler);
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    harness->press(x, y);
    // Moves in ten equal steps, 16 ms apart. A travel of 150 goes through x+15, x+30 and so on to
    // x+150, which is also where the release happens, so the release adds no further movement.
    for (int step = 1; step <= 10; ++step) {
      harness->advance_ms(16);
      harness->drag(x + travel * step / 10, y);
    }
    harness->release(x + travel, y);
    harness->frame();
    const MessageList sent = harness->take_messages();
    // Ten moves and a release must leave a single message holding the bounded end value: 1 for the
    // long drag to the right, 0.01 for the one to the left.
    ASSERT_EQ(sent.size(), 1u) << travel;
    EXPECT_EQ(message_as<PropertyMessage>(*sent[0])->id, values.camera_control.rotation_speed.id);
    EXPECT_FLOAT_EQ(*message_as<PropertyMessage>(*sent[0])->value_as<float>(), expected) << travel;
  }

  // The keypad: "0" is raised to the lower bound, "-" alone keeps the value.
  auto harness = modal(shared, 2);
  Node* ruler = harness->find_widget<FloatDragProperty>();
  const testkit::RectPx r = testkit::rect_px(*ruler);
  // Two short taps, each held for 40 ms and followed by a 60 ms pause, open the keypad as a second
  // layer, whereas the long press and move above edit the value in place.
  for (int tap = 0; tap < 2; ++tap) {
    harness->press(r.x + r.width / 2, r.y + r.height / 2);
    harness->advance_ms(40);
    harness->release(r.x + r.width / 2, r.y + r.height / 2);
    harness->advance_ms(60);
    harness->frame();
  }
  harness->frame();
  ASSERT_EQ(harness->layers().size(), 2u);
  EXPECT_EQ(harness->layer(1).name, "keypad");
  auto& keypad = ViewHarness::widget_of<NumericKeypad<float>>(harness->root(1));
  // Sets the text directly and skips the keypad's keys, since value_to_commit() works the result
  // out from the text when called. The 0.5 expected for "-" is the rotation speed the field
  // started with.
  keypad.text = "0";
  EXPECT_FLOAT_EQ(keypad.value_to_commit(), 0.01f);
  keypad.text = "-";
  EXPECT_FLOAT_EQ(keypad.value_to_commit(), 0.5f);

  // The touch input row edits use_touch_input.
  Node content = settings_page(values, 2)->build(nullptr);
  const std::vector<Node*> toggles = nodes_of<Toggle>(content);
  // In row order these are Mouse/Pen Inertia, Touch Input and Touch Inertia; the rotation speed
  // row holds a ruler and isn't counted.
  ASSERT_EQ(toggles.size(), 3u);
  EXPECT_EQ(ViewHarness::widget_of<Toggle>(*toggles[1]).property.id, values.camera_control.use_touch_input.id);
  EXPECT_EQ(ViewHarness::widget_of<Toggle>(*toggles[2]).property.id, values.camera_control.touch_inertia.id);
}

TEST_F(SettingsPages, AFlagToggleSendsTheFlippedValue) {
  settings::UserSettings values;
  const settings::SharedSettings shared = settings::make_shared_settings(values);
  auto harness = modal(shared, 5);
  // Finds the double tap switch, the one row on the Tools page that isn't a choice. The settings
  // are default built, so the false expected below depends on that flag being true by default.
  Node* toggle = harness->find_widget<Toggle>();
  ASSERT_NE(toggle, nullptr);
  click(*harness, *toggle);
  const MessageList sent = harness->take_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(message_as<PropertyMessage>(*sent[0])->id, values.tool.touch_gestures_object_selection.id);
  EXPECT_EQ(*message_as<PropertyMessage>(*sent[0])->value_as<bool>(), false);
}

TEST_F(SettingsPages, RuntimeKeysRunOverTheCoreThenTheApplicationCatalogue) {
  // A region tag finds its language, so "ja-JP" uses "ja". A locale with no catalogue, here
  // "pt-BR", gives the English text, and a key that neither catalogue knows comes back unchanged.
  const struct {
    const char* locale;
    const char* key;
    std::string expected;
  } cases[] = {
      {"ja-JP", "settings.tool.name", std::string(*translate_key("ja", "settings.tool.name"))},
      {"pt-BR", "settings.tool.name", "Tools"},
      {"en", "keymap_entry.document_save", "Save Document"},  // only the application has it
      {"en", "no.such.key", "no.such.key"},
  };
  for (const auto& c : cases) {
    set_current_locale(c.locale);
    EXPECT_EQ(keymap_name_text(c.key), c.expected) << c.locale << " " << c.key;
  }
  set_current_locale("en");
  // This lookup covers the core catalogue alone and returns the key itself. That shows "Save
  // Document" above came from the application's catalogue.
  EXPECT_EQ(translate_runtime_key("keymap_entry.document_save"), "keymap_entry.document_save");
}

// ---- keymap screen ----

settings::Keymap keymap_of(std::vector<std::pair<const char*, KeymapBinding>> entries) {
  // Label and group are the same for each entry, because the tests find rows by action.
  settings::Keymap keymap;
  for (const auto& [action, binding] : entries) {
    keymap.entries.push_back({"keymap_entry.document_save", "keymap_group.document", action, binding});
    // Records the entry as its own default, so a fresh keymap counts as unchanged and any blue
    // mark must come from a later edit.
    keymap.defaults.emplace(action, keymap.entries.back());
  }
  return keymap;
}

// Marker colours of the entry's row, in order.
std::vector<std::uint8_t> markers(Node& page, std::string_view action) {
  Node* row = nullptr;
  walk(page, [&](Node& n) {
    // Keeps the first match and asks for a FlexBox as well as the id, so a different kind of node
    // with the same id isn't taken for the row.
    if (!row && n.id == node_id(action) && dynamic_cast<FlexBox*>(n.widget.get())) row = &n;
  });
  // ASSERT can't be used in a function that returns a value, so a missing row is reported here and
  // the early return below avoids the null pointer.
  EXPECT_NE(row, nullptr) << action;
  std::vector<std::uint8_t> out;
  if (!row) return out;
  for (Node& child : row->children)
    if (const auto* line = dynamic_cast<Separator*>(child.widget.get())) out.push_back(line->color.payload[0]);
  return out;
}

TEST_F(KeymapPage, SharedBindingsAreMarkedRedAndChangedOnesBlue) {
  const auto ctrl_s = KeymapBinding::combination(22, false, true, false);
  const std::uint8_t red = 6, blue = 4;
  // Only a and b clash. Two disabled entries share nothing; e and f use the same key 22 but one is
  // a single key and the other a combination, which count as different; g differs from a by one
  // more modifier.
  settings::Keymap keymap = keymap_of({{"a", ctrl_s},
                                       {"b", ctrl_s},
                                       {"c", KeymapBinding::disabled()},
                                       {"d", KeymapBinding::disabled()},
                                       {"e", KeymapBinding::single_key(22)},
                                       {"f", KeymapBinding::combination(22, false, false, false)},
                                       {"g", KeymapBinding::combination(22, true, true, false)}});
  Node page = keymap_settings_page(keymap);
  EXPECT_EQ(page.id, node_id("keymap_editor_flexbox"));
  for (const char* action : {"a", "b"}) EXPECT_EQ(markers(page, action), std::vector<std::uint8_t>{red}) << action;
  for (const char* action : {"c", "d", "e", "f", "g"}) EXPECT_TRUE(markers(page, action).empty()) << action;

  // Unbinding one clears both marks and marks the changed entry blue; a reset clears that.
  ASSERT_TRUE(settings::apply_keymap_message(keymap, settings::KeymapMessage(settings::KeymapMessage::Unbind{"b"})));
  // The page is a snapshot of the keymap, so it has to be built again after each applied message.
  // With b unbound, a is alone on Ctrl+S and loses its mark, while b now differs from its default.
  page = keymap_settings_page(keymap);
  EXPECT_TRUE(markers(page, "a").empty());
  EXPECT_EQ(markers(page, "b"), std::vector<std::uint8_t>{blue});
  ASSERT_TRUE(settings::apply_keymap_message(keymap, settings::KeymapMessage(settings::KeymapMessage::Reset{"b"})));
  page = keymap_settings_page(keymap);
  // The reset puts b back on Ctrl+S. It equals its default again, so blue goes, but it clashes
  // with a once more, so red returns.
  EXPECT_EQ(markers(page, "b"), std::vector<std::uint8_t>{red});
}

TEST_F(KeymapPage, BindingTextsNameKeysModifiersAndMouseInputs) {
  // Modifiers are written in the order Ctrl, Shift, Alt, then the key. A modifier used as the main
  // key is still named after its own flag, so 224 with Ctrl reads "Ctrl+Ctrl". Mouse number 9 has
  // no name and gets the general text.
  const struct {
    KeymapBinding binding;
    const char* text;
  } cases[] = {
      {KeymapBinding::disabled(), "Not bound"},
      {KeymapBinding::single_key(228), "Ctrl"},
      {KeymapBinding::single_key(225), "Shift"},
      {KeymapBinding::combination(224, false, true, false), "Ctrl+Ctrl"},
      {KeymapBinding::combination(22, true, true, true), "Ctrl+Shift+Alt+S"},
      {KeymapBinding::mouse(settings::MouseButton::ScrollUp), "Scroll Up"},
      {KeymapBinding{KeymapBinding::Single{9, false}}, "Mouse Button"},
  };
  for (const auto& c : cases) EXPECT_EQ(keymap_binding_text(c.binding), c.text);
  // A code that names no key falls back to the catalogue's text for unknown keys, not to a number
  // or an empty string.
  EXPECT_EQ(keymap_binding_text(KeymapBinding::single_key(1000)),
            *application_catalogue_try_translate("en", "settings.keymap.keyboard.unknown"));
}

TEST_F(KeymapPage, GroupsStandInTheByteOrderOfTheLocalesTitles) {
  const settings::Keymap keymap = settings::default_keymap();
  for (const char* locale : {"en", "ja"}) {
    set_current_locale(locale);
    Node page = keymap_settings_page(keymap);
    std::vector<std::string> titles;
    // Group titles are the labels directly inside the column. Entry rows are boxes there, so their
    // own labels aren't picked up.
    for (Node& child : page.children.at(0).children)
      if (dynamic_cast<Label*>(child.widget.get())) titles.push_back(label_text(child));
    std::vector<std::string> expected;
    for (const auto& entry : keymap.entries) expected.push_back(keymap_name_text(entry.group));
    // std::string compares by bytes, with no regard to a language's own sorting rules. Sorting
    // must come before unique(), which drops only neighbouring duplicates, and each entry has
    // added its group's title.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(titles, expected) << locale;
    // Keeps the comparison from passing on two empty or nearly empty lists.
    EXPECT_GE(titles.size(), 5u);
  }
  // With no entries the page still has its one inner container, just without children.
  Node empty = keymap_settings_page(settings::Keymap{});
  ASSERT_EQ(empty.children.size(), 1u);
  EXPECT_TRUE(empty.children[0].children.empty());
}

// ---- event picker ----

TEST_F(KeymapPicker, StartsFromTheBindingItEdits) {
  using Cat = KeymapEventCategory;
  using Dev = KeymapEventDevice;
  using Pick = KeymapPickerMouseButton;
  const struct {
    // A combination opens the keyboard category; a single key or a mouse input opens the button
    // category, where the device tells them apart. Fields that the binding doesn't use keep their
    // starting values: mouse device, left button, no key.
    KeymapBinding binding;
    std::optional<std::uint32_t> key;
    Cat category;
    Dev device;
    bool ctrl;
    Pick mouse;
  } cases[] = {
      {KeymapBinding::disabled(), std::nullopt, Cat::CategoryKeyboard, Dev::DeviceMouse, false, Pick::PickLeft},
      {KeymapBinding::combination(22, false, true, false), 22u, Cat::CategoryKeyboard, Dev::DeviceMouse, true,
       Pick::PickLeft},
      {KeymapBinding::single_key(43), 43u, Cat::CategoryButton, Dev::DeviceKeyboard, false, Pick::PickLeft},
      {KeymapBinding::mouse(settings::MouseButton::ScrollDown), std::nullopt, Cat::CategoryButton, Dev::DeviceMouse,
       false, Pick::PickLeft},
      {KeymapBinding::mouse(settings::MouseButton::Right), std::nullopt, Cat::CategoryButton, Dev::DeviceMouse, false,
       Pick::PickRight},
      {KeymapBinding::mouse(settings::MouseButton::Middle), std::nullopt, Cat::CategoryButton, Dev::DeviceMouse, false,
       Pick::PickMiddle},
  };
  for (const auto& c : cases) {
    const KeymapEventPicker picker(c.binding, "document_save");
    EXPECT_EQ(picker.selected_keycode.value, c.key);
    EXPECT_EQ(picker.category.value, c.category);
    EXPECT_EQ(picker.device.value, c.device);
    EXPECT_EQ(picker.ctrl.value, c.ctrl);
    EXPECT_EQ(picker.mouse_button.value, c.mouse);
  }
  // A wheel binding applied unchanged binds the left button; a disabled one applies nothing.
  EXPECT_EQ(KeymapEventPicker(KeymapBinding::mouse(settings::MouseButton::ScrollUp), "x").binding(),
            KeymapBinding::mouse(settings::MouseButton::Left));
  // With no key chosen the picker yields no binding, which is not the same as a disabled one;
  // unbinding has its own message.
  EXPECT_EQ(KeymapEventPicker(KeymapBinding::disabled(), "x").binding(), std::nullopt);
}

// Opens the picker the way the keymap screen's output does, as a layer, and mounts a clone of its
// root widget. The name is checked with EXPECT because the helper returns a value.
std::unique_ptr<ViewHarness> picker_harness(const KeymapBinding& binding) {
  FrameOutput out = open_keymap_event_picker(binding, "document_save");
  EXPECT_EQ(out.layer_ops.at(0).layer->name, "keymap_event_picker");
  auto harness = std::make_unique<ViewHarness>(out.layer_ops.at(0).layer->root_widget->clone_box(), 1000, 700);
  harness->frame();
  return harness;
}

KeymapEventPicker& picker_of(ViewHarness& harness) {
  return ViewHarness::widget_of<KeymapEventPicker>(harness.root());
}

TEST_F(KeymapPicker, CategorySwitchesKeepTheKeyAndTheMouseChoiceMapsToItsButton) {
  auto harness = picker_harness(KeymapBinding::combination(22, false, true, false));
  EXPECT_NE(harness->find("keyboard_body"), nullptr);
  EXPECT_NE(button_labelled(harness->root(), "S"), nullptr);

  click_text(*harness, app_text("settings.keymap.editor.category.button"));
  harness->frame();
  EXPECT_NE(harness->find("button_body"), nullptr);
  EXPECT_EQ(picker_of(*harness).category.value, KeymapEventCategory::CategoryButton);
  // binding() follows the open category, so in the button category it gives the mouse button and
  // leaves the stored key out.
  for (const auto& [option, button] : {std::pair{"settings.keymap.mouse.middle_click", settings::MouseButton::Middle},
                                       std::pair{"settings.keymap.mouse.right_click", settings::MouseButton::Right}}) {
    click_text(*harness, app_text(option));
    harness->frame();
    EXPECT_EQ(picker_of(*harness).binding(), KeymapBinding::mouse(button)) << option;
  }

  click_text(*harness, app_text("settings.keymap.editor.category.keyboard"));
  harness->frame();
  EXPECT_NE(harness->find("keyboard_body"), nullptr);
  // The key and Ctrl were set before the trip through the button category and must survive it, so
  // binding() returns exactly the combination the picker was opened with.
  EXPECT_EQ(picker_of(*harness).selected_keycode.value, std::optional<std::uint32_t>(22));
  EXPECT_TRUE(picker_of(*harness).ctrl.value);
  EXPECT_EQ(picker_of(*harness).binding(), KeymapBinding::combination(22, false, true, false));
}

TEST_F(KeymapPicker, TheKeyPickerIgnoresShiftAndCtrlAndPicksAlt) {
  auto harness = picker_harness(KeymapBinding::disabled());
  EXPECT_NE(button_labelled(harness->root(), app_text("settings.keymap.editor.pick_key")), nullptr);
  harness->tap("keymap_event_picker.key");
  harness->frame();
  ASSERT_EQ(harness->layers().size(), 2u);
  EXPECT_EQ(harness->layer(1).name, "keymap_key_picker");
  // The Shift and Ctrl keys must leave the key picker open with nothing picked, so both layers are
  // still there after each press.
  for (std::uint32_t ignored : {224u, 225u, 228u, 229u}) {
    harness->shortcut(ignored);
    harness->frame();
    EXPECT_EQ(harness->layers().size(), 2u) << ignored;
  }
  const InputOutcome taken = harness->shortcut(226);
  EXPECT_TRUE(taken.handled);
  harness->frame();
  harness->advance_ms(200);  // the closing layer fades out first
  harness->frame();
  EXPECT_EQ(harness->layers().size(), 1u);
  EXPECT_EQ(picker_of(*harness).selected_keycode.value, std::optional<std::uint32_t>(226));
  // Alt is taken as the main key and not as the modifier flag, so all three flags stay false.
  EXPECT_EQ(picker_of(*harness).binding(), KeymapBinding::combination(226, false, false, false));

  // A cell of the on-screen keyboard picks its key the same way.
  harness->tap("keymap_event_picker.key");
  harness->frame();
  // The key cells are in the key picker on layer 1. The pick replaces the 226 chosen before, as
  // "Tab" is code 43.
  click_text(*harness, "Tab", 1);
  harness->advance_ms(200);
  harness->frame();
  EXPECT_EQ(harness->layers().size(), 1u);
  EXPECT_EQ(picker_of(*harness).selected_keycode.value, std::optional<std::uint32_t>(43));
}

TEST_F(KeymapPicker, ACopyTakesSevenNewIds) {
  const KeymapEventPicker picker(KeymapBinding::combination(22, true, false, true), "document_save");
  auto copy_box = picker.clone_box();
  const auto& copy = dynamic_cast<const KeymapEventPicker&>(*copy_box);
  const std::vector<UniqueId> before{picker.selected_keycode.id, picker.category.id, picker.device.id, picker.ctrl.id,
                                     picker.shift.id, picker.alt.id, picker.mouse_button.id};
  const std::vector<UniqueId> after{copy.selected_keycode.id, copy.category.id, copy.device.id, copy.ctrl.id,
                                    copy.shift.id, copy.alt.id, copy.mouse_button.id};
  // PropertyMessage names its property by id, so ids shared between a picker and its copy could
  // let an edit of one reach the other. Values and the action name are copied; just the ids
  // differ.
  for (const UniqueId id : after) EXPECT_EQ(std::count(before.begin(), before.end(), id), 0);
  EXPECT_EQ(copy.binding(), picker.binding());
  EXPECT_EQ(copy.identifier, "document_save");
}

TEST_F(KeymapPicker, SetUnbindAndResetRewriteTheKeymapTable) {
  settings::UserSettings values;
  // Captures values by reference, so each call prints the keymap as it is at that moment. The text
  // is cut at the section heading to keep matches elsewhere out; if the heading were absent,
  // substr would throw.
  const auto section = [&values] {
    const std::string text = settings::settings_text(values, [](std::uint32_t code) { return keycode_name(key_from_code(code)); });
    return text.substr(text.find("[keymap]"));
  };
  auto harness = picker_harness(KeymapBinding::combination(22, false, true, false));
  Node* shift_row = harness->find(app_text("settings.keymap.keyboard.shift"));
  ASSERT_NE(shift_row, nullptr);
  click(*harness, shift_row->children.at(1));
  // The buttons' outputs are prepared when the tree is built, so this frame is needed for the
  // apply button to carry Ctrl+Shift+S and not the original Ctrl+S.
  harness->frame();
  // The order matters, as the three edits act on the same keymap: apply writes the new
  // combination, unbind replaces it with "Disabled", and reset removes the line, since an entry at
  // its default isn't written out.
  const struct {
    const char* button;
    std::string expected;
  } cases[] = {
      {"keymap_event_picker.apply", "document_save = \"Ctrl+Shift+S\""},
      {"keymap_event_picker.unbind", "document_save = \"Disabled\""},
      {"keymap_event_picker.reset", ""},
  };
  for (const auto& c : cases) {
    // Reads the output stored on the button without clicking it. A click would close the picker,
    // as the kClose operation shows, and the next two buttons could not be checked in the same
    // harness.
    const FrameOutput* out = harness->prepared_output_of(c.button);
    ASSERT_NE(out, nullptr) << c.button;
    ASSERT_EQ(out->messages.size(), 1u) << c.button;
    ASSERT_EQ(out->layer_ops.size(), 1u) << c.button;
    EXPECT_EQ(out->layer_ops[0].kind, LayerOp::kClose);
    const auto* edit = message_as<settings::KeymapMessage>(*out->messages[0]);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(settings::apply_keymap_message(values.keymap, *edit));
    if (c.expected.empty()) EXPECT_EQ(section().find("document_save"), std::string::npos);
    else EXPECT_NE(section().find(c.expected), std::string::npos) << section();
  }
  // An action the keymap doesn't contain is refused with false.
  EXPECT_FALSE(settings::apply_keymap_message(
      values.keymap, settings::KeymapMessage(settings::KeymapMessage::Unbind{"no_such_action"})));
}

}  // namespace
}  // namespace orvel
