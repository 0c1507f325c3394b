/*
 * Checks the list of reasons why painting would not work in the current document, together with
 * the action offered for them. The tests start from a state that gives no warnings, change
 * something in it, and compare the titles of the rows or the messages inside their actions. Those
 * messages address sets, layers and domains by index, so the expected numbers depend on how the
 * starting state is laid out. The last test also covers turning a list of reference files into
 * messages.
 */
#include "ui/paint_readiness_warnings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/layer_content_actions.h"
#include "editor_fixture.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using model::DomainStorage;

// Sets just the name, usage and editable flag, leaving the other fields at their defaults.
model::Domain custom_domain(const char* name, model::DomainUsage usage, bool editable) {
  model::Domain d;
  d.name = name;
  d.usage = usage;
  d.edit_enabled = editable;
  return d;
}

// A document where painting works: one editable colour domain stored as a canvas in the
// visible active layer of a padded 1024 px texture set on a one-triangle active surface.
EditorState ready_state() {
  // The warnings depend on this state having nothing to report, so a new condition in the builder
  // may need a matching valid value here.
  EditorState state = uitest::make_editor_state();
  model::Model& m = state.model;
  m.domains.mask.name = "Mask";
  m.domains.custom.push_back(custom_domain("Color", model::DomainUsage::Color, true));
  model::TextureSet set;
  set.reference_resolution = {1024, 1024};
  set.padding = 2;
  model::CanvasLayer layer;
  // Storages are indexed by domain with the mask at 0 and the custom domains after it. Here the
  // mask is disabled and Color, at index 1, is a canvas.
  layer.domain_storages = {DomainStorage::disabled(), DomainStorage::canvas(model::CanvasStorage{})};
  set.layers.push_back(std::move(layer));
  set.active_layer_idx = 0;
  m.texture_sets.push_back(std::move(set));
  model::MeshSurface surface;
  // Three indices make one triangle, the least that counts as geometry. The no geometry case below
  // leaves two.
  surface.source_mesh.indices = {0, 1, 2};
  // The surface points at the texture set by index, so clearing the sets must also reset this
  // link, as one case below does.
  surface.texture_set_idx = 0;
  m.surfaces.surfaces.push_back(std::move(surface));
  m.surfaces.active_surface_idx = 0;
  return state;
}

// Indexes the first layer of the first set directly and ignores active_layer_idx. It must not be
// called once the sets or layers have been cleared.
model::CanvasLayer& active_layer(EditorState& s) { return s.model.texture_sets[0].layers[0]; }

// Copies the titles in the order the builder returns them, so the result outlives the warning
// items.
std::vector<std::string> titles(const EditorState& state) {
  std::vector<std::string> out;
  for (const WarningItem& item : build_paint_readiness_warnings(state)) out.push_back(*item.title);
  return out;
}

// Returns the first message of the first action as a reference into the item, so the item must
// outlive its use. An item without actions makes at() throw.
const AppMessage& action_message(const WarningItem& item) {
  return *message_as<AppMessage>(*item.actions.at(0).output.messages.at(0));
}

