// The geometry pass writes the view-space normal; the material pass that follows tests equal
// depth, so both position the vertex invariantly.

struct GeometryVaryings {
  @invariant @builtin(position) position: vec4<f32>,
  @location(0) encoded_normal: vec2<f32>,
};

@vertex
fn vs_gbuffer_geometry(in: MeshVertexInput) -> GeometryVaryings {
  var out: GeometryVaryings;
  out.position = frame.view_proj * vec4(in.position, 1.0);
  out.encoded_normal = encode_octahedral_normal(normalize((frame.view * vec4(in.normal, 0.0)).xyz));
  return out;
}

@fragment
fn fs_gbuffer_geometry(in: GeometryVaryings) -> @location(0) vec2<f32> {
  return in.encoded_normal;
}
