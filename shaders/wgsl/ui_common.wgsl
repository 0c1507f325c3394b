// Declarations every user-interface shader shares: the viewport uniform, the shape and
// clip-rectangle storage buffers, the unpacking of packed shape words, placement in clip space
// and clip-rectangle coverage.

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

struct VertexOutput {
  @builtin(position) position: vec4<f32>,
  @location(0) @interpolate(flat, either) instance: u32,
};

fn to_clip(pixel: vec2<f32>) -> vec4<f32> {
  let p = pixel + viewport.viewport_origin;
  return vec4<f32>(2.0 * p.x * viewport.inverse_window_size.x - 1.0,
                   -(2.0 * p.y * viewport.inverse_window_size.y - 1.0), 0.0, 1.0);
}

// Corner of a box shape's quad for one of its six vertices, grown by the shadow's blur and
// offset so the shadow is covered.
fn padded_box_corner(s: Shape, vertex: u32) -> vec2<f32> {
  let x = low_i16(s.geom.x);
  let y = high_i16(s.geom.x);
  let w = low_u16(s.geom.y);
  let h = high_u16(s.geom.y);
  let offset = byte_of(s.style_geom, 3u);
  let pad = byte_of(s.style_geom, 2u) + max(offset, 0.0);
  switch vertex {
    case 0u, 3u: { return vec2<f32>(x - pad, y - pad); }
    case 1u: { return vec2<f32>(x + w + pad, y - pad); }
    case 2u, 4u: { return vec2<f32>(x + w + pad, y + h + pad + offset); }
    default: { return vec2<f32>(x - pad, y + h + pad + offset); }
  }
}

fn clip_coverage(s: Shape, p: vec2<f32>) -> f32 {
  var result = 1.0;
  var bits = s.clip_bitmask;
  var i = 0u;
  loop {
    if (bits == 0u || result <= 0.0) { break; }
    if ((bits & 1u) == 1u) {
      let r = clip_rects[s.clip_bank * 32u + i];
      let x0 = low_i16(r.geom.x);
      let y0 = high_i16(r.geom.x);
      let x1 = x0 + low_u16(r.geom.y);
      let y1 = y0 + high_u16(r.geom.y);
      let fade_right = low_u16(r.fade_distance.x);
      let fade_left = high_u16(r.fade_distance.x);
      let fade_bottom = low_u16(r.fade_distance.y);
      let fade_top = high_u16(r.fade_distance.y);
      result = result * edge(p.x - x0, fade_left);
      if (result > 0.0) { result = result * edge(x1 - p.x, fade_right); }
      if (result > 0.0) { result = result * edge(p.y - y0, fade_top); }
      if (result > 0.0) { result = result * edge(y1 - p.y, fade_bottom); }
    }
    bits = bits >> 1u;
    i = i + 1u;
  }
  return result;
}

// Distance inside an edge to coverage: a ramp over the fade distance, or a hard step.
fn edge(inside: f32, fade: f32) -> f32 {
  if (fade > 0.0) {
    return clamp(inside / fade, 0.0, 1.0);
  }
  return select(0.0, 1.0, inside >= 0.0);
}