// Each case breaks a fresh ready state in one way and expects exactly one row, or none at all.
// Comparing the whole list also catches a condition that triggers a second warning.
TEST(PaintReadinessWarnings, EachConditionGivesItsOwnRow) {
  // Proves the starting point is free of warnings, without which the single row cases below would
  // mean little.
  EXPECT_TRUE(titles(ready_state()).empty());
  struct Case {
    // Printed when a case fails, since the loop otherwise gives no hint which one it was.
    const char* name;
    std::function<void(EditorState&)> change;
    // An empty title means that the change must not produce a row.
    std::string title;
  };
  const std::string mask_disabled = fill_placeholders(ui_text("warning.domain.disabled_in_layer"), {{"name", "Mask"}});
  const std::string color_constant = fill_placeholders(ui_text("warning.domain.constant_in_layer"), {{"name", "Color"}});
  const std::string previewing = fill_placeholders(ui_text("warning.domain.previewing"), {{"name", "Color"}});
  // Some entries mark the edges of a rule. A NaN opacity gives no row although 0 does, and without
  // padding a 512 x 512 set is accepted while 512 x 1024 is reported.
  const Case cases[] = {
      {"no layers", [](EditorState& s) { s.model.texture_sets[0].layers.clear(); }, ui_text("warning.layer.no_layers")},
      {"hidden layer", [](EditorState& s) { active_layer(s).visible = false; }, ui_text("warning.layer.hidden")},
      {"zero opacity", [](EditorState& s) { active_layer(s).blend_factor = 0.0f; }, ui_text("warning.layer.zero_opacity")},
      {"nan opacity", [](EditorState& s) { active_layer(s).blend_factor = std::numeric_limits<float>::quiet_NaN(); }, ""},
      {"no custom domains",
       [](EditorState& s) {
         // Removing Color leaves the mask as the sole domain. It is made editable and given a
         // canvas at index 0, so the missing custom domains are all that is left to report.
         s.model.domains.custom.clear();
         s.model.domains.mask.edit_enabled = true;
         active_layer(s).domain_storages = {DomainStorage::canvas(model::CanvasStorage{})};
       },
       ui_text("warning.domain.no_domains")},
      {"nothing editable", [](EditorState& s) { s.model.domains.custom[0].edit_enabled = false; }, ui_text("warning.domain.no_edit")},
      {"editable but disabled in the layer",
       [](EditorState& s) {
         // Both domains are now editable and neither has a canvas. One row is expected and it
         // names the mask, which comes first in domain order.
         s.model.domains.mask.edit_enabled = true;
         s.model.domains.custom[0].edit_enabled = true;
         active_layer(s).domain_storages[1] = DomainStorage::disabled();
       },
       mask_disabled},
      {"constant in the layer", [](EditorState& s) { active_layer(s).domain_storages[1] = DomainStorage::constant({}); }, color_constant},
      {"preview override", [](EditorState& s) { s.model.domains.display_color_override = 1; }, previewing},
      {"zero resolution", [](EditorState& s) { s.model.texture_sets[0].reference_resolution = {0, 1024}; }, ui_text("warning.texture_set.zero_resolution")},
      {"512 x 512 unpadded", [](EditorState& s) { s.model.texture_sets[0].reference_resolution = {512, 512}, s.model.texture_sets[0].padding = 0; }, ""},
      {"512 x 1024 unpadded", [](EditorState& s) { s.model.texture_sets[0].reference_resolution = {512, 1024}, s.model.texture_sets[0].padding = 0; }, ui_text("warning.texture_set.no_padding")},
      {"muted surface", [](EditorState& s) { s.model.surfaces.surfaces[0].visibility_mute = true; }, ui_text("warning.surface.hidden")},
      {"another surface solo",
       [](EditorState& s) {
         // The active surface keeps its own flags and is hidden purely because another one is
         // solo. The new surface has no geometry or texture set, yet adds no row, as it is not the
         // active one.
         model::MeshSurface other;
         other.visibility_solo = true;
         s.model.surfaces.surfaces.push_back(std::move(other));
       },
       ui_text("warning.surface.hidden")},
      {"no geometry", [](EditorState& s) { s.model.surfaces.surfaces[0].source_mesh.indices = {0, 1}; }, ui_text("warning.surface.no_geometry")},
      {"no texture set on the surface", [](EditorState& s) { s.model.surfaces.surfaces[0].texture_set_idx.reset(); }, ui_text("warning.surface.no_texture_set")},
      {"no texture sets at all",
       [](EditorState& s) {
         // With the sets gone and the link reset, the row about missing sets must replace the one
         // about a surface without a set.
         s.model.texture_sets.clear();
         s.model.surfaces.surfaces[0].texture_set_idx.reset();
       },
       ui_text("warning.texture_set.no_sets")},
      {"two empty reference boards",
       [](EditorState& s) {
         // Two panels with the same problem must still give a single row.
         s.model.layout.panels.resize(2);
         for (model::Panel& p : s.model.layout.panels) p.content = model::ViewportSceneContent::ReferenceBoard;
       },
       ui_text("warning.layout.no_references")},
  };
  for (const Case& c : cases) {
    // Rebuilt for every case, because the changes are destructive and would otherwise add up.
    EditorState state = ready_state();
    c.change(state);
    const std::vector<std::string> expected = c.title.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.title};
    EXPECT_EQ(titles(state), expected) << c.name;
  }
}

