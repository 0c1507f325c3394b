struct DownsampleParams {
  face_size: u32,
  _pad0: u32,
  _pad1: u32,
  _pad2: u32,
};

@group(1) @binding(0) var<uniform> params: DownsampleParams;

// Four solid-angle weighted taps per destination texel; the weights sum to 1.
@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x >= params.face_size || id.y >= params.face_size || id.z >= 6u) {
    return;
  }
  let s = 1.0 / f32(params.face_size);
  let x = f32(id.x);
  let y = f32(id.y);
  let u_lo = (2.0 * x + 1.0 - 0.75) * s - 1.0;
  let u_hi = (2.0 * x + 1.0 + 0.75) * s - 1.0;
  let v_lo = 1.0 - (2.0 * y + 1.0 - 0.75) * s;
  let v_hi = 1.0 - (2.0 * y + 1.0 + 0.75) * s;
  let points = array<vec2<f32>, 4>(vec2(u_lo, v_lo), vec2(u_hi, v_lo), vec2(u_lo, v_hi),
                                   vec2(u_hi, v_hi));
  var weights: array<f32, 4>;
  var total = 0.0;
  for (var i = 0; i < 4; i++) {
    let p = points[i];
    weights[i] = pow(p.x * p.x + p.y * p.y + 1.0, 1.5);
    total += weights[i];
  }
  var color = vec4(0.0);
  for (var i = 0; i < 4; i++) {
    let w = weights[i] * 0.5 / total + 0.125;
    color += source_at(face_dir(id.z, points[i].x, points[i].y), 0.0) * w;
  }
  textureStore(dest_cubemap, vec2<i32>(id.xy), i32(id.z), color);
}
