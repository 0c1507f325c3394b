// Declarations every user-interface shader shares: the viewport uniform, the shape and
// clip-rectangle storage buffers and the unpacking of packed shape words.

struct ViewportDefinition {
  window_size: vec2<f32>,
  inverse_window_size: vec2<f32>,
  viewport_size: vec2<f32>,
  inverse_viewport_size: vec2<f32>,
  viewport_origin: vec2<f32>,
  _padding: vec2<f32>,
};

struct Shape {
  geom: vec2<u32>,
  color_primary: u32,
  color_secondary: u32,
  style_geom: u32,
  style_geom_extra_and_type: u32,
  glyph_uv: u32,
  clip_bitmask: u32,
  opacity_modulate_and_padding: u32,
  clip_bank: u32,
};

struct ClipRect {
  geom: vec2<u32>,
  fade_distance: vec2<u32>,
};

@group(0) @binding(0) var<uniform> viewport: ViewportDefinition;
@group(1) @binding(0) var<storage, read> shapes: array<Shape>;
@group(1) @binding(1) var<storage, read> clip_rects: array<ClipRect>;

fn low_i16(w: u32) -> f32 { return f32(bitcast<i32>(w << 16u) >> 16u); }
fn high_i16(w: u32) -> f32 { return f32(bitcast<i32>(w) >> 16u); }
fn low_u16(w: u32) -> f32 { return f32(w & 0xffffu); }
fn high_u16(w: u32) -> f32 { return f32(w >> 16u); }
fn byte_of(w: u32, i: u32) -> f32 { return f32((w >> (8u * i)) & 0xffu); }
fn color_of(c: u32) -> vec4<f32> { return unpack4x8unorm(c); }
