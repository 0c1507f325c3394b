/*
 * Drives the tab of texture sets and domains through a headless harness, from pointer and key
 * events to the messages sent. scene() builds a known state, Tab lays the view out over it, and
 * the helpers find cards by identity, click them and hand back the messages. The application
 * ignores messages, so the state changes only where a test edits it, and such an edit needs a
 * rebuild to show. Node references may go stale when the tree is rebuilt, so cards are looked up
 * again between clicks.
 */
#include "ui/texture_set_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "application/translation.h"
#include "core/document/new_document.h"
#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/key.h"
#include "toolkit/keypad.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/resolution_selector.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/toggle.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using model::CanvasFormat;
using model::DomainUsage;
using model::TextureSetDisplayMode;
using testkit::ViewHarness;
using uitest::EditorStateBuilder;

// Switches the global locale for one block. The destructor sets "en" rather than the previous
// locale, so scopes do not nest. It also runs when an ASSERT leaves the test early, which keeps
// later tests in English.
class LocaleScope {
 public:
  explicit LocaleScope(std::string_view code) { set_current_locale(code); }
  ~LocaleScope() { set_current_locale("en"); }
};

// The flag is written after new_domain(), so it replaces whatever that function chose for the
// format and usage.
model::Domain custom_domain(std::string name, CanvasFormat format, DomainUsage usage, bool dithering = true) {
  model::Domain d = model::new_domain(std::move(name), format, usage);
  d.stochastic_dithering = dithering;
  return d;
}

// Three texture sets named "Texture Set 0" to "2" (1024 x 1024, padding 3), no surfaces;
// the mask "Mask" and the custom domains given.
EditorStateBuilder scene(std::vector<model::Domain> custom = {}) {
  EditorStateBuilder b;
  for (int i = 0; i < 3; ++i) b.texture_set({}, std::nullopt);
  // Has to follow the loop, because the resolution and padding are written to the sets that
  // already exist. The callback runs during this call, so moving from the captured parameter is
  // fine.
  b.with([&](EditorState& s) {
    s.model.domains = model::new_document_model().domains;
    s.model.domains.custom = std::move(custom);
    for (auto& set : s.model.texture_sets) {
      set.reference_resolution = {1024, 1024};
      set.padding = 3;
    }
  });
  return b;
}

// The tab over an editor state, laid out in a window.
struct Tab {
  // The harness keeps a pointer to this member, so a Tab has to stay where it was constructed; a
  // moved or copied one would still point at the old application.
  uitest::EditorApp app;
  ViewHarness harness;

  explicit Tab(EditorState state)
      : app(std::move(state)), harness(std::make_unique<uitest::StateView>(build_texture_set_list), 1000, 1600) {
    harness.app = &app;
    // Has to follow the assignment above: without an application the root widget yields no
    // children, and the tree would be empty.
    harness.rebuild();
  }

  Node& set_card(std::size_t i) { return card(texture_set_card_identity(app.editor.model.texture_sets.at(i))); }
  // Domain 0 is the mask, and the custom domains start at 1.
  Node& domain_card(std::size_t n) { return card(domain_card_identity(*app.editor.model.domains.domain(n))); }
  Node& card(const std::string& identity) {
    Node* node = harness.find(identity);
    // Throwing lets the helpers return references; gtest reports the exception as a failure of the
    // running test.
    if (!node) throw std::runtime_error("no card " + identity);
    return *node;
  }

