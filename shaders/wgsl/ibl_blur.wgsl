struct BlurParams {
  face_size: u32,
  kernel_radius: i32,
  sigma: f32,
  _pad0: u32,
};

@group(1) @binding(0) var<uniform> params: BlurParams;

// A Gaussian over the face's texel grid; taps past the edge continue on the neighbouring face
// through their direction.
@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x >= params.face_size || id.y >= params.face_size || id.z >= 6u) {
    return;
  }
  let s = 1.0 / f32(params.face_size);
  let r = params.kernel_radius;
  let two_sigma_sq = 2.0 * params.sigma * params.sigma;
  var color = vec4(0.0);
  var total = 0.0;
  for (var dy = -r; dy <= r; dy++) {
    for (var dx = -r; dx <= r; dx++) {
      // The centre weighs 1 even at sigma 0, where the quotient would be 0 / 0.
      let w = select(exp(-f32(dx * dx + dy * dy) / two_sigma_sq), 1.0, dx == 0 && dy == 0);
      let u = (2.0 * f32(i32(id.x) + dx) + 1.0) * s - 1.0;
      let v = 1.0 - (2.0 * f32(i32(id.y) + dy) + 1.0) * s;
      color += source_at(face_dir(id.z, u, v), 0.0) * w;
      total += w;
    }
  }
  textureStore(dest_cubemap, vec2<i32>(id.xy), i32(id.z), color / total);
}
