struct MappedVaryings {
  @invariant @builtin(position) position: vec4<f32>,
  @location(0) normal: vec3<f32>,
  @location(1) tangent: vec4<f32>,
  @location(2) uv: vec2<f32>,
};

@vertex
fn vs_gbuffer_geometry(in: MeshVertexInput) -> MappedVaryings {
  let s = surface_varyings(in);
  var out: MappedVaryings;
  out.position = s.position;
  out.normal = s.normal;
  out.tangent = s.tangent;
  out.uv = s.uv;
  return out;
}

@fragment
fn fs_gbuffer_geometry(in: MappedVaryings) -> @location(0) vec2<f32> {
  var s: SurfaceVaryings;
  s.position = in.position;
  s.normal = in.normal;
  s.tangent = in.tangent;
  s.uv = in.uv;
  let world = fragment_normal(s);
  return encode_octahedral_normal(normalize((frame.view * vec4(world, 0.0)).xyz));
}