  void click(const Node& node) {
    // The rectangle is copied before the first event, so the node is not read again once an event
    // may have rebuilt the tree.
    const testkit::RectPx r = testkit::rect_px(node);
    harness.press(r.x + r.width / 2, r.y + r.height / 2);
    harness.advance_ms(30);
    harness.release(r.x + r.width / 2, r.y + r.height / 2);
    harness.frame();
    harness.advance_ms(1000);  // past the double-tap interval
  }
  // Two clicks 60 ms apart.
  void double_click(const Node& node) {
    const testkit::RectPx r = testkit::rect_px(node);
    // The presses fall at 0 and 60 ms and the releases at 30 and 90 ms. No frame runs between the
    // two clicks.
    for (int i = 0; i < 2; ++i) {
      harness.press(r.x + r.width / 2, r.y + r.height / 2);
      harness.advance_ms(30);
      harness.release(r.x + r.width / 2, r.y + r.height / 2);
      harness.advance_ms(30);
    }
    harness.frame();
    harness.advance_ms(1000);
  }
  // Clicks the last label, in pre-order and layers bottom to top, showing exactly this
  // text; within `root` when given.
  void click_text(std::string_view text, Node* root = nullptr) {
    std::vector<Node*> nodes;
    if (root) {
      collect_preorder(*root, nodes);
    } else {
      nodes = harness.all_nodes();
    }
    Node* found = nullptr;
    // Later matches overwrite earlier ones, so an entry in an open menu wins over the same text on
    // the page beneath it. Without a root, text repeated on several cards resolves to the last
    // card.
    for (Node* n : nodes)
      if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == text) found = n;
    if (!found) throw std::runtime_error("no label " + std::string(text));
    click(*found);
  }
  std::vector<AppMessage> sent() {
    // Taking the messages empties the harness, so each call returns what was sent since the
    // previous one. The list has to outlive the loop, which copies through pointers to its
    // messages.
    const MessageList list = harness.take_messages();
    std::vector<AppMessage> out;
    for (const AppMessage* m : ViewHarness::messages_of<AppMessage>(list)) out.push_back(*m);
    return out;
  }
};

// The rows of a card, each named by its first text: the header by the record's name.
std::vector<std::string> row_names(Node& card) {
  std::vector<std::string> out;
  for (Node& row : card.children.at(0).children) {
    // The inner loop stops at the first label, so a row's values and choices are left out. A row
    // without labels adds no name.
    for (Label* label : uitest::widgets_in<Label>(row)) {
      out.push_back(*label->text);
      break;
    }
  }
  return out;
}

bool has_menu(Node& card) {
  Node& header = card.children.at(0).children.at(0);
  // A header with a menu holds two children, the second being the menu button; a card without a
  // menu lacks that child.
  return header.children.size() == 2;
}

bool highlighted(Node& card) {
  for (const auto& hook : card.paint_hooks)
    if (dynamic_cast<const ActiveTextureSetFill*>(hook.get())) return true;
  return false;
}

// Returns the one node whose widget has type W and throws for none or several, so a test cannot
// act on the wrong control by accident. The walk goes on below a match, which also catches nested
// ones.
template <class W>
Node& only_node(Node& root) {
  Node* found = nullptr;
  std::function<void(Node&)> walk = [&](Node& node) {
    if (dynamic_cast<W*>(node.widget.get())) {
      if (found) throw std::runtime_error("more than one");
      found = &node;
    }
    for (Node& child : node.children) walk(child);
  };
  walk(root);
  if (!found) throw std::runtime_error("none");
  return *found;
}

// ---- texture set cards ----

