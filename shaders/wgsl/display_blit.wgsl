// Which texture set is visible under each pixel, and at which UV: two words per pixel. Word 0
// holds the texture set index in its low 6 bits over bits 6 .. 31 of u; word 1 holds bits
// 3 .. 5 of u in its top 3 bits over bits 3 .. 31 of v. The 3 lowest bits of each are dropped.

struct CameraData {
  view_proj: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> camera: CameraData;

struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(4) uv: vec2<f32>,
};

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) @interpolate(flat, either) texture_set: u32,
};

@vertex
fn vs_main(in: VertexInput, @builtin(instance_index) instance: u32) -> VertexOutput {
  var out: VertexOutput;
  out.clip = camera.view_proj * vec4(in.position, 1.0);
  out.uv = in.uv;
  out.texture_set = instance;
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec2<u32> {
  let u_hi = bitcast<u32>(in.uv.x) >> 3u;
  let v_hi = bitcast<u32>(in.uv.y) >> 3u;
  let x = (in.texture_set & 63u) | ((u_hi >> 3u) << 6u);
  let y = ((u_hi & 7u) << 29u) | v_hi;
  return vec2(x, y);
}
