/*
 * Checks the symmetry page of the tool inspector and the smaller builders it shares with other
 * views. The first test derives the visible blocks from a surface's axis flags and compares the
 * messages sent by similar buttons; the second follows the UV rotation from stored matrix to
 * field, keypad and commit message. States are built, then edited directly, since the builder has
 * no setter for symmetry. Messages are compared by value and never applied, so each check sees the
 * state the test set up.
 */
#include "ui/tool_inspector_sections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/tool/tool_options.h"
#include "editor_fixture.h"
#include "inspector_rows.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "support/state_harness.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/curve_editor.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/keypad.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/texture_view.h"
#include "toolkit/toggle.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/scene_inspector.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using testkit::ViewHarness;
using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::label_texts;
using uitest::row_labels;
using uitest::sent_by;
using uitest::StateHarness;
using uitest::StateView;
using uitest::widgets_in;

// The origin block appears when at least one of the three axes is set, and the UV block when at
// least one of the two UV axes is. The toggle rows stay in each case, so a symmetry can be
// switched on from nothing.
TEST(SymmetryPage, BlocksFollowTheAxisFlags) {
  const struct {
    std::array<bool, 3> axis;
    std::array<bool, 2> uv;
    bool origin_block, uv_block;
  } cases[] = {{{false, false, false}, {false, false}, false, false},
               {{false, true, false}, {false, false}, true, false},
               {{false, false, false}, {false, true}, false, true},
               {{true, false, true}, {true, true}, true, true}};
  const Theme theme(dark_theme_record());
  for (const auto& c : cases) {
    EditorState state = EditorStateBuilder().surface("a").build();
    state.model.surfaces.surfaces[0].symmetry.axis = c.axis;
    state.model.surfaces.surfaces[0].symmetry.uv_axis = c.uv;
    Node page = build_symmetry_page(state, theme);
    EXPECT_EQ(page.id, node_id("symmetry_settings_inspector"));
    EXPECT_EQ(find_node(*find_node(page, "symm_row"), "X") != nullptr, true);
    // The row is the scene inspector's own: the same nodes, marked by the same axis colours.
    EXPECT_EQ(ViewHarness::dump(*find_node(page, "symm_row")), ViewHarness::dump(surface_symmetry_toggles(state, 0)));
    for (std::uint8_t axis = 0; axis < 3; ++axis) {
      // Indexing the literal picks one letter, so axis 1 looks up the identity "Y".
      const Node* toggle = find_node(*find_node(page, "symm_row"), std::string(1, "XYZ"[axis]));
      ASSERT_NE(toggle, nullptr);
      // The emptiness test has to come first, as back() on an empty vector is undefined. Only the
      // last hook is inspected.
      const bool marked = !toggle->paint_hooks.empty() &&
                          dynamic_cast<const AxisHighlightHook*>(toggle->paint_hooks.back().get()) != nullptr;
      EXPECT_EQ(marked, c.axis[axis]) << int{axis};
    }
    EXPECT_EQ(find_node(page, "uv_symm_row")->children.size(), 2u);
    EXPECT_EQ(find_node(page, "inspector.tool.symmetry.center_on_mesh") != nullptr, c.origin_block);
    EXPECT_EQ(find_node(page, "inspector.tool.symmetry.clear_uv_rotation") != nullptr, c.uv_block);
    // The UV rotation is the page's one float field, so counting fields shows whether its block
    // was built.
    EXPECT_EQ(widgets_in<FloatDragProperty>(page).size(), c.uv_block ? 1u : 0u);
    // The toggles flip their axis.
    const AppMessage* flip = sent_by(page, "Y");
    ASSERT_NE(flip, nullptr);
    // The message carries the new value rather than a request to flip: with Y set, as in the
    // second case, it sends 0, otherwise 1.
    EXPECT_EQ(*flip, AppMessage(AppMessage::SetSurfaceSymmetry{0, 1, static_cast<std::uint8_t>(!c.axis[1])}));
  }

  // The two origin blocks share a label but not a message.
  Node origin = build_symmetry_origin_section(3);
  // Surface 3 is passed in without any state, so a section that used a fixed index 0 would fail
  // the comparisons below.
  Node uv = build_uv_symmetry_section(3, std::nullopt);
  EXPECT_EQ(*sent_by(origin, "inspector.tool.symmetry.center_on_scene"), AppMessage(AppMessage::ClearSymmetryTranslation{3}));
  EXPECT_EQ(*sent_by(origin, "inspector.tool.symmetry.origin_to_selection"),
            AppMessage(AppMessage::TranslateSymmetryToSelection{3}));
  EXPECT_EQ(*sent_by(uv, "inspector.tool.symmetry.origin_to_selection"),
            AppMessage(AppMessage::TranslateUvSymmetryToSelection{3}));

  // With no surface at all the page is a single notice, whereas a stale active index keeps both
  // rows but leaves them empty.
  EditorState none = EditorStateBuilder().build();
  Node notice = build_symmetry_page(none, theme);
  EXPECT_EQ(label_texts(notice), std::vector<std::string>{ui_text("inspector.tool.symmetry.no_surface")});
  EditorState stale = EditorStateBuilder().surface("a").active_surface(4).build();
  Node empty = build_symmetry_page(stale, theme);
  EXPECT_TRUE(find_node(empty, "symm_row")->children.empty());
  EXPECT_TRUE(find_node(empty, "uv_symm_row")->children.empty());
  EXPECT_EQ(find_node(empty, "inspector.tool.symmetry.center_on_mesh"), nullptr);
}