TEST(TextureSetCards, SolidShowsFourRowsAndTransparentAddsInterpolationThird) {
  // Without texture sets the list node still exists and is merely empty.
  Tab empty(EditorStateBuilder().build());
  EXPECT_TRUE(empty.harness.find("texture_sets_list")->children.empty());

  // The temporary builder lives until the end of this full expression, so the reference returned
  // by with() is still good when build() moves the state out.
  Tab tab(scene()
              .with([](EditorState& s) { s.model.texture_sets[1].display_mode = TextureSetDisplayMode::GpuForward; })
              .build());
  EXPECT_EQ(tab.harness.find("texture_sets_list")->children.size(), 3u);
  EXPECT_EQ(row_names(tab.set_card(0)),
            (std::vector<std::string>{"Texture Set 0", "Display Mode", "Reference Resolution", "Padding"}));
  EXPECT_EQ(row_names(tab.set_card(1)), (std::vector<std::string>{"Texture Set 1", "Display Mode", "Interpolation Mode",
                                                                  "Reference Resolution", "Padding"}));
  EXPECT_TRUE(has_menu(tab.set_card(0)));
  const auto& mode = ViewHarness::widget_of<ChoiceButtons<TextureSetDisplayMode>>(
      only_node<ChoiceButtons<TextureSetDisplayMode>>(tab.set_card(1)));
  EXPECT_EQ(mode.layout_kind, 1u);
  EXPECT_EQ(mode.selected_index(), 1u);

  // Each choice reports its pick for its own set.
  tab.click_text("Solid", &tab.set_card(0));
  // No root is needed here, since set 1 alone has an interpolation row. The click before it names
  // a card, because display mode choices appear on each of the three.
  tab.click_text("Linear");
  EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{
                            AppMessage::SetTextureSetDisplayMode{0, TextureSetDisplayMode::CpuDeferred},
                            AppMessage::SetTextureSetInterpolationMode{1, model::TextureSetInterpolationMode::Linear}}));
}

