// The normal map of the surface's texture set, in the group the text sets as NORMAL_MAP_GROUP.

@group(NORMAL_MAP_GROUP) @binding(0) var normal_map: texture_2d<f32>;
@group(NORMAL_MAP_GROUP) @binding(1) var normal_map_sampler: sampler;

fn fragment_normal(in: SurfaceVaryings) -> vec3<f32> {
  let s = textureSample(normal_map, normal_map_sampler, vec2(in.uv.x, 1.0 - in.uv.y)).rgb;
  return normal_from_tangent_sample(in.normal, in.tangent, s);
}
