// Scene depth as the overlays read it: the depth32float target bound as an unfilterable float
// texture and loaded per texel (the one way every feature level accepts).

// Opacity of a fragment against the stored depth: 0 up to `bias` behind the surface, 1 at it
// and in front of it.
fn biased_depth_opacity_uv(uv: vec2<f32>, frag_depth: f32, bias: f32) -> f32 {
  let dims = vec2<i32>(textureDimensions(depth_texture));
  let texel = clamp(vec2<i32>(uv * frame.size.xy), vec2(0), dims - 1);
  let stored = linearize_depth(textureLoad(depth_texture, texel, 0).r);
  let fragment = linearize_depth(frag_depth);
  return clamp((stored - fragment + bias) / bias, 0.0, 1.0);
}