// The highlight follows the active surface to its texture set index and then to the card. A
// missing or out-of-range link along the way leaves all three cards plain.
TEST(TextureSetCards, OnlyTheActiveSurfacesSetIsHighlighted) {
  struct Case {
    const char* what;
    std::function<void(EditorStateBuilder&)> surfaces;
    std::vector<bool> highlighted;
  };
  const Case cases[] = {
      {"active surface on set 2", [](EditorStateBuilder& b) { b.surface("a", 0).surface("b", 2).active_surface(1); },
       {false, false, true}},
      {"no active surface", [](EditorStateBuilder& b) { b.surface("a", 0).active_surface(std::nullopt); },
       {false, false, false}},
      {"active surface without a set", [](EditorStateBuilder& b) { b.surface("a", 0).surface("b").active_surface(1); },
       {false, false, false}},
      {"active index past the surfaces", [](EditorStateBuilder& b) { b.surface("a", 0).active_surface(1); },
       {false, false, false}},
      {"set index past the sets", [](EditorStateBuilder& b) { b.surface("a", 3); }, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorStateBuilder b = scene();
    c.surfaces(b);
    Tab tab(b.build());
    std::vector<bool> got;
    // Reads the cards by set index, so the flags line up with the expected vector.
    for (std::size_t i = 0; i < 3; ++i) got.push_back(highlighted(tab.set_card(i)));
    EXPECT_EQ(got, c.highlighted);
  }
}

// The expected values follow from travel / 10 with the fraction dropped, added to the start and
// held within 0 to 10. So 95 from 0 gives 9, and -25 from 3 gives 3 - 2 = 1. From 0, 300 stops at
// 10; from 3, -40 stops at 0. A travel of 3 pixels is no drag and sends nothing.
TEST(TextureSetCards, PaddingDragsATenthPerPixelWithinZeroToTenAndCommitsOnRelease) {
  struct Case {
    std::uint32_t start;
    float travel;
    std::optional<std::uint32_t> committed;  // none: below the drag threshold
  };
  const Case cases[] = {{0, 95, 9}, {0, 105, 10}, {0, 300, 10}, {3, -25, 1}, {3, -40, 0}, {3, 3, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " by " << c.travel);
    Tab tab(scene().with([&](EditorState& s) { s.model.texture_sets[1].padding = c.start; }).build());
    // Set 1 is used, so a message with a fixed index 0 would not match.
    Node& field = only_node<IntDragProperty<std::uint32_t>>(tab.set_card(1));
    const testkit::RectPx r = testkit::rect_px(field);
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    tab.harness.press(x, y);
    // Five equal moves 16 ms apart; a travel of 95 advances 19 pixels each time and reaches the
    // release position on the last.
    for (int step = 1; step <= 5; ++step) {
      tab.harness.advance_ms(16);
      tab.harness.drag(x + c.travel * step / 5, y);
    }
    EXPECT_TRUE(tab.sent().empty());  // nothing while dragging
    tab.harness.release(x + c.travel, y);
    tab.harness.frame();
    const std::vector<AppMessage> sent = tab.sent();
    if (c.committed) {
      EXPECT_EQ(sent, (std::vector<AppMessage>{AppMessage::SetTextureSetPadding{1, *c.committed}}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

// Opens the keypad by a double tap and confirms through its button. Typing 2 and 5 gives 25, which
// is held to 10, and the minus key works after the digit.
TEST(TextureSetCards, PaddingKeypadCommitsWholeNumbersWithinTheBounds) {
  struct Case {
    std::vector<Key> keys;
    std::uint32_t committed;
  };
  const Case cases[] = {{{Key::Digit7}, 7},
                        {{Key::Digit2, Key::Digit5}, 10},
                        {{Key::Digit3, Key::Minus}, 0},  // "-3": below zero takes the lower bound
                        {{}, 3}};                         // nothing typed keeps the value, still sent
  for (const Case& c : cases) {
    SCOPED_TRACE(c.committed);
    Tab tab(scene().build());
    // click() ends with a one-second wait, so this tap cannot pair up with the double tap that
    // follows.
    tab.click(only_node<IntDragProperty<std::uint32_t>>(tab.set_card(2)));
    EXPECT_EQ(tab.harness.layers().size(), 1u);  // a single tap opens nothing
    tab.double_click(only_node<IntDragProperty<std::uint32_t>>(tab.set_card(2)));
    ASSERT_EQ(tab.harness.layers().size(), 2u);
    ASSERT_EQ(tab.harness.layer(1).name, "keypad");
    // The field holds an unsigned integer, so its keypad offers no decimal input.
    EXPECT_FALSE(ViewHarness::widget_of<NumericKeypad<std::uint32_t>>(tab.harness.root(1)).decimal);
    for (Key key : c.keys) tab.harness.key(static_cast<std::uint32_t>(key), true);
    tab.harness.frame();
    tab.harness.tap("numeric_keypad_confirm");
    EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{AppMessage::SetTextureSetPadding{2, c.committed}}));
    // Closing may take the layer away at once or leave it fading, so the check below accepts both;
    // its order matters, since layer 1 may no longer exist.
    tab.harness.frame();
    // Closed, or fading out.
    EXPECT_TRUE(tab.harness.layers().size() == 1 || tab.harness.layer(1).lifecycle == 2);
  }
}

TEST(TextureSetCards, MenuAndResolutionFieldSpeakForTheirOwnSet) {
  Tab tab(scene().build());
  // The menu: "Rename" opens the name modal on the current name, "Delete" removes at once.
  Node& header = tab.set_card(1).children.at(0).children.at(0);
  // Child 1 of the header is the menu button, beside the name.
  tab.click(header.children.at(1));
  ASSERT_EQ(tab.harness.layers().size(), 2u);
  EXPECT_EQ(tab.harness.layer(1).name, "contextual");
  const auto& menu = ViewHarness::widget_of<ContextualMenuView>(tab.harness.root(1));
  ASSERT_EQ(menu.entries.size(), 2u);
  tab.click_text("Delete");
  // Deletion is sent straight from the menu entry, with no dialog between.
  EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{AppMessage::RemoveTextureSet{1}}));

  // The delete message was only recorded, so set 1 still exists and its menu can be opened again.
  // The header is fetched anew because the tree may have been rebuilt since.
  tab.click(tab.set_card(1).children.at(0).children.at(0).children.at(1));
  tab.click_text("Rename");
  ASSERT_EQ(tab.harness.layers().size(), 2u);
  EXPECT_EQ(tab.harness.layer(1).name, "string_input_modal");
  EXPECT_EQ(ViewHarness::widget_of<StringInputView>(tab.harness.root(1)).title, "Texture Set Name");
  // Confirming without typing sends the current name, which shows that the modal was filled with
  // it.
  tab.harness.tap("confirm_button");
  EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{AppMessage::RenameTextureSet{1, "Texture Set 1"}}));

  // The resolution field shows the pair and commits the picked size for this set.
  auto& resolution =
      ViewHarness::widget_of<ResolutionValueButton>(only_node<ResolutionValueButton>(tab.set_card(2)));
  EXPECT_EQ(resolution.property.value, (WidthHeight{1024, 1024}));
  EXPECT_EQ(resolution.max_width, 65536u);
  EXPECT_EQ(resolution.max_height, 65536u);
  Property<WidthHeight> picked = resolution.property;
  // Unequal sides reveal a swap of width and height in the message below.
  picked.value = {2048, 512};
  // Calls the commit callback directly, so this part covers the binding and not the selector's own
  // interaction.
  const std::unique_ptr<Message> commit = (*resolution.binding.on_commit)(picked);
  EXPECT_EQ(*message_as<AppMessage>(*commit), (AppMessage::SetTextureSetReferenceResolution{2, 2048, 512}));
  // With no callbacks for the start or the course of an edit, a resolution change reaches the
  // application only on commit.
  EXPECT_FALSE(resolution.binding.on_begin || resolution.binding.on_change);
}

