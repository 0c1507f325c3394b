// Shapes of a draw list: one instance per parameter record, six vertices per segment or point,
// three per triangle. Lines and points are expanded in window pixels and shaded by their
// distance to the shape, with an optional black outline. Compiled after the common
// declarations and the scene or viewport bindings.

const MODE_CIRCLE: u32 = 0u;
const MODE_OPEN: u32 = 1u;
const MODE_CLOSED: u32 = 2u;
const MODE_SEGMENTS: u32 = 3u;
const MODE_POINTS: u32 = 4u;
const MODE_QUAD: u32 = 5u;
const MODE_TRIANGLES: u32 = 6u;
const CIRCLE_SIDES: u32 = 128u;
const PI: f32 = 3.141592653589793;
const AA_MARGIN: f32 = 1.125;

struct ShapeVaryings {
  @builtin(position) position: vec4<f32>,
  // Segment ends, or the point's centre in `a`, in window pixels.
  @location(0) @interpolate(flat, either) a: vec2<f32>,
  @location(1) @interpolate(flat, either) b: vec2<f32>,
  @location(2) @interpolate(flat, either) instance: u32,
};

fn get_vertex(p: ParamsData, index: u32) -> vec3<f32> {
  if (p.draw_mode == MODE_CIRCLE) {
    let f = 2.0 * PI * f32(index % CIRCLE_SIDES) / f32(CIRCLE_SIDES);
    return vec3(sin(f), cos(f), 0.0);
  }
  if (p.draw_mode == MODE_CLOSED) {
    return load_point(p.base_vertex + index % max(p.vertex_count, 1u));
  }
  return load_point(p.base_vertex + index);
}

fn snap(pixel: vec2<f32>, mode: u32) -> vec2<f32> {
  if (mode == 1u) {
    return round(pixel - 0.5) + 0.5;
  }
  if (mode == 2u) {
    return round(pixel + 0.5);
  }
  return pixel;
}

// A point's window pixel (y down) and its depth.
struct Projected {
  pixel: vec2<f32>,
  depth: f32,
  clip: vec4<f32>,
};

fn project(p: ParamsData, point: vec3<f32>, snap_mode: u32) -> Projected {
  let clip = apply_viewport(p.xform_projection * vec4(point, 1.0));
  let half_window = custom.viewport.window_size * 0.5;
  let ndc = clip.xy / clip.w;
  var out: Projected;
  out.pixel = snap(vec2(ndc.x, -ndc.y) * half_window + half_window + PIXEL_OFFSET, snap_mode);
  out.depth = clip.z / clip.w;
  out.clip = clip;
  return out;
}

fn pixel_to_clip(pixel: vec2<f32>, depth: f32) -> vec4<f32> {
  let q = pixel * custom.viewport.inverse_window_size * 2.0 - 1.0;
  return vec4(q.x, -q.y, depth, 1.0);
}

fn perpendicular(v: vec2<f32>) -> vec2<f32> {
  return vec2(-v.y, v.x);
}

fn unit(v: vec2<f32>) -> vec2<f32> {
  let l = length(v);
  if (l < 1e-6) {
    return vec2(1.0, 0.0);
  }
  return v / l;
}

// Offset of a joined end before its side sign: `p` and `n` are unit vectors from the end (see
// the caller); the result lies on the `side` of the segment, so the quad never twists.
fn joined_offset(p: vec2<f32>, n: vec2<f32>, w: f32, side: vec2<f32>) -> vec2<f32> {
  let d = dot(p, n);
  if (d * d > 0.95) {
    var across = perpendicular(p) * w;
    if (dot(across, side) < 0.0) {
      across = -across;
    }
    return across;
  }
  var miter = (p + n) * w / sqrt(1.0 - d * d);
  if (dot(miter, side) < 0.0) {
    miter = -miter;
  }
  return miter;
}

