// Declarations every viewport overlay shader shares after the frame and panel declarations:
// the overlay block of a surface and the shared functions. Each overlay text declares `custom`
// (its custom-draw block) in its own group.

struct OverlayData {
  symm_transform: mat4x4<f32>,
  color_modulate: u32,
  hovered_axis: u32,
  uv_aspect_ratio: f32,
  _padding: u32,
};

struct StorageVertex {
  position_x: f32, position_y: f32, position_z: f32,
  flags: u32,
  normal_x: f32, normal_y: f32, normal_z: f32,
  tangent_x: f32, tangent_y: f32, tangent_z: f32, tangent_w: f32,
  uv_x: f32, uv_y: f32,
};

const OVERLAY_SELECTION_ACTIVE: u32 = 1u;
const OVERLAY_SELECTION: u32 = 2u;
const OVERLAY_SYMMETRY: u32 = 4u;

// The window pixel of a clip position that apply_viewport already placed in the panel.
fn clip_to_pixel(clip: vec4<f32>) -> vec2<f32> {
  let ndc = vec2(clip.x, -clip.y) / clip.w;
  return (ndc * 0.5 + 0.5) * custom.viewport.window_size;
}

fn render_antialiased(d: f32) -> f32 {
  return clamp(0.5 - d, 0.0, 1.0);
}

// Screen-space rate of change; the coarse derivatives are the ones every level offers.
fn ewidth(v: f32) -> f32 {
  return sqrt(dpdx(v) * dpdx(v) + dpdy(v) * dpdy(v));
}

fn ewidth2(v: vec2<f32>) -> vec2<f32> {
  return sqrt(dpdx(v) * dpdx(v) + dpdy(v) * dpdy(v));
}

fn unpack_color(c: u32) -> vec4<f32> {
  return unpack4x8unorm(c);
}

fn render_selection_overlay(color: vec4<f32>, state: u32, frag: vec2<f32>) -> vec4<f32> {
  if ((frame.viewport.overlays & OVERLAY_SELECTION) == 0u || state != 1u) {
    return color;
  }
  if (fract(((frag.x + frag.y) / 20.0) * frame.display_scale) > 0.5) {
    return premul_overlay(color, vec4(0.15, 0.15, 0.15, 0.5));
  }
  return premul_overlay(color, vec4(0.35, 0.35, 0.35, 0.5));
}

fn render_selection_active_overlay(color: vec4<f32>, state: u32) -> vec4<f32> {
  if ((frame.viewport.overlays & OVERLAY_SELECTION_ACTIVE) == 0u || state != 0u) {
    return color;
  }
  return premul_overlay(color, vec4(0.18, 0.36, 0.6, 0.6));
}

fn render_color_modulate_overlay(color: vec4<f32>, packed: u32) -> vec4<f32> {
  return premul_overlay(color, unpack_color(packed));
}

fn symmetry_axis_color(axis: u32) -> vec4<f32> {
  if (axis == 0u) { return unpack_color(frame.viewport.symm_color_x); }
  if (axis == 1u) { return unpack_color(frame.viewport.symm_color_y); }
  if (axis == 2u) { return unpack_color(frame.viewport.symm_color_z); }
  return vec4(0.5, 0.5, 0.5, 1.0);
}

// The symmetry planes' lines over a surface point, laid over transparent black.
fn render_symmetry_lines(world: vec3<f32>, overlay: OverlayData) -> vec4<f32> {
  let l = overlay.symm_transform * vec4(world, 1.0);
  let local = l.xyz / l.w;
  let hovered = overlay.hovered_axis & 0xffu;
  // Derivatives of all three before any branch, so that they stay in uniform control flow.
  let widths = vec3(ewidth(local.x), ewidth(local.y), ewidth(local.z));
  var color = vec4(0.0);
  for (var axis = 0u; axis < 3u; axis++) {
    if (((overlay.hovered_axis >> (8u * (axis + 1u))) & 0xffu) == 0u) {
      continue;
    }
    let width = select(2.0, 4.0, hovered == axis);
    let alpha = render_antialiased(abs(local[axis]) / widths[axis] - width * frame.display_scale);
    color = premul_overlay(color, symmetry_axis_color(axis) * alpha);
  }
  return color;
}

fn linearize_depth(d: f32) -> f32 {
  return frame.near * frame.far / (frame.near + d * (frame.far - frame.near));
}

// Line rendering: segment k is quad vertices 6k .. 6k + 5 between the window pixels a and b.
struct LineVertex {
  clip: vec4<f32>,
  a: vec2<f32>,
  b: vec2<f32>,
  width: f32,
};

fn line_vertex(vertex_index: u32, clip_a: vec4<f32>, clip_b: vec4<f32>) -> LineVertex {
  let a = clip_to_pixel(clip_a);
  let b = clip_to_pixel(clip_b);
  let width = floor(frame.display_scale);
  let w = width / 2.0 + 1.125;
  let t = (vertex_index / 3u) % 2u;
  let v = vertex_index % 3u;
  let use_a = (t == 0u) != (v == 2u);
  let base_pixel = select(b, a, use_a);
  let base_clip = select(clip_b, clip_a, use_a);
  let vidx = 3u * t + v;
  var flip = array<f32, 6>(1.0, -1.0, 1.0, -1.0, 1.0, -1.0);
  var stretch = array<f32, 6>(-1.0, -1.0, 1.0, 1.0, 1.0, -1.0);
  var d = b - a;
  if (dot(d, d) > 0.0) {
    d = normalize(d);
  }
  let p = vec2(-d.y, d.x);
  let offset = p * flip[vidx] * w + d * stretch[vidx] * w;
  let q = (base_pixel + offset) * custom.viewport.inverse_window_size * 2.0 - 1.0;
  var out: LineVertex;
  out.clip = vec4(q.x * base_clip.w, -q.y * base_clip.w, base_clip.z, base_clip.w);
  out.a = a;
  out.b = b;
  out.width = width;
  return out;
}

fn line_coverage(frag: vec2<f32>, a: vec2<f32>, b: vec2<f32>, width: f32) -> f32 {
  let ab = b - a;
  let len2 = dot(ab, ab);
  var h = 0.0;
  if (len2 > 0.0) {
    h = clamp(dot(frag - a, ab) / len2, 0.0, 1.0);
  }
  let distance = length(frag - (a + ab * h));
  return render_antialiased(distance - width / 2.0);
}

// A UV point placed in the 2D view.
fn uv_to_clip(uv: vec2<f32>, aspect: f32) -> vec4<f32> {
  return apply_viewport(frame.view_proj * vec4(uv.x - 0.5, (uv.y - 0.5) * aspect, 0.0, 1.0));
}

struct LineVaryings {
  @builtin(position) position: vec4<f32>,
  @location(0) @interpolate(flat, either) a: vec2<f32>,
  @location(1) @interpolate(flat, either) b: vec2<f32>,
  @location(2) @interpolate(flat, either) width: f32,
};

fn line_varyings(l: LineVertex) -> LineVaryings {
  var out: LineVaryings;
  out.position = l.clip;
  out.a = l.a;
  out.b = l.b;
  out.width = l.width;
  return out;
}
