// Shared part of the colour-chart shaders: one shape record drawn as one instance of six
// vertices, with the chart's colour models. Compiled after ui_common.wgsl.

struct ChartVertex {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) @interpolate(flat, either) instance: u32,
};

const PI: f32 = 3.14159265358979;

fn shape_size(s: Shape) -> vec2<f32> { return vec2<f32>(low_i16(s.geom.y), high_i16(s.geom.y)); }

fn chart_vertex(vertex: u32, instance: u32) -> ChartVertex {
  let s = shapes[instance];
  var corners = array<u32, 6>(0u, 1u, 2u, 0u, 2u, 3u);
  var uvs = array<vec2<f32>, 4>(vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(1.0, 1.0),
                                vec2<f32>(0.0, 1.0));
  let uv = uvs[corners[vertex]];
  let position = vec2<f32>(low_i16(s.geom.x), high_i16(s.geom.x));
  let p = position + uv * shape_size(s) + viewport.viewport_origin;
  var out: ChartVertex;
  out.position = vec4<f32>(2.0 * p.x * viewport.inverse_window_size.x - 1.0,
                           1.0 - 2.0 * p.y * viewport.inverse_window_size.y, 0.0, 1.0);
  out.uv = uv;
  out.instance = instance;
  return out;
}

// The record's hue, saturation, value (HSV) and lightness (Okhsl), 0 … 1.
fn chart_hue(s: Shape) -> f32 { return byte_of(s.color_secondary, 0u) / 255.0; }
fn chart_saturation(s: Shape) -> f32 { return byte_of(s.color_secondary, 1u) / 255.0; }
fn chart_value(s: Shape) -> f32 { return byte_of(s.color_secondary, 2u) / 255.0; }
fn chart_lightness(s: Shape) -> f32 { return byte_of(s.color_secondary, 3u) / 255.0; }
fn chart_opacity(s: Shape) -> f32 { return byte_of(s.opacity_modulate_and_padding, 0u) / 255.0; }

// The primary colour without its premultiplication; black when transparent.
fn primary_rgb(s: Shape) -> vec3<f32> {
  let c = unpack4x8unorm(s.color_primary);
  if (c.a <= 0.0) {
    return vec3<f32>(0.0);
  }
  return c.rgb / c.a;
}

fn box_distance(s: Shape, uv: vec2<f32>) -> f32 {
  let size = shape_size(s);
  let p = (uv - 0.5) * size;
  let half_size = size / 2.0;
  let radius = byte_of(s.style_geom, 0u);
  let q = abs(p) - half_size + radius;
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2<f32>(0.0))) - radius;
}

fn with_border(s: Shape, color: vec3<f32>, d: f32) -> vec3<f32> {
  let b = byte_of(s.style_geom, 3u);
  let f = smoothstep(-b - 0.5, -b + 0.5, d);
  return mix(color, vec3<f32>(0.1, 0.1, 0.1), f);
}

fn with_outline(s: Shape, color: vec3<f32>, d: f32) -> vec3<f32> {
  let w = byte_of(s.style_geom, 1u);
  if (w < 0.5) {
    return color;
  }
  let f = smoothstep(-w - 0.5, -w + 0.5, d);
  return mix(color, vec3<f32>(byte_of(s.style_geom, 2u) / 255.0), f);
}

fn chart_output(s: Shape, color: vec3<f32>, coverage: f32) -> vec4<f32> {
  let o = chart_opacity(s);
  return vec4<f32>(color * o * coverage, o * coverage);
}

// Squares and bars: the rounded box, an optional border, the outline.
fn box_output(s: Shape, uv: vec2<f32>, color: vec3<f32>, border: bool) -> vec4<f32> {
  let d = box_distance(s, uv);
  var c = color;
  if (border) {
    c = with_border(s, c, d);
  }
  c = with_outline(s, c, d);
  return chart_output(s, c, clamp(0.5 - d, 0.0, 1.0));
}

// Discs: the outline in texture units, coverage fading over the last 2 % of the radius.
fn disc_output(s: Shape, color: vec3<f32>, r: f32) -> vec4<f32> {
  var c = color;
  let w = byte_of(s.style_geom, 1u);
  if (w >= 0.5) {
    let size = shape_size(s);
    let m = min(size.x, size.y) / 2.0;
    let f = smoothstep(-w / m - 1.0 / m, -w / m + 1.0 / m, r - 1.0);
    c = mix(c, vec3<f32>(byte_of(s.style_geom, 2u) / 255.0), f);
  }
  return chart_output(s, c, 1.0 - smoothstep(0.98, 1.0, r));
}