// A card's identity belongs to the record, so it survives a change of position. Tests and layout
// state that key on the list index would pick another card after a removal.
TEST(TextureSetCards, CardIdentityFollowsTheRecordNotItsPlace) {
  Tab tab(scene().build());
  const std::vector<model::TextureSet>& sets = tab.app.editor.model.texture_sets;
  // Copied by value, because the rebuilds below replace the node it came from.
  const NodeId last = tab.set_card(2).id;
  EXPECT_NE(tab.set_card(0).id, tab.set_card(1).id);
  EXPECT_EQ(last, node_id(texture_set_card_identity(sets[2])));

  // Removing another set keeps the card's identity; a new runtime id (a rename) changes it.
  tab.app.editor.model.texture_sets.erase(tab.app.editor.model.texture_sets.begin());
  // The state was edited behind the harness, so the tree has to be rebuilt by hand. The former set
  // 2 now sits at index 1.
  tab.harness.rebuild();
  EXPECT_EQ(tab.harness.find("texture_sets_list")->children.at(1).id, last);
  // Position and name stay as they are and only the runtime identity changes, so that alone has to
  // alter the card's id.
  tab.app.editor.model.texture_sets[1].identity.renew();
  tab.harness.rebuild();
  EXPECT_NE(tab.harness.find("texture_sets_list")->children.at(1).id, last);
}

// ---- domain cards ----

