// Scene shapes: 3D points, depth-tested in the fragment against the panel's scene depth.

struct ProjectConstants {
  near: f32,
  far: f32,
};

@group(1) @binding(0) var<storage, read> params_data: array<ParamsData>;
@group(1) @binding(1) var<storage, read> vertex_data: array<vec4<f32>>;
@group(1) @binding(2) var<uniform> constants: ProjectConstants;
// Depth32float read with textureLoad, as every feature level allows.
@group(2) @binding(0) var depth_texture: texture_2d<f32>;

const PIXEL_OFFSET: f32 = 0.0;

fn load_point(index: u32) -> vec3<f32> {
  return vertex_data[index].xyz;
}

fn linear_depth(d: f32) -> f32 {
  return constants.near * constants.far / (constants.near + d * (constants.far - constants.near));
}

// Whether the scene surface at window pixel `at` lies more than `bias` in front of the fragment.
fn hidden_by_scene(at: vec2<f32>, frag_depth: f32, bias: f32) -> bool {
  if (bias < 0.0) {
    return false;
  }
  let vp = custom.viewport;
  let uv = (at - vp.viewport_origin) * vp.inverse_viewport_size;
  let dims = vec2<i32>(textureDimensions(depth_texture));
  let texel = clamp(vec2<i32>(floor(uv * vec2<f32>(dims))), vec2(0), dims - 1);
  let stored = linear_depth(textureLoad(depth_texture, texel, 0).r);
  return linear_depth(frag_depth) - bias > stored;
}
