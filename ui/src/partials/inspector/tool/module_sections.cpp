/*
 * Builds the falloff, dynamics, sampler, stabilizer and tip sections of a brush's settings. Each
 * builder reads the current values, pushes one labelled row per setting into a column and hands
 * that column to a shared helper that adds the translated title. Nothing is written back here: the
 * controls are bound to the settings and report edits themselves. Rows that depend on another
 * setting are chosen from its value at build time, so a changed mode or switch shows its rows once
 * the section is built again.
 */
#include <optional>

#include "setting_rows.h"
#include "toolkit/containers.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

// Both parts are optional: a section without a switch passes no header, and a switched-off one
// passes no rows, which is why the fill is set just when rows exist.
Node section(std::string_view title_key, std::optional<Node> header, std::optional<Node> rows) {
  // The rows span the section, so each label keeps its half of the column beside its control.
  if (rows) rows->fill[0] = 1;
  return labeled_section(ui_text(title_key), std::move(header), std::move(rows));
}

// Shared by the radius and flow choices of the tip. An initializer list merely refers to its
// array, and at namespace scope that array lives as long as the program, so passing the list by
// value into setting_enum stays valid.
const std::initializer_list<SettingOption<TipValueMode>> kTipModes = {
    {"inspector.tool.modules.tip.global", TipValueMode::Global},
    {"inspector.tool.modules.tip.custom", TipValueMode::Custom}};

}  // namespace

Node build_falloff_section(const EditorState& state, const BrushFalloff& falloff, const AssetSlots& slots) {
  Node rows = Node::container(1);
  rows.push_child(setting_row("inspector.tool.modules.falloff.roundness", setting_slider(falloff.roundness, 1.0f, 0.0f, 1.0f)));
  rows.push_child(setting_row("inspector.tool.modules.falloff.hardness", setting_slider(falloff.hardness, 0.8f, 0.0f, 1.0f)));
  rows.push_child(setting_row("inspector.tool.modules.falloff.effect",
                              setting_enum(falloff.effect, FalloffEffect::Gradient,
                                           {{"inspector.tool.modules.falloff.gradient", FalloffEffect::Gradient},
                                            {"inspector.tool.modules.falloff.dithered", FalloffEffect::Dithered}})));
  // The value given after the setting is its default and need not be the first option: Smooth is
  // the default here although Constant heads the list.
  rows.push_child(setting_row("inspector.tool.modules.falloff.shape",
                              setting_enum(falloff.shape, FalloffShape::Smooth,
                                           {{"inspector.tool.modules.falloff.constant", FalloffShape::Constant},
                                            {"inspector.tool.modules.falloff.smooth", FalloffShape::Smooth},
                                            {"inspector.tool.modules.falloff.square_root", FalloffShape::SquareRoot},
                                            {"inspector.tool.modules.falloff.sphere", FalloffShape::Sphere},
                                            {"inspector.tool.modules.falloff.power", FalloffShape::Power},
                                            {"inspector.tool.modules.falloff.sharp_power", FalloffShape::SharpPower}})));
  rows.push_child(build_asset_slot_row(state, slots, AssetSlotKind::BrushAlpha));
  return section("inspector.tool.modules.falloff.section", std::nullopt, std::move(rows));
}

Node build_dynamics_section(const BrushInputDynamics& dynamics) {
  // A default-constructed instance supplies the default curves, so they follow the struct's own
  // initial values and are not repeated here as literals.
  const BrushInputDynamics reference;
  Node rows = Node::container(1);
  rows.push_child(setting_row("inspector.tool.modules.dynamics.radius", setting_curve(dynamics.radius, reference.radius.value)));
  rows.push_child(setting_row("inspector.tool.modules.dynamics.flow", setting_curve(dynamics.flow, reference.flow.value)));
  return section("inspector.tool.modules.dynamics.section", std::nullopt, std::move(rows));
}

Node build_sampler_module_section(const BrushStrokeSampler& sampler) {
  Node rows = Node::container(1);
  rows.push_child(setting_row("inspector.tool.modules.sampler_module.spacing",
                              setting_float_field(sampler.spacing_factor, 0.2f, 0.1f, 4.0f)));
  rows.push_child(setting_row("inspector.tool.modules.sampler_module.max_samples",
                              setting_int_field(sampler.max_samples_per_event, 20u, 1u, 100u)));
  return section("inspector.tool.modules.sampler_module.section", std::nullopt, std::move(rows));
}

Node build_stabilizer_section(const PointerStabilizer& stabilizer) {
  // Stays empty while the stabilizer is off, so the section then has its switch and no rows. The
  // switch itself must be built in both states, or there would be no way here to turn the
  // stabilizer on again.
  std::optional<Node> rows;
  if (stabilizer.enabled.value) {
    rows = Node::container(1);
    rows->push_child(setting_row("inspector.tool.modules.stabilizer.smoothness",
                                 setting_int_field(stabilizer.average_samples, 0u, 0u, 20u)));
    rows->push_child(setting_row("inspector.tool.modules.stabilizer.rope_length",
                                 setting_float_field(stabilizer.rope_length, 0.0f, 0.0f, 100.0f)));
  }
  return section("inspector.tool.modules.stabilizer.section", setting_switch(stabilizer.enabled, false), std::move(rows));
}

Node build_tip_section(const BrushTip& tip) {
  Node rows = Node::container(1);
  rows.push_child(setting_row("inspector.tool.modules.tip.radius", setting_enum(tip.radius_mode, TipValueMode::Global, kTipModes)));
  // The custom value is offered just when the mode is not Global. With a custom radius and a
  // global flow the section has three rows: radius mode, custom radius and flow mode. The two
  // modes are tested separately, so either can be custom alone.
  if (tip.radius_mode.value != TipValueMode::Global)
    rows.push_child(setting_row("inspector.tool.modules.tip.custom_radius",
                                setting_float_field(tip.custom_radius, 0.1f, 0.001f, 10.0f)));
  rows.push_child(setting_row("inspector.tool.modules.tip.flow", setting_enum(tip.flow_mode, TipValueMode::Global, kTipModes)));
  if (tip.flow_mode.value != TipValueMode::Global)
    rows.push_child(setting_row("inspector.tool.modules.tip.custom_flow", setting_slider(tip.custom_flow, 1.0f, 0.0f, 1.0f)));
  return section("inspector.tool.modules.tip.section", std::nullopt, std::move(rows));
}

}  // namespace orvel
