// What the lit surface vertex stages pass on: world normal, tangent and uv.

struct SurfaceVaryings {
  @builtin(position) position: vec4<f32>,
  @location(0) normal: vec3<f32>,
  @location(1) tangent: vec4<f32>,
  @location(2) uv: vec2<f32>,
};

fn surface_varyings(in: MeshVertexInput) -> SurfaceVaryings {
  var out: SurfaceVaryings;
  out.position = frame.view_proj * vec4(in.position, 1.0);
  out.normal = in.normal;
  out.tangent = in.tangent;
  out.uv = in.uv;
  return out;
}
