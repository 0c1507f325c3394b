// Functions of surface shading and environment precomputation that read no binding: normal
// encodings, the microfacet terms, tone mapping and the cube-face mapping.

const PI: f32 = 3.14159265359;

fn sign_not_zero(v: vec2<f32>) -> vec2<f32> {
  return select(vec2(-1.0), vec2(1.0), v >= vec2(0.0));
}

fn encode_octahedral_normal(normal: vec3<f32>) -> vec2<f32> {
  let n = normal / (abs(normal.x) + abs(normal.y) + abs(normal.z));
  var e = n.xy;
  if (n.z < 0.0) {
    e = (1.0 - abs(n.yx)) * sign_not_zero(n.xy);
  }
  return e * 0.5 + 0.5;
}

fn decode_octahedral_normal(e: vec2<f32>) -> vec3<f32> {
  let f = e * 2.0 - 1.0;
  var n = vec3(f.x, f.y, 1.0 - abs(f.x) - abs(f.y));
  if (n.z < 0.0) {
    let s = sign_not_zero(f);
    n = vec3((1.0 - abs(n.y)) * s.x, (1.0 - abs(n.x)) * s.y, n.z);
  }
  return normalize(n);
}

// A tangent-space normal-map sample (green axis flipped) turned to the surface's space.
fn normal_from_tangent_sample(normal: vec3<f32>, tangent: vec4<f32>, s: vec3<f32>) -> vec3<f32> {
  let n = normalize(normal);
  let t = normalize(tangent.xyz);
  let b = cross(n, t) * tangent.w;
  var m = s * 2.0 - 1.0;
  m.y = -m.y;
  return normalize(t * m.x + b * m.y + n * m.z);
}

// Surface colours are stored premultiplied.
fn normalize_opaque(c: vec4<f32>) -> vec3<f32> {
  if (c.a > 0.0) {
    return c.rgb / c.a;
  }
  return vec3(0.0);
}

fn aces_fitted(c: vec3<f32>) -> vec3<f32> {
  return clamp(c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14), vec3(0.0), vec3(1.0));
}

fn linear_to_srgb(c: vec3<f32>) -> vec3<f32> {
  let high = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
  return select(high, 12.92 * c, c < vec3(0.0031308));
}

fn fresnel_schlick(cos_theta: f32, f0: vec3<f32>) -> vec3<f32> {
  return f0 + (1.0 - f0) * pow(clamp(1.0 - cos_theta, 0.0, 1.0), 5.0);
}

fn geometry_schlick(x: f32, k: f32) -> f32 {
  return x / (x * (1.0 - k) + k);
}

fn cook_torrance_brdf(n: vec3<f32>, v: vec3<f32>, l: vec3<f32>, base: vec3<f32>, metallic: f32,
                      roughness: f32) -> vec3<f32> {
  let h = normalize(v + l);
  let n_dot_v = max(dot(n, v), 0.001);
  let n_dot_l = max(dot(n, l), 0.001);
  let n_dot_h = max(dot(n, h), 0.0);
  let v_dot_h = max(dot(v, h), 0.0);
  let f0 = mix(vec3(0.04), base, metallic);
  let r2 = roughness * roughness;
  let a2 = r2 * r2;
  let q = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
  let d = a2 / (PI * q * q);
  let f = fresnel_schlick(v_dot_h, f0);
  let k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
  let g = geometry_schlick(n_dot_v, k) * geometry_schlick(n_dot_l, k);
  let specular = d * f * g / (4.0 * n_dot_v * n_dot_l);
  return (1.0 - f) * (1.0 - metallic) * base / PI + specular;
}

// Cube faces: for face coordinates (u, v) in [-1, 1] with v up.
fn face_dir(face: u32, u: f32, v: f32) -> vec3<f32> {
  switch (face) {
    case 0u: { return vec3(1.0, v, -u); }
    case 1u: { return vec3(-1.0, v, u); }
    case 2u: { return vec3(u, 1.0, -v); }
    case 3u: { return vec3(u, -1.0, v); }
    case 4u: { return vec3(u, v, 1.0); }
    default: { return vec3(-u, v, -1.0); }
  }
}

struct FaceUv {
  face: u32,
  uv: vec2<f32>,
};

fn dir_to_face_uv(d: vec3<f32>) -> FaceUv {
  let a = abs(d);
  var out: FaceUv;
  if (a.x >= a.y && a.x >= a.z) {
    if (d.x >= 0.0) {
      out.face = 0u;
      out.uv = vec2(-d.z, d.y);
    } else {
      out.face = 1u;
      out.uv = vec2(d.z, d.y);
    }
    out.uv /= a.x;
  } else if (a.y >= a.x && a.y >= a.z) {
    if (d.y >= 0.0) {
      out.face = 2u;
      out.uv = vec2(d.x, -d.z);
    } else {
      out.face = 3u;
      out.uv = vec2(d.x, d.z);
    }
    out.uv /= a.y;
  } else {
    if (d.z >= 0.0) {
      out.face = 4u;
      out.uv = vec2(d.x, d.y);
    } else {
      out.face = 5u;
      out.uv = vec2(-d.x, d.y);
    }
    out.uv /= a.z;
  }
  return out;
}

// The direction through the centre of texel (x, y) of a face `size` texels wide.
fn cube_texel_dir(face: u32, x: f32, y: f32, size: f32) -> vec3<f32> {
  return normalize(face_dir(face, (2.0 * x + 1.0) / size - 1.0, 1.0 - (2.0 * y + 1.0) / size));
}

fn radical_inverse(i: u32) -> f32 {
  var b = (i << 16u) | (i >> 16u);
  b = ((b & 0x55555555u) << 1u) | ((b & 0xAAAAAAAAu) >> 1u);
  b = ((b & 0x33333333u) << 2u) | ((b & 0xCCCCCCCCu) >> 2u);
  b = ((b & 0x0F0F0F0Fu) << 4u) | ((b & 0xF0F0F0F0u) >> 4u);
  b = ((b & 0x00FF00FFu) << 8u) | ((b & 0xFF00FF00u) >> 8u);
  return f32(b) * 2.3283064365386963e-10;
}

fn hammersley(i: u32, n: u32) -> vec2<f32> {
  return vec2(f32(i) / f32(n), radical_inverse(i));
}

// A half vector around +z drawn from the GGX distribution with squared width `a2`.
fn importance_sample_ggx(xi: vec2<f32>, a2: f32) -> vec3<f32> {
  let phi = 2.0 * PI * xi.x;
  let cos_theta = sqrt((1.0 - xi.y) / (1.0 + (a2 - 1.0) * xi.y));
  let sin_theta = sqrt(1.0 - cos_theta * cos_theta);
  return vec3(cos(phi) * sin_theta, sin(phi) * sin_theta, cos_theta);
}
