struct RoughnessParams {
  face_id: u32,
  sample_count: u32,
  roughness: f32,
  use_direct_write: u32,
  face_size: f32,
  source_size: f32,
  _pad0: f32,
  _pad1: f32,
};

@group(1) @binding(0) var<uniform> params: RoughnessParams;

// The environment prefiltered for one roughness by GGX importance sampling, each sample read
// from the source level whose texels match its solid angle.
@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let face = id.z + params.face_id;
  if (f32(id.x) >= params.face_size || f32(id.y) >= params.face_size || face >= 6u) {
    return;
  }
  let uv = (vec2<f32>(id.xy) * 2.0 + 1.0) / params.face_size - 1.0;
  let n = normalize(face_dir(face, uv.x, -uv.y));
  if (params.use_direct_write == 1u) {
    textureStore(dest_cubemap, vec2<i32>(id.xy), i32(face), source_at(n, 0.0));
    return;
  }
  var up = vec3(1.0, 0.0, 0.0);
  if (abs(n.z) < 0.999) {
    up = vec3(0.0, 0.0, 1.0);
  }
  let t = normalize(cross(up, n));
  let b = cross(n, t);
  let texel_solid_angle = 4.0 * PI / (6.0 * params.source_size * params.source_size);
  let r2 = params.roughness * params.roughness;
  let a2 = r2 * r2;
  let max_mip = log2(params.source_size);
  var color = vec3(0.0);
  var weight = 0.0;
  for (var i = 0u; i < params.sample_count; i++) {
    let hs = importance_sample_ggx(hammersley(i, params.sample_count), a2);
    let h = t * hs.x + b * hs.y + n * hs.z;
    let n_dot_h = dot(n, h);
    let l = 2.0 * n_dot_h * h - n;
    let n_dot_l = clamp(dot(n, l), 0.0, 1.0);
    if (n_dot_l > 0.0) {
      let q = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
      let d = a2 / (PI * q * q);
      let pdf = d * n_dot_h / (4.0 * n_dot_h) + 0.0001;
      let sample_solid_angle = 1.0 / (f32(params.sample_count) * pdf + 0.0001);
      var mip = 0.0;
      if (params.roughness > 0.0) {
        mip = clamp(0.5 * log2(sample_solid_angle / texel_solid_angle), 0.0, max_mip);
      }
      color += source_at(l, mip).rgb * n_dot_l;
      weight += n_dot_l;
    }
  }
  textureStore(dest_cubemap, vec2<i32>(id.xy), i32(face), vec4(color / max(weight, 0.0001), 1.0));
}
