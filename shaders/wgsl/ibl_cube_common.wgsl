// Bindings of the environment cube-map steps: one destination face level per dispatch,
// invocation z choosing the face, in workgroups of 8 x 8.

@group(0) @binding(0) var source_cubemap: texture_cube<f32>;
@group(0) @binding(1) var source_sampler: sampler;
@group(0) @binding(2) var dest_cubemap: texture_storage_2d_array<rgba16float, write>;

fn source_at(dir: vec3<f32>, level: f32) -> vec4<f32> {
  return textureSampleLevel(source_cubemap, source_sampler, normalize(dir), level);
}