TEST(DomainCards, RowsFollowTheDomainsPlaceAndFormat) {
  // The mask shows no format or usage row and has no menu, while custom domains have all three.
  // Dithering appears for the 8-bit formats and goes away for the 32-bit ones, for the mask too.
  struct Case {
    const char* what;
    std::optional<CanvasFormat> mask_format;
    std::vector<model::Domain> custom;
    std::size_t n;
    std::vector<std::string> rows;
    bool menu;
  };
  const Case cases[] = {
      {"new document mask", std::nullopt, {}, 0, {"Mask", "Dithering"}, false},
      {"mask stored as 32 bits", CanvasFormat::FloatChannel, {}, 0, {"Mask"}, false},
      {"32-bit colour", std::nullopt, {custom_domain("Emission", CanvasFormat::FloatColor, DomainUsage::Color)}, 1,
       {"Emission", "Format", "Usage"}, true},
      {"8-bit colour", std::nullopt, {custom_domain("Paint", CanvasFormat::ByteColor, DomainUsage::Color)}, 1,
       {"Paint", "Format", "Usage", "Dithering"}, true},
      {"8-bit channel", std::nullopt,
       {custom_domain("A", CanvasFormat::FloatChannel, DomainUsage::Bump),
        custom_domain("Rough", CanvasFormat::ByteChannel, DomainUsage::Roughness)},
       2, {"Rough", "Format", "Usage", "Dithering"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tab tab(scene(c.custom)
                .with([&](EditorState& s) {
                  // An empty format keeps the one a new document gives its mask.
                  if (c.mask_format) s.model.domains.mask.format = *c.mask_format;
                })
                .build());
    // The mask adds one card to those of the custom domains, so the list is never empty.
    EXPECT_EQ(tab.harness.find("domains_list")->children.size(), 1 + c.custom.size());
    Node& card = tab.domain_card(c.n);
    EXPECT_EQ(row_names(card), c.rows);
    EXPECT_EQ(has_menu(card), c.menu);
    EXPECT_TRUE(card.paint_hooks.empty());  // domain cards are never highlighted
  }
  // Calls the view function itself: with no custom domains, index 1 is out of range and gives no
  // card.
  EXPECT_FALSE(domain_card(scene().build(), 1).has_value());
}

// Domain B starts with a usage missing from the selector's choices and with dithering off, so both
// the fallback text and the switch to on are covered.
TEST(DomainCards, SelectorsAndToggleReportForTheirDomain) {
  Tab tab(scene({custom_domain("A", CanvasFormat::FloatColor, DomainUsage::Color),
                 custom_domain("B", CanvasFormat::ByteColor, DomainUsage::LayerMask, false)})
              .build());
  Node& b = tab.domain_card(2);
  const auto& formats = ViewHarness::widget_of<EnumSelector<CanvasFormat>>(only_node<EnumSelector<CanvasFormat>>(b));
  const auto& usages = ViewHarness::widget_of<EnumSelector<DomainUsage>>(only_node<EnumSelector<DomainUsage>>(b));
  std::vector<std::string> usage_labels, format_labels;
  for (const auto& o : usages.choices) usage_labels.push_back(std::string(*o.label.text()));
  for (const auto& o : formats.choices) format_labels.push_back(std::string(*o.label.text()));
  EXPECT_EQ(usage_labels, (std::vector<std::string>{"Color", "Bump", "Albedo", "Metalness", "Roughness"}));
  EXPECT_EQ(format_labels, (std::vector<std::string>{"Color (8 bits)", "Color (32 bits)", "Channel (8 bits)",
                                                     "Channel (32 bits)"}));
  // A usage no option offers shows "?".
  EXPECT_EQ(usages.current_option(), nullptr);
  EXPECT_EQ(enum_selector_text(nullptr), "?");
  // The format is among the choices, so here the current option exists and can be dereferenced.
  EXPECT_EQ(formats.current_option()->value, CanvasFormat::ByteColor);

  tab.click(only_node<EnumSelector<DomainUsage>>(tab.domain_card(2)));
  ASSERT_EQ(tab.harness.layers().size(), 2u);
  EXPECT_EQ(tab.harness.layer(1).name, "enum_selector");
  // The open selector is the top layer, so its "Albedo" is the last match.
  tab.click_text("Albedo");
  tab.click(only_node<EnumSelector<CanvasFormat>>(tab.domain_card(1)));
  tab.click_text("Channel (8 bits)");
  // The toggles report the opposite of the stored flag: domain 2 was built with false and sends
  // true, while the mask starts on and sends false.
  tab.click(only_node<Toggle>(tab.domain_card(2)));
  tab.click(only_node<Toggle>(tab.domain_card(0)));
  // Collected once at the end, so the order of the four clicks is checked along with their domain
  // indices.
  EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{AppMessage::SetDomainUsage{2, DomainUsage::Albedo},
                                                 AppMessage::SetDomainFormat{1, CanvasFormat::ByteChannel},
                                                 AppMessage::SetDomainStochasticDithering{2, true},
                                                 AppMessage::SetDomainStochasticDithering{0, false}}));
}

