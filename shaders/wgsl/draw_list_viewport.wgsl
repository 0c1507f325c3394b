// Viewport shapes: 2D points in panel pixels, drawn over everything.

@group(1) @binding(0) var<storage, read> params_data: array<ParamsData>;
@group(1) @binding(1) var<storage, read> vertex_data: array<vec2<f32>>;

// Integer point coordinates name pixel corners; shift them onto pixel centres.
const PIXEL_OFFSET: f32 = 0.5;

fn load_point(index: u32) -> vec3<f32> {
  return vec3(vertex_data[index], 0.0);
}

fn hidden_by_scene(at: vec2<f32>, frag_depth: f32, bias: f32) -> bool {
  return false;
}
