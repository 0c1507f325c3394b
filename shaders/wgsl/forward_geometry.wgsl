@vertex
fn vs_forward_geometry(in: MeshVertexInput) -> SurfaceVaryings {
  return surface_varyings(in);
}

@fragment
fn fs_forward_geometry(in: SurfaceVaryings) -> @location(0) vec4<f32> {
  return forward_color(in);
}
