// Declarations the draw-list shaders share: the panel's custom-draw block at group 0 and the
// mapping of a full-window clip position into the panel's rectangle.

struct ViewportDefinition {
  window_size: vec2<f32>,
  inverse_window_size: vec2<f32>,
  viewport_size: vec2<f32>,
  inverse_viewport_size: vec2<f32>,
  viewport_origin: vec2<f32>,
  _padding: vec2<f32>,
};

struct CustomDrawUniforms {
  viewport: ViewportDefinition,
  opacity_modulate: f32,
};

@group(0) @binding(0) var<uniform> custom: CustomDrawUniforms;

fn apply_viewport(clip: vec4<f32>) -> vec4<f32> {
  let vp = custom.viewport;
  let ndc = vec2(clip.x, -clip.y) / clip.w;
  let p = (ndc * 0.5 + 0.5) * vp.viewport_size + vp.viewport_origin;
  let q = (p * vp.inverse_window_size - 0.5) * 2.0;
  return vec4(q.x * clip.w, -q.y * clip.w, clip.z, clip.w);
}

fn outside_viewport(frag: vec2<f32>) -> bool {
  let vp = custom.viewport;
  return frag.x < vp.viewport_origin.x || frag.x > vp.viewport_origin.x + vp.viewport_size.x ||
         frag.y < vp.viewport_origin.y || frag.y > vp.viewport_origin.y + vp.viewport_size.y;
}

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
