// The toolkit's shape shader: rounded rectangles with border and shadow, lines, circles and
// atlas glyphs, one instance of six vertices per shape record, clipped by the shape's
// clip rectangles. Compiled after ui_common.wgsl.

@group(2) @binding(0) var text_atlas: texture_2d<f32>;
@group(2) @binding(1) var icon_atlas_0: texture_2d<f32>;
@group(2) @binding(2) var icon_atlas_1: texture_2d<f32>;
@group(2) @binding(3) var icon_atlas_2: texture_2d<f32>;

fn round_away(v: vec2<f32>) -> vec2<f32> { return sign(v) * floor(abs(v) + 0.5); }

// Line end points on pixel centres for odd widths, on pixel corners for even ones.
fn snap_point(p: vec2<f32>, width: f32) -> vec2<f32> {
  if ((u32(width) & 1u) == 1u) {
    return round_away(p - 0.5) + 0.5;
  }
  return round_away(p + 0.5);
}

fn line_points(s: Shape) -> array<vec2<f32>, 2> {
  let width = byte_of(s.style_geom, 0u);
  let a = snap_point(vec2<f32>(low_i16(s.geom.x), high_i16(s.geom.x)) + 0.5, width);
  let b = snap_point(vec2<f32>(low_i16(s.geom.y), high_i16(s.geom.y)) + 0.5, width);
  return array<vec2<f32>, 2>(a, b);
}

@vertex
fn toolkit_shape_vs(@builtin(vertex_index) vertex: u32,
                    @builtin(instance_index) instance: u32) -> VertexOutput {
  let s = shapes[instance];
  let kind = s.style_geom_extra_and_type >> 24u;
  var pixel: vec2<f32>;
  if (kind == 1u) {
    let ends = line_points(s);
    let w = byte_of(s.style_geom, 0u) / 2.0 + 1.125;
    var dir = ends[1] - ends[0];
    let len = length(dir);
    if (len > 0.0) {
      dir = dir / len;
    } else {
      dir = vec2<f32>(1.0, 0.0);
    }
    let n = vec2<f32>(-dir.y, dir.x) * w;
    let start = ends[0] - dir * w;
    let end = ends[1] + dir * w;
    switch vertex {
      case 0u, 3u: { pixel = start - n; }
      case 1u: { pixel = end - n; }
      case 2u, 4u: { pixel = end + n; }
      default: { pixel = start + n; }
    }
  } else {
    pixel = padded_box_corner(s, vertex);
  }
  var out: VertexOutput;
  out.position = to_clip(pixel);
  out.instance = instance;
  return out;
}

fn rounded_box(q: vec2<f32>, half_size: vec2<f32>, radius: f32) -> f32 {
  let d = abs(q) - half_size + radius;
  return min(max(d.x, d.y), 0.0) + length(max(d, vec2<f32>(0.0))) - radius;
}

fn coverage(d: f32) -> f32 { return clamp((d - 0.5) / (-0.5 - 0.5), 0.0, 1.0); }

fn overlay(base: vec4<f32>, top: vec4<f32>) -> vec4<f32> {
  return vec4<f32>(base.rgb * (1.0 - top.a) + top.rgb, clamp(base.a * (1.0 - top.a) + top.a, 0.0, 1.0));
}

fn outlined(s: Shape, d: f32) -> vec4<f32> {
  var color = color_of(s.color_primary);
  let border_width = byte_of(s.style_geom, 1u);
  if (border_width > 0.0) {
    color = overlay(color, color_of(s.color_secondary) * clamp(d + border_width + 0.5, 0.0, 1.0));
  }
  return color * coverage(d);
}

fn segment_distance(p: vec2<f32>, a: vec2<f32>, b: vec2<f32>) -> f32 {
  let ab = b - a;
  let len2 = dot(ab, ab);
  var t = 0.0;
  if (len2 > 0.0) {
    t = clamp(dot(p - a, ab) / len2, 0.0, 1.0);
  }
  return length(p - (a + ab * t));
}

fn atlas_texel(index: u32, texel: vec2<i32>) -> f32 {
  switch index {
    case 0u: { return textureLoad(text_atlas, texel, 0).r; }
    case 1u: { return textureLoad(icon_atlas_0, texel, 0).r; }
    case 2u: { return textureLoad(icon_atlas_1, texel, 0).r; }
    default: { return textureLoad(icon_atlas_2, texel, 0).r; }
  }
}

@fragment
fn toolkit_shape_fs(in: VertexOutput) -> @location(0) vec4<f32> {
  let p = in.position.xy - viewport.viewport_origin;
  if (any(p < vec2<f32>(0.0)) || any(p > viewport.viewport_size)) {
    discard;
  }
  let s = shapes[in.instance];
  let kind = s.style_geom_extra_and_type >> 24u;
  var color = vec4<f32>(0.0);
  if (kind == 0u || kind == 2u) {
    let position = vec2<f32>(low_i16(s.geom.x), high_i16(s.geom.x));
    let size = vec2<f32>(low_i16(s.geom.y), high_i16(s.geom.y));
    let centre = position + size / 2.0;
    if (kind == 0u) {
      let radius = byte_of(s.style_geom, 0u);
      let d = rounded_box(p - centre, size / 2.0, radius);
      color = outlined(s, d);
      let shadow = byte_of(s.style_geom, 2u);
      if (shadow > 0.0) {
        let ds = rounded_box(p - centre - vec2<f32>(0.0, byte_of(s.style_geom, 3u)), size / 2.0, radius);
        let alpha = (1.0 - smoothstep(-shadow, 1.5 * shadow, ds)) * 0.15;
        color = overlay(vec4<f32>(0.0, 0.0, 0.0, alpha), color);
      }
    } else {
      let d = length(p - centre) - size.x / 2.0;
      color = outlined(s, d);
    }
  } else if (kind == 1u) {
    let ends = line_points(s);
    let d = segment_distance(p, ends[0], ends[1]) - byte_of(s.style_geom, 0u) / 2.0;
    color = color_of(s.color_primary) * coverage(d);
  } else if (kind == 3u) {
    let atlas = s.style_geom_extra_and_type & 0xffu;
    if (atlas > 3u) {
      discard;
    }
    let position = vec2<i32>(i32(low_i16(s.geom.x)), i32(high_i16(s.geom.x)));
    let uv = vec2<i32>(i32(low_i16(s.glyph_uv)), i32(high_i16(s.glyph_uv)));
    let texel = vec2<i32>(floor(p)) - position + uv;
    color = color_of(s.color_primary) * atlas_texel(atlas, texel);
  }
  color = color * (byte_of(s.opacity_modulate_and_padding, 0u) / 255.0) *
          clip_coverage(s, in.position.xy);
  if (all(color < vec4<f32>(0.0001))) {
    discard;
  }
  return color;
}
