fn fragment_normal(in: SurfaceVaryings) -> vec3<f32> {
  return normalize(in.normal);
}
