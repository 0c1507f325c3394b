/*
 * Pins down the model a new document starts with: a mask domain, one 3D panel and otherwise empty
 * lists. One test checks the values, the other two check how building the model and its panels
 * moves the shared id and panel counters. Tracked values take ids in construction order, so
 * reordering construction breaks the tests even when the values stay the same.
 */
#include "core/document/new_document.h"

#include <gtest/gtest.h>

#include "core/model/picked_color.h"

namespace orvel::model {
namespace {

TEST(NewDocument, HoldsTheMaskDomainOnePanelAndNothingElse) {
  const Model m = new_document_model();
  const Domain& mask = m.domains.mask;
  EXPECT_EQ(mask.name, "Mask");
  EXPECT_EQ(mask.format, CanvasFormat::ByteChannel);
  EXPECT_EQ(mask.usage, DomainUsage::LayerMask);
  EXPECT_FALSE(mask.edit_enabled);
  EXPECT_TRUE(mask.stochastic_dithering);
  EXPECT_EQ(mask.paint_color.borrow()->primary.value, build_picked_color_from_rgba({1, 1, 1, 1}));
  // White has no saturation, so hue and saturation are 0 and value is 1. The secondary colour is
  // opaque black, where value is 0 as well.
  EXPECT_EQ(mask.paint_color.borrow()->primary.value.hsv, (Vec3f{0, 0, 1}));
  EXPECT_EQ(mask.paint_color.borrow()->secondary.value.rgba, (Color{0, 0, 0, 1}));
  EXPECT_EQ(mask.paint_color.borrow()->secondary.value.hsv, (Vec3f{0, 0, 0}));
  EXPECT_TRUE(m.domains.custom.empty());
  EXPECT_FALSE(m.domains.display_color_override);
  EXPECT_TRUE(m.texture_sets.empty());
  EXPECT_TRUE(m.surfaces.surfaces.empty());
  EXPECT_FALSE(m.surfaces.active_surface_idx);
  EXPECT_TRUE(m.references.images.empty());
  EXPECT_TRUE(m.export_profile.textures.empty());
  EXPECT_EQ(m.layout.distribution, PanelDistribution::Single);
  EXPECT_EQ(m.layout.split_direction, PanelSplitDirection::Horizontal);
  EXPECT_EQ(m.layout.split_ratio.value, 0.5f);
  ASSERT_EQ(m.layout.panels.size(), 1u);

  // Values of a new panel, the id hash aside.
  Panel expected;
  expected.id_hash = m.layout.panels[0].id_hash;
  // The tracked settings of the two panels carry different ids, so this passes only if panel
  // equality goes by their values.
  EXPECT_EQ(m.layout.panels[0], expected);
  const Panel& p = m.layout.panels[0];
  EXPECT_EQ(p.content, ViewportSceneContent::Scene3d);
  EXPECT_EQ(p.camera_3d.camera.position, (Vec3f{0, 0, 5}));
  EXPECT_EQ(p.camera_3d.camera.projection.parameter(), 0.5585054f);
  EXPECT_EQ(p.settings_3d.shaded_roughness.value, 0.6f);
  EXPECT_EQ(p.settings_2d.uv_wire_opacity.value, 0.4f);

  const MeshSurface empty = new_empty_mesh_surface();
  EXPECT_TRUE(empty.name.empty());
  EXPECT_TRUE(empty.source_mesh.positions.empty());
  EXPECT_EQ(empty.symmetry.axis, (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(empty.symmetry.local_space, kIdentity4);
  EXPECT_EQ(empty.symmetry.uv_local_space, kIdentity3);
}

TEST(NewDocument, TakesIdsColoursFirstThenPanelThenRatio) {
  const UniqueId before = UniqueId::next();
  const Model m = new_document_model();
  const PaintColor& colors = *m.domains.mask.paint_color.borrow();
  // Offsets are relative to a probe that drew an id itself. Colours take +1 and +2, the panel's
  // twenty settings +3 to +22, the split ratio +23.
  EXPECT_EQ(colors.primary.id.value, before.value + 1);
  EXPECT_EQ(colors.secondary.id.value, before.value + 2);
  const Panel& p = m.layout.panels[0];
  EXPECT_EQ(p.settings_3d.shading_mode.id.value, before.value + 3);
  EXPECT_EQ(p.settings_reference_board.background_color.id.value, before.value + 22);
  EXPECT_EQ(m.layout.split_ratio.id.value, before.value + 23);
  // The next free id being +24 shows that nothing else drew one along the way.
  EXPECT_EQ(UniqueId::next().value, before.value + 24);
}

TEST(NewDocument, PanelsCountUpByOne) {
  const Panel a = new_default_panel();
  const Panel b = new_default_panel();
  // Holds only while no other panel is created between the two.
  EXPECT_EQ(b.id_hash, a.id_hash + 1);
  EXPECT_NE(a.settings_3d.shading_mode.id, b.settings_3d.shading_mode.id);
}

}  // namespace
}  // namespace orvel::model