// Checks that actions address the right set, layer and domain, and that the kind of canvas offered
// depends on what the domain held before.
TEST(PaintReadinessWarnings, ActionsCarryTheirTargets) {
  EditorState state = ready_state();
  // Two problems are set up at once, the opacity and an unpadded 512 x 1024 set, which also fixes
  // the order of their rows.
  active_layer(state).blend_factor = 0.0f;
  state.model.texture_sets[0].reference_resolution = {512, 1024};
  state.model.texture_sets[0].padding = 0;
  std::vector<WarningItem> items = build_paint_readiness_warnings(state);
  ASSERT_EQ(items.size(), 2u);
  // Set 0, layer 0, back to full opacity.
  EXPECT_EQ(action_message(items[0]), AppMessage(AppMessage::SetLayerOpacity{0, 0, 1.0f}));
  // Set 0 gets a padding of 2, the same value the ready state uses.
  EXPECT_EQ(action_message(items[1]), AppMessage(AppMessage::SetTextureSetPadding{0, 2}));

  // Switching a constant to canvas to paint keeps its colour; a disabled domain gets a blank one.
  EditorState constant = ready_state();
  active_layer(constant).domain_storages[1] = DomainStorage::constant({0.1f, 0.2f, 0.3f, 1.0f});
  items = build_paint_readiness_warnings(constant);
  ASSERT_EQ(items.size(), 1u);
  // Set 0, layer 0, domain 1. The colour itself is not in the message; the filled canvas kind is
  // what asks for it to be kept.
  EXPECT_EQ(action_message(items[0]),
            AppMessage(AppMessage::SetLayerDomainStorage{0, 0, 1, kFilledCanvasStorage}));
  // Reuses the same state, so the storage is the one difference between the two expected messages.
  active_layer(constant).domain_storages[1] = DomainStorage::disabled();
  items = build_paint_readiness_warnings(constant);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(action_message(items[0]), AppMessage(AppMessage::SetLayerDomainStorage{0, 0, 1, DomainStorageKind::Canvas}));
}

// With no editable domain, the offered action should point at the domain the layer stores as a
// canvas instead of just the first one.
TEST(PaintReadinessWarnings, ActivationNamesTheLayersCanvasDomain) {
  EditorState state = ready_state();
  model::DomainContainer& d = state.model.domains;
  d.custom = {custom_domain("Rough", model::DomainUsage::Roughness, false),
              custom_domain("Albedo", model::DomainUsage::Albedo, false),
              custom_domain("Metal", model::DomainUsage::Metalness, false)};
  // Four storages for the mask and three custom domains. The canvas at index 2 therefore belongs
  // to custom[1], Albedo.
  active_layer(state).domain_storages = {DomainStorage::disabled(), DomainStorage::disabled(),
                                         DomainStorage::canvas(model::CanvasStorage{}), DomainStorage::disabled()};
  std::vector<WarningItem> items = build_paint_readiness_warnings(state);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(*items[0].actions[0].label, fill_placeholders(ui_text("warning.domain.activate_named"), {{"name", "Albedo"}}));
  // The message uses the domain index with the mask counted, hence 2 and not 1.
  EXPECT_EQ(action_message(items[0]), AppMessage(AppMessage::SetDomainEditEnabled{2, true}));

  // A canvas past the domains still names its index, with the generic label.
  active_layer(state).domain_storages = {DomainStorage::disabled(), DomainStorage::disabled(), DomainStorage::disabled(),
                                         DomainStorage::disabled(), DomainStorage::canvas(model::CanvasStorage{})};
  items = build_paint_readiness_warnings(state);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(*items[0].actions[0].label, ui_text("warning.domain.activate_domain"));
  // Five storages face four domains, so index 4 has no domain to take a name from but is still
  // passed on.
  EXPECT_EQ(action_message(items[0]), AppMessage(AppMessage::SetDomainEditEnabled{4, true}));
}

// Covers a preview override that matches no domain, and the import of reference files.
TEST(PaintReadinessWarnings, UnknownOverrideAndReferenceImport) {
  EditorState state = ready_state();
  // The ready state has two domains, indices 0 and 1, so 7 matches none and the texts fall back to
  // "Unknown".
  state.model.domains.display_color_override = 7;
  std::vector<WarningItem> items = build_paint_readiness_warnings(state);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(*items[0].title, fill_placeholders(ui_text("warning.domain.previewing"), {{"name", "Unknown"}}));
  EXPECT_EQ(*items[0].info, fill_placeholders(ui_text("warning.domain.previewing_info"), {{"name", "Unknown"}}));

  // Two paths give two messages, and an empty list of paths gives none.
  MessageList imported = import_reference_files_to_messages({"/tmp/a.png", "/tmp/b.png"});
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_TRUE(import_reference_files_to_messages({}).empty());
}

}  // namespace
}  // namespace orvel