@vertex
fn main_vs(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ShapeVaryings {
  let p = params_data[instance];
  var out: ShapeVaryings;
  out.instance = instance;
  let total = f32(p.width + 2u * p.outline_width);
  let odd = (u32(total) & 1u) == 1u;
  let size_snap = select(2u, 1u, odd);

  if (p.draw_mode == MODE_TRIANGLES) {
    let c = apply_viewport(p.xform_projection * vec4(get_vertex(p, vertex), 1.0));
    out.position = c;
    return out;
  }
  if (p.draw_mode == MODE_QUAD) {
    let t = vertex / 3u;
    let v = vertex % 3u;
    let q = project(p, get_vertex(p, min(v * t + v, 3u)), 2u);
    out.position = pixel_to_clip(q.pixel, q.depth);
    return out;
  }
  if (p.draw_mode == MODE_POINTS) {
    let k = vertex / 6u;
    var corners = array<vec2<f32>, 6>(vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, 1.0),
                                      vec2(1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, -1.0));
    let c = project(p, get_vertex(p, k), size_snap);
    let half_size = total * 0.5 + AA_MARGIN;
    out.position = pixel_to_clip(c.pixel + corners[vertex % 6u] * half_size, c.depth);
    out.a = c.pixel;
    out.b = c.pixel;
    return out;
  }

  // Lines.
  let k = vertex / 6u;
  let j = vertex % 6u;
  var snap_mode = size_snap;
  if (p.draw_mode == MODE_CIRCLE || p.pixel_snap_enabled == 0u) {
    snap_mode = 0u;
  }
  var ia = k;
  if (p.draw_mode == MODE_SEGMENTS) {
    ia = 2u * k;
  }
  let count = select(p.vertex_count, CIRCLE_SIDES, p.draw_mode == MODE_CIRCLE);
  let wraps = p.draw_mode == MODE_CIRCLE || p.draw_mode == MODE_CLOSED;
  let a = project(p, get_vertex(p, ia), snap_mode);
  let b = project(p, get_vertex(p, ia + 1u), snap_mode);

  // Six vertices: (end, side) = (0,-1) (0,1) (1,-1) (1,-1) (0,1) (1,1).
  var ends = array<u32, 6>(0u, 0u, 1u, 1u, 0u, 1u);
  var sides = array<f32, 6>(-1.0, 1.0, -1.0, -1.0, 1.0, 1.0);
  let second = ends[j] == 1u;
  let flip = sides[j];
  let w = total * 0.5 + AA_MARGIN;
  let dir = unit(b.pixel - a.pixel);
  let side = perpendicular(dir);

  var joined = false;
  var outer = a;
  if (p.draw_mode != MODE_SEGMENTS) {
    if (!second) {
      if (wraps || ia > 0u) {
        joined = true;
        outer = project(p, get_vertex(p, ia + count - 1u), snap_mode);
      }
    } else if (wraps || ia + 2u < p.vertex_count) {
      joined = true;
      outer = project(p, get_vertex(p, ia + 2u), snap_mode);
    }
  }

  var end = a;
  if (second) {
    end = b;
  }
  var offset: vec2<f32>;
  if (joined) {
    var pv: vec2<f32>;
    var nv: vec2<f32>;
    if (!second) {
      pv = unit(b.pixel - a.pixel);
      nv = unit(outer.pixel - a.pixel);
    } else {
      pv = unit(outer.pixel - b.pixel);
      nv = unit(a.pixel - b.pixel);
    }
    offset = joined_offset(pv, nv, w, side) * flip;
    let d = dot(pv, nv);
    if (d * d > 0.95 && d > 0.0) {
      // Folded back: the end is capped beyond the joint.
      offset = offset - pv * w;
    }
  } else {
    let outward = select(-dir, dir, second);
    offset = side * flip * w + outward * w;
  }
  out.position = pixel_to_clip(end.pixel + offset, end.depth);
  out.a = a.pixel;
  out.b = b.pixel;
  return out;
}

fn segment_distance(q: vec2<f32>, a: vec2<f32>, b: vec2<f32>) -> f32 {
  let ab = b - a;
  let len2 = dot(ab, ab);
  var t = 0.0;
  if (len2 > 0.0) {
    t = clamp(dot(q - a, ab) / len2, 0.0, 1.0);
  }
  return length(q - a - ab * t);
}

@fragment
fn main_fs(in: ShapeVaryings) -> @location(0) vec4<f32> {
  let p = params_data[in.instance];
  let frag = in.position.xy;
  if (outside_viewport(frag)) {
    discard;
  }
  var at = frag;
  if (p.draw_mode == MODE_POINTS) {
    at = in.a;
  }
  if (hidden_by_scene(at, in.position.z, p.depth_test_bias)) {
    discard;
  }
  let color = unpack4x8unorm(p.color);
  if (p.draw_mode == MODE_QUAD || p.draw_mode == MODE_TRIANGLES) {
    return color * custom.opacity_modulate;
  }
  let reach = f32(p.width) * 0.5 + f32(p.outline_width);
  var distance: f32;
  if (p.draw_mode == MODE_POINTS) {
    distance = length(frag - in.a) - reach;
  } else {
    distance = segment_distance(frag, in.a, in.b) - reach;
  }
  let alpha = clamp(0.5 - distance, 0.0, 1.0);
  var outline = 0.0;
  if (p.outline_width > 0u) {
    outline = clamp(distance + f32(p.outline_width) + 0.5, 0.0, 1.0);
  }
  let layered = vec4(0.0, 0.0, 0.0, outline) + color * (1.0 - outline);
  return layered * alpha * custom.opacity_modulate;
}
