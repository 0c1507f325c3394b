/*
 * Builds the status bar and the inspector toolbar buttons straight from editor states and checks
 * the node trees they return, with no harness, layout or input. Each test fills an
 * EditorStateBuilder, passes its state to the view function, then looks nodes up by identity or
 * collects widgets by type. What a button does is read from its widget's prepared output, which
 * holds the messages it sends and the layers it opens. The tables keep each input beside its
 * expected result and run through one loop.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "ui/popover.h"
#include "ui/status_bar.h"

namespace orvel {
namespace {

using uitest::EditorStateBuilder;
using uitest::canvas_layer;
using uitest::find_node;
using uitest::widgets_in;

// The bar's row of items.
Node& bar_row(Node& bar) { return bar.children.at(0); }

// Collects in pre-order, so element 0 is the leftmost label of a row whose items are its direct
// children.
std::vector<std::string> label_texts(Node& root) {
  std::vector<std::string> out;
  for (Label* label : widgets_in<Label>(root)) out.push_back(*label->text);
  return out;
}

// Walks the chain from active surface to texture set to active layer and breaks it at each link. A
// missing or stale surface or set index removes the label and the colour; a surface without a set
// keeps its bare name.
TEST(StatusBar, ActiveSurfaceLabelAndLayerColour) {
  struct Case {
    const char* what;
    std::function<void(EditorStateBuilder&)> setup;
    std::optional<std::string> label;     // the first label of the bar
    std::optional<std::uint32_t> colour;  // the colour bar, when there is one
  };
  // The first component sits in the lowest byte and 0xFF in the highest, so 90, 200, 250 packs to
  // 0xFFFAC85A. The u suffix keeps the shift by 24 out of signed overflow.
  const std::uint32_t entry0 = 90 | 200 << 8 | 250 << 16 | 0xFFu << 24;
  const std::uint32_t entry1 = 255 | 175 << 8 | 60 << 16 | 0xFFu << 24;
  const Case cases[] = {
      {"no active surface", [](EditorStateBuilder& b) { b.surface("Body").active_surface(std::nullopt); },
       std::nullopt, std::nullopt},
      {"active index out of range", [](EditorStateBuilder& b) { b.surface("Body").active_surface(3); }, std::nullopt,
       std::nullopt},
      {"no texture set", [](EditorStateBuilder& b) { b.surface("Body"); }, "Body", std::nullopt},
      {"texture set out of range", [](EditorStateBuilder& b) { b.surface("Body", 2); }, std::nullopt, std::nullopt},
      {"no active layer",
       [](EditorStateBuilder& b) { b.surface("Body", 0).texture_set({canvas_layer("Base", 8, 8)}, std::nullopt); },
       "Body", entry0},
      {"unnamed layer 0",
       [](EditorStateBuilder& b) { b.surface("Body", 0).texture_set({canvas_layer("", 2048, 1024)}, 0); },
       "Body \u2014 Layer 0 @ 2048x1024", entry0},
      {"named layer 7",
       [](EditorStateBuilder& b) {
         // Eight layers make index 7 valid. The other seven are 4x4 and named "x", so reading the
         // wrong layer changes the label.
         std::vector<model::CanvasLayer> layers(8, canvas_layer("x", 4, 4));
         layers[7] = canvas_layer("Rust", 512, 256);
         b.surface("Body", 0).texture_set(std::move(layers), 7);
       },
       "Body \u2014 Layer 7 (Rust) @ 512x256", entry1},
  };
  for (const Case& c : cases) {
    EditorStateBuilder builder;
    c.setup(builder);
    Node bar = build_status_bar(builder.state());
    Node& row = bar_row(bar);
    // Null when the first item is not a separator. That is legal for a named surface without a
    // colour bar, so the pointer is tested just in the branches that need it.
    auto* first_separator = dynamic_cast<Separator*>(row.children.at(0).widget.get());
    Node* colour = find_node(bar, "active_layer_color");
    // Must stop the test on a mismatch, because the next block dereferences the node.
    ASSERT_EQ(colour != nullptr, c.colour.has_value()) << c.what;
    if (c.colour) {
      EXPECT_EQ(colour->widget.get(), first_separator) << c.what;
      EXPECT_EQ(first_separator->color, ColorRef::rgba(*c.colour)) << c.what;
    }
    if (c.label) {
      EXPECT_EQ(label_texts(row).at(0), *c.label) << c.what;
      // The label text doubles as a node identity, so the same string finds the node.
      EXPECT_NE(find_node(bar, *c.label), nullptr) << c.what;
    } else {
      // Nothing about the surface: the bar starts with the separator before the radius/flow button.
      ASSERT_NE(first_separator, nullptr) << c.what;
      EXPECT_EQ(first_separator->color, ColorRef::surface()) << c.what;
      EXPECT_EQ(row.children.at(1).id, node_id("radius_flow_button")) << c.what;
    }
  }
}

TEST(StatusBar, HistoryButtonsOnlyForNonEmptyStacks) {
  struct Case {
    std::size_t undo, redo;
  };
  for (const Case c : {Case{0, 0}, Case{0, 2}, Case{3, 0}, Case{1, 1}}) {
    EditorStateBuilder builder;
    // The count constructor repeats one label, and a count of 0 gives an empty stack.
    builder.undo_steps(std::vector<std::string>(c.undo, "Paint")).redo_steps(std::vector<std::string>(c.redo, "Fill"));
    Node bar = build_status_bar(builder.state());
    std::vector<std::string> icons;
    for (Icon* icon : widgets_in<Icon>(bar)) icons.push_back(icon->name);
    const auto has = [&](const char* name) { return std::find(icons.begin(), icons.end(), name) != icons.end(); };
    EXPECT_EQ(has("app::history_undo"), c.undo > 0);
    EXPECT_EQ(has("app::history_redo"), c.redo > 0);
    Node* undo = find_node(bar, "undo_button");
    ASSERT_EQ(undo != nullptr, c.undo > 0);
    if (undo) {
      // A cast to a reference throws std::bad_cast if the widget prepares no output, which fails
      // the test instead of reading null.
      const FrameOutput& out = dynamic_cast<PreparedOutputSource&>(*undo->widget).prepared_output();
      ASSERT_EQ(out.messages.size(), 1u);
      const auto* history = message_as<HistoryMessage>(*out.messages[0]);
      ASSERT_NE(history, nullptr);
      EXPECT_EQ(history->kind, HistoryMessage::Undo);
      // One click undoes one step even when the stack holds three, as in the case {3, 0}.
      EXPECT_EQ(history->count, 1u);
    }
  }
}

TEST(StatusBar, CameraButtonNamesThePresetsActivationAndButtonsOpenPopovers) {
  // The locale is global state and the expected summaries are English, so it is set before any bar
  // is built.
  set_current_locale("en");
  struct Case {
    settings::KeymapPreset preset;
    const char* summary;
  };
  for (const Case c : {Case{settings::KeymapPreset::Default, "Spacebar"}, Case{settings::KeymapPreset::Maya, "Alt"},
                       Case{static_cast<settings::KeymapPreset>(9), "Middle Click"}}) {
    EditorStateBuilder builder;
    builder.keymap_preset(c.preset);
    Node bar = build_status_bar(builder.state());
    Node* button = find_node(bar, "camera_controls_button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(label_texts(*button), std::vector<std::string>{std::string("View Navigation : ") + c.summary});
  }

  EditorStateBuilder builder;
  Node bar = build_status_bar(builder.state());
  // Both buttons open their popover through a layer operation, not a message, and share the width
  // and the missing backdrop.
  for (const char* id : {"radius_flow_button", "camera_controls_button"}) {
    const FrameOutput& out = dynamic_cast<PreparedOutputSource&>(*find_node(bar, id)->widget).prepared_output();
    ASSERT_EQ(out.layer_ops.size(), 1u) << id;
    const Layer& layer = *out.layer_ops[0].layer;
    EXPECT_EQ(layer.name, "popover");
    const auto* view = dynamic_cast<const PopoverContentView*>(layer.root_widget.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width, 300);
    EXPECT_EQ(view->height, 0);
    EXPECT_FALSE(layer.backdrop.has_value());
  }
}

TEST(InspectorToolbar, ButtonsToggleTheirPageAndOnlyTheOpenOneIsOutlined) {
  const Theme theme(dark_theme_record());
  EditorStateBuilder builder;
  builder.with([](EditorState& e) { e.open_inspector = 3; });
  const char* identities[] = {"Tool", "Layer", "Scene", "View", "Doc"};
  for (std::uint8_t index = 0; index < 5; ++index) {
    Node node = inspector_toolbar_button(builder.state(), index, &theme);
    EXPECT_EQ(node.id, node_id(identities[index]));
    EXPECT_EQ(node.min_override, (Size2{65 * 256, 30 * 256}));
    // Page 3 is the open one, so index 3 alone carries a paint hook. The index is cast to int
    // because a std::uint8_t would print as a character.
    EXPECT_EQ(node.paint_hooks.size(), index == 3 ? 1u : 0u) << int(index);
    const FrameOutput& out = dynamic_cast<PreparedOutputSource&>(*node.widget).prepared_output();
    ASSERT_EQ(out.messages.size(), 1u);
    // The open page's button sends the same toggle message as the others, with its own index;
    // there is no separate message for closing.
    EXPECT_EQ(message_as<AppMessage>(*out.messages[0])->get_if<AppMessage::ToggleInspector>()->inspector, index);
  }
  // Without a theme the open page still gets its (empty) decoration and nothing fails.
  EXPECT_EQ(inspector_toolbar_button(builder.state(), 3, nullptr).paint_hooks.size(), 1u);
}

}  // namespace
}  // namespace orvel
