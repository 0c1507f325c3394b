// What every viewport shader reads first: the frame block at group 0, the surface vertex
// attributes and premultiplied compositing.

struct ViewportSettings {
  background_color: vec3<f32>,
  shading_mode: u32,
  theme_background_color: vec3<f32>,
  background_mode: u32,
  light_intensity: f32,
  ambient_intensity: f32,
  specular: f32,
  roughness: f32,
  light_anchor: u32,
  environment_intensity: f32,
  wireframe_value: f32,
  wireframe_opacity: f32,
  uv_padding_opacity: f32,
  overlays: u32,
  symm_color_x: u32,
  symm_color_y: u32,
  symm_color_z: u32,
  _padding0: u32,
  _padding1: u32,
  _padding2: u32,
};

struct FrameData {
  view_proj: mat4x4<f32>,
  inv_view_proj: mat4x4<f32>,
  view: mat4x4<f32>,
  inv_view: mat4x4<f32>,
  size: vec4<f32>,
  camera_position: vec3<f32>,
  near: f32,
  far: f32,
  display_scale: f32,
  viewport: ViewportSettings,
};

struct MeshVertexInput {
  @location(0) position: vec3<f32>,
  @location(1) flags: u32,
  @location(2) normal: vec3<f32>,
  @location(3) tangent: vec4<f32>,
  @location(4) uv: vec2<f32>,
};

@group(0) @binding(0) var<uniform> frame: FrameData;

fn premul_overlay(base: vec4<f32>, over: vec4<f32>) -> vec4<f32> {
  return vec4(base.rgb * (1.0 - over.a) + over.rgb,
              clamp(base.a * (1.0 - over.a) + over.a, 0.0, 1.0));
}
