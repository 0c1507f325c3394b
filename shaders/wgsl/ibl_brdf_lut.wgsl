// The split-sum BRDF table: r scale, g bias, by (n dot v, roughness) at texel centres. The
// text sets BRDF_TILE (workgroup side) and BRDF_SAMPLES.

@group(0) @binding(0) var output_texture: texture_storage_2d<rgba16float, write>;

@compute @workgroup_size(BRDF_TILE, BRDF_TILE, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let dims = textureDimensions(output_texture);
  if (id.x >= dims.x || id.y >= dims.y) {
    return;
  }
  let n_dot_v = max((f32(id.x) + 0.5) / f32(dims.x), 0.001);
  let roughness = max((f32(id.y) + 0.5) / f32(dims.y), 0.001);
  let v = vec3(sqrt(1.0 - n_dot_v * n_dot_v), 0.0, n_dot_v);
  let a = roughness * roughness;
  let k = roughness * roughness / 2.0;
  var scale = 0.0;
  var bias = 0.0;
  for (var i = 0u; i < BRDF_SAMPLES; i++) {
    let h = importance_sample_ggx(hammersley(i, BRDF_SAMPLES), a * a);
    let l = normalize(2.0 * dot(v, h) * h - v);
    let n_dot_l = max(l.z, 0.0);
    let n_dot_h = max(h.z, 0.0);
    let v_dot_h = max(dot(v, h), 0.0);
    if (n_dot_l > 0.0) {
      let g = geometry_schlick(n_dot_v, k) * geometry_schlick(n_dot_l, k);
      let g_vis = g * v_dot_h / (n_dot_h * n_dot_v);
      let fc = pow(1.0 - v_dot_h, 5.0);
      scale += (1.0 - fc) * g_vis;
      bias += fc * g_vis;
    }
  }
  let n = f32(BRDF_SAMPLES);
  textureStore(output_texture, vec2<i32>(id.xy), vec4(scale / n, bias / n, 0.0, 1.0));
}