// Renaming to the usage name skips the modal, while the plain rename opens it. The usage name is
// taken even from a usage the selector does not offer, such as the layer mask.
TEST(DomainCards, MenuRenamesByTypingOrToTheUsageNameAndDeletesAtOnce) {
  struct Case {
    DomainUsage usage;
    const char* locale;
    std::string rename_to;  // the entry's label
    std::string name;       // the name it sets
  };
  // The Japanese case translates the menu entry but keeps "Metalness" as the name, so names stored
  // in a document do not depend on the locale.
  const Case cases[] = {
      {DomainUsage::Albedo, "en", "Rename to \"Albedo\"", "Albedo"},
      {DomainUsage::LayerMask, "en", "Rename to \"Layer Mask\"", "Layer Mask"},
      {DomainUsage::Metalness, "ja", "\"Metalness\" に変更", "Metalness"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rename_to);
    // Has to come before the tab, whose construction already builds the tree and its translated
    // texts.
    LocaleScope locale(c.locale);
    // Already named after its usage: the entry still renames.
    Tab tab(scene({custom_domain("Color", CanvasFormat::ByteColor, DomainUsage::Color),
                   custom_domain(c.name, CanvasFormat::FloatColor, c.usage)})
                .build());
    tab.click(tab.domain_card(2).children.at(0).children.at(0).children.at(1));
    const auto& menu = ViewHarness::widget_of<ContextualMenuView>(tab.harness.root(1));
    ASSERT_EQ(menu.entries.size(), 4u);
    // Checks the kind of two entries by position: the first is an action and the third a
    // separator.
    EXPECT_TRUE(std::holds_alternative<MenuEntry::Action>(menu.entries[0].form));
    EXPECT_TRUE(std::holds_alternative<MenuEntry::Separator>(menu.entries[2].form));
    tab.click_text(c.rename_to);
    EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{AppMessage::RenameDomain{2, c.name}}));
  }

  Tab tab(scene({custom_domain("Color", CanvasFormat::ByteColor, DomainUsage::Color)}).build());
  tab.click(tab.domain_card(1).children.at(0).children.at(0).children.at(1));
  tab.click_text("Delete");
  // The recorded deletion left the domain in place, so the same card opens its menu a second time.
  tab.click(tab.domain_card(1).children.at(0).children.at(0).children.at(1));
  tab.click_text("Rename");
  EXPECT_EQ(tab.harness.layer(1).name, "string_input_modal");
  EXPECT_EQ(ViewHarness::widget_of<StringInputView>(tab.harness.root(1)).title, "Domain Name");
  tab.harness.tap("confirm_button");
  // Both messages carry index 1, the first custom domain, and the untouched modal sends back the
  // current name "Color".
  EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{AppMessage::RemoveDomain{1}, AppMessage::RenameDomain{1, "Color"}}));
}

// ---- the tab ----

TEST(TextureSetsTab, AddButtonsSendFixedMessagesInEveryLanguage) {
  // Texts on the buttons may change with the language, so they are found by position in their
  // section instead of by label.
  for (const char* code : {"en", "ja", "zh"}) {
    SCOPED_TRACE(code);
    LocaleScope locale(code);
    Tab tab(scene().build());
    // Found again for every click: a sent message rebuilds the tree.
    tab.click(tab.harness.find("texture_sets_section")->children.at(0));
    // A second click sends the same name again; the view adds no number to keep names apart.
    tab.click(tab.harness.find("texture_sets_section")->children.at(0));
    tab.click(tab.harness.find("domains_outliner")->children.at(0));
    // "New Texture Set" stays English under each locale, and a new domain is sent without a name,
    // with its usage and format fixed.
    EXPECT_EQ(tab.sent(), (std::vector<AppMessage>{
                              AppMessage::CreateTextureSet{"New Texture Set"},
                              AppMessage::CreateTextureSet{"New Texture Set"},
                              AppMessage::AddDomain{std::nullopt, DomainUsage::Color, CanvasFormat::FloatColor}}));
  }
}

}  // namespace
}  // namespace orvel