fn hsv_to_rgb(h: f32, s: f32, v: f32) -> vec3<f32> {
  let k = vec4<f32>(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
  let p = abs(fract(vec3<f32>(h) + k.xyz) * 6.0 - k.www);
  return v * mix(vec3<f32>(1.0), clamp(p - 1.0, vec3<f32>(0.0), vec3<f32>(1.0)), s);
}

fn oklab_to_linear_rgb(L: f32, a: f32, b: f32) -> vec3<f32> {
  let l_ = L + 0.3963377774 * a + 0.2158037573 * b;
  let m_ = L - 0.1055613458 * a - 0.0638541728 * b;
  let s_ = L - 0.0894841775 * a - 1.2914855480 * b;
  let l = l_ * l_ * l_;
  let m = m_ * m_ * m_;
  let s = s_ * s_ * s_;
  return vec3<f32>(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                   -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                   -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
}

fn max_saturation(a: f32, b: f32) -> f32 {
  var k0: f32;
  var k1: f32;
  var k2: f32;
  var k3: f32;
  var k4: f32;
  var wl: f32;
  var wm: f32;
  var ws: f32;
  if (-1.88170328 * a - 0.80936493 * b > 1.0) {
    k0 = 1.19086277; k1 = 1.76576728; k2 = 0.59662641; k3 = 0.75515197; k4 = 0.56771245;
    wl = 4.0767416621; wm = -3.3077115913; ws = 0.2309699292;
  } else if (1.81444104 * a - 1.19445276 * b > 1.0) {
    k0 = 0.73956515; k1 = -0.45954404; k2 = 0.08285427; k3 = 0.12541070; k4 = 0.14503204;
    wl = -1.2684380046; wm = 2.6097574011; ws = -0.3413193965;
  } else {
    k0 = 1.35733652; k1 = -0.00915799; k2 = -1.15130210; k3 = -0.50559606; k4 = 0.00692167;
    wl = -0.0041960863; wm = -0.7034186147; ws = 1.7076147010;
  }
  let S = k0 + k1 * a + k2 * b + k3 * a * a + k4 * a * b;
  let k_l = 0.3963377774 * a + 0.2158037573 * b;
  let k_m = -0.1055613458 * a - 0.0638541728 * b;
  let k_s = -0.0894841775 * a - 1.2914855480 * b;
  let l_ = 1.0 + S * k_l;
  let m_ = 1.0 + S * k_m;
  let s_ = 1.0 + S * k_s;
  let l = l_ * l_ * l_;
  let m = m_ * m_ * m_;
  let s = s_ * s_ * s_;
  let f = wl * l + wm * m + ws * s;
  let f1 = wl * 3.0 * k_l * l_ * l_ + wm * 3.0 * k_m * m_ * m_ + ws * 3.0 * k_s * s_ * s_;
  let f2 = wl * 6.0 * k_l * k_l * l_ + wm * 6.0 * k_m * k_m * m_ + ws * 6.0 * k_s * k_s * s_;
  return S - f * f1 / (f1 * f1 - 0.5 * f * f2);
}

fn find_cusp(a: f32, b: f32) -> vec2<f32> {
  let S = max_saturation(a, b);
  let rgb = oklab_to_linear_rgb(1.0, S * a, S * b);
  let L = pow(1.0 / max(max(rgb.r, rgb.g), rgb.b), 1.0 / 3.0);
  return vec2<f32>(L, L * S);
}

fn halley_step(v: f32, v1: f32, v2: f32) -> f32 {
  let u = v1 / (v1 * v1 - 0.5 * v * v2);
  if (u >= 0.0) {
    return -v * u;
  }
  return 1000000.0;
}

fn gamut_intersection(a: f32, b: f32, L1: f32, C1: f32, L0: f32, cusp: vec2<f32>) -> f32 {
  var t: f32;
  if ((L1 - L0) * cusp.y - (cusp.x - L0) * C1 <= 0.0) {
    t = cusp.y * L0 / (C1 * cusp.x + cusp.y * (L0 - L1));
  } else {
    t = cusp.y * (L0 - 1.0) / (C1 * (cusp.x - 1.0) + cusp.y * (L0 - L1));
    let dL = L1 - L0;
    let dC = C1;
    let k_l = 0.3963377774 * a + 0.2158037573 * b;
    let k_m = -0.1055613458 * a - 0.0638541728 * b;
    let k_s = -0.0894841775 * a - 1.2914855480 * b;
    let l_dt = dL + dC * k_l;
    let m_dt = dL + dC * k_m;
    let s_dt = dL + dC * k_s;
    let L = L0 * (1.0 - t) + t * L1;
    let C = t * C1;
    let l_ = L + C * k_l;
    let m_ = L + C * k_m;
    let s_ = L + C * k_s;
    let lms = vec3<f32>(l_ * l_ * l_, m_ * m_ * m_, s_ * s_ * s_);
    let d1 = vec3<f32>(3.0 * l_dt * l_ * l_, 3.0 * m_dt * m_ * m_, 3.0 * s_dt * s_ * s_);
    let d2 = vec3<f32>(6.0 * l_dt * l_dt * l_, 6.0 * m_dt * m_dt * m_, 6.0 * s_dt * s_dt * s_);
    let wr = vec3<f32>(4.0767416621, -3.3077115913, 0.2309699292);
    let wg = vec3<f32>(-1.2684380046, 2.6097574011, -0.3413193965);
    let wb = vec3<f32>(-0.0041960863, -0.7034186147, 1.7076147010);
    let tr = halley_step(dot(wr, lms) - 1.0, dot(wr, d1), dot(wr, d2));
    let tg = halley_step(dot(wg, lms) - 1.0, dot(wg, d1), dot(wg, d2));
    let tb = halley_step(dot(wb, lms) - 1.0, dot(wb, d1), dot(wb, d2));
    t = t + min(tr, min(tg, tb));
  }
  return t;
}

fn toe_inv(x: f32) -> f32 {
  let k1 = 0.206;
  let k2 = 0.03;
  let k3 = (1.0 + k1) / (1.0 + k2);
  return (x * x + k1 * x) / (k3 * (x + k2));
}

fn okhsl_to_rgb(hue: f32, saturation: f32, lightness: f32) -> vec3<f32> {
  let h = hue - floor(hue);
  let s = clamp(saturation, 0.0, 1.0);
  let l = clamp(lightness, 0.0, 1.0);
  if (l >= 1.0) {
    return vec3<f32>(1.0);
  }
  if (l <= 0.0) {
    return vec3<f32>(0.0);
  }
  let a_ = cos(2.0 * PI * h);
  let b_ = sin(2.0 * PI * h);
  let L = toe_inv(l);
  let cusp = find_cusp(a_, b_);
  let C_max = gamut_intersection(a_, b_, L, 1.0, L, cusp);
  let S_max = cusp.y / cusp.x;
  let T_max = cusp.y / (1.0 - cusp.x);
  let k = C_max / min(L * S_max, (1.0 - L) * T_max);
  let S_mid = 0.11516993 + 1.0 / (7.44778970 + 4.15901240 * b_ + a_ * (-2.19557347 + 1.75198401 * b_ +
              a_ * (-2.13704948 - 10.02301043 * b_ + a_ * (-4.24894561 + 5.38770819 * b_ + 4.69891013 * a_))));
  let T_mid = 0.11239642 + 1.0 / (1.61320320 - 0.68124379 * b_ + a_ * (0.40370612 + 0.90148123 * b_ +
              a_ * (-0.27087943 + 0.61223990 * b_ + a_ * (0.00299215 - 0.45399568 * b_ - 0.14661872 * a_))));
  var C_a = max(L * S_mid, 1e-7);
  var C_b = max((1.0 - L) * T_mid, 1e-7);
  let C_mid = 0.9 * k * sqrt(sqrt(1.0 / (1.0 / (C_a * C_a * C_a * C_a) + 1.0 / (C_b * C_b * C_b * C_b))));
  C_a = max(L * 0.4, 1e-7);
  C_b = max((1.0 - L) * 0.8, 1e-7);
  let C_0 = sqrt(1.0 / (1.0 / (C_a * C_a) + 1.0 / (C_b * C_b)));
  let mid = 0.8;
  let mid_inv = 1.25;
  var C: f32;
  if (s < mid) {
    let t = mid_inv * s;
    let k1 = mid * C_0;
    let k2 = 1.0 - k1 / C_mid;
    C = t * k1 / (1.0 - k2 * t);
  } else {
    let t = (s - mid) / (1.0 - mid);
    let k0 = C_mid;
    let k1 = (1.0 - mid) * C_mid * C_mid * mid_inv * mid_inv / C_0;
    let k2 = 1.0 - k1 / (C_max - C_mid);
    C = k0 + t * k1 / (1.0 - k2 * t);
  }
  return clamp(oklab_to_linear_rgb(L, C * a_, C * b_), vec3<f32>(0.0), vec3<f32>(1.0));
}
