// The toolkit's texture shader: a texture supplied by a draw event, drawn into the event's
// placeholder shape with unfiltered loads, clipped like every shape. Compiled after
// ui_common.wgsl.

@group(2) @binding(0) var framebuffer_texture: texture_2d<f32>;
@group(2) @binding(1) var framebuffer_sampler: sampler;

struct VertexOutput {
  @builtin(position) position: vec4<f32>,
  @location(0) @interpolate(flat, either) instance: u32,
};

fn to_clip(pixel: vec2<f32>) -> vec4<f32> {
  let p = pixel + viewport.viewport_origin;
  return vec4<f32>(2.0 * p.x * viewport.inverse_window_size.x - 1.0,
                   -(2.0 * p.y * viewport.inverse_window_size.y - 1.0), 0.0, 1.0);
}

@vertex
fn vs_toolkit_texture(@builtin(vertex_index) vertex: u32,
                      @builtin(instance_index) instance: u32) -> VertexOutput {
  let s = shapes[instance];
  let x = low_i16(s.geom.x);
  let y = high_i16(s.geom.x);
  let w = low_u16(s.geom.y);
  let h = high_u16(s.geom.y);
  let offset = byte_of(s.style_geom, 3u);
  let pad = byte_of(s.style_geom, 2u) + max(offset, 0.0);
  var pixel: vec2<f32>;
  switch vertex {
    case 0u, 3u: { pixel = vec2<f32>(x - pad, y - pad); }
    case 1u: { pixel = vec2<f32>(x + w + pad, y - pad); }
    case 2u, 4u: { pixel = vec2<f32>(x + w + pad, y + h + pad + offset); }
    default: { pixel = vec2<f32>(x - pad, y + h + pad + offset); }
  }
  var out: VertexOutput;
  out.position = to_clip(pixel);
  out.instance = instance;
  return out;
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

@fragment
fn fs_toolkit_texture(in: VertexOutput) -> @location(0) vec4<f32> {
  let p = in.position.xy - viewport.viewport_origin;
  if (any(p < vec2<f32>(0.0)) || any(p > viewport.viewport_size)) {
    discard;
  }
  let s = shapes[in.instance];
  let kind = s.style_geom_extra_and_type >> 24u;
  let position = vec2<f32>(low_i16(s.geom.x), high_i16(s.geom.x));
  let size = max(vec2<f32>(low_i16(s.geom.y), high_i16(s.geom.y)), vec2<f32>(1.0));
  let dims = vec2<i32>(textureDimensions(framebuffer_texture));
  let uv = (p - position) / size;
  let texel = clamp(vec2<i32>(floor(uv * vec2<f32>(dims))), vec2<i32>(0), dims - 1);
  var color = textureLoad(framebuffer_texture, texel, 0);
  if (kind == 3u) {
    color = color_of(s.color_primary) * color.r;
  }
  return color * (byte_of(s.opacity_modulate_and_padding, 0u) / 255.0) * clip_coverage(s, in.position.xy);
}
