// Declarations the draw-list shaders share after the panel declarations: the panel's
// custom-draw block at group 0 and the draw parameters.

@group(0) @binding(0) var<uniform> custom: CustomDrawUniforms;

struct ParamsData {
  xform_projection: mat4x4<f32>,
  color: u32,
  base_vertex: u32,
  vertex_count: u32,
  draw_mode: u32,
  width: u32,
  outline_width: u32,
  depth_test_bias: f32,
  _padding: u32,
  pixel_snap_enabled: u32,
  _pad1: u32,
  _pad2: u32,
  _pad3: u32,
};