// Follows one angle from the stored matrix to the commit message. Nothing is sent at the start of
// an edit or during it.
TEST(SymmetryPage, TheUvRotationShowsDegreesAndCommitsTheKeypadsClampedAngleOnly) {
  EditorState state = EditorStateBuilder().surface("a").build();
  state.model.surfaces.surfaces[0].symmetry.uv_axis = {true, false};
  // A quarter turn as a 3 x 3 matrix, with cosine 0 and sine 1, so the field has to read 90
  // degrees. The tolerance below covers float rounding in the conversion.
  state.model.surfaces.surfaces[0].symmetry.uv_local_space = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  Node row = uv_rotation_row(state, 0);
  const auto fields = widgets_in<FloatDragProperty>(row);
  ASSERT_EQ(fields.size(), 1u);
  const FloatDragProperty& field = *fields[0];
  EXPECT_NEAR(field.property.value, 90.0f, 1e-4f);
  EXPECT_FALSE(field.binding.on_begin);
  EXPECT_FALSE(field.binding.on_change);
  Node again = uv_rotation_row(state, 0);  // bound to no setting: every build takes a fresh id
  EXPECT_NE(widgets_in<FloatDragProperty>(again).at(0)->property.id, field.property.id);

  const FrameOutput open = open_keypad(field.binding, field.property, true);
  ASSERT_EQ(open.layer_ops.size(), 1u);
  auto& keypad = dynamic_cast<NumericKeypad<float>&>(*open.layer_ops[0].layer->root_widget);
  // Sets the text directly instead of sending keys. 200 lies above the upper bound, so the value
  // to commit is 180.
  keypad.text = "200";
  // The callback takes a whole property, so the keypad's value is put into a copy and the field
  // itself stays at 90.
  Property<float> committed = field.property;
  committed.value = keypad.value_to_commit();
  EXPECT_EQ(committed.value, 180.0f);
  const std::unique_ptr<Message> sent = (*field.binding.on_commit)(committed);
  EXPECT_EQ(*message_as<AppMessage>(*sent), AppMessage(AppMessage::SetSymmetryRotation{0, 180.0f}));

  // The UV toggles flip their axis and only a set axis is highlighted.
  std::optional<Node> u = uv_axis_toggle(state, 0, 0);
  std::optional<Node> v = uv_axis_toggle(state, 0, 1);
  // Both optionals are dereferenced below, so the test has to stop here if either is empty.
  ASSERT_TRUE(u && v);
  EXPECT_FALSE(u->paint_hooks.empty());
  EXPECT_TRUE(v->paint_hooks.empty());
  // U is set and sends 0, V is clear and sends 1. The toggles are found as "X" and "Y" although
  // they act on UV axes.
  EXPECT_EQ(*sent_by(*u, "X"), AppMessage(AppMessage::SetSurfaceUvSymmetry{0, 0, 0}));
  EXPECT_EQ(*sent_by(*v, "Y"), AppMessage(AppMessage::SetSurfaceUvSymmetry{0, 1, 1}));
  // Surface 1 does not exist in this state, so no toggle is built.
  EXPECT_FALSE(uv_axis_toggle(state, 1, 0));
}

}  // namespace
}  // namespace orvel
