// What lies under each pixel of a panel: target 0 holds the triangle index, target 1 the
// barycentric weights and the UV of the layer texel centre under the pixel. The texel centre's
// world position is worked out on the CPU from these when a tool asks for it.

struct CameraData {
  view_proj: mat4x4<f32>,
};

// A large surface is drawn in chunks of triangles, each binding its own range of the
// vertices: the chunk's first triangle is `triangle_offset`, its vertex 0 is `vertices[0]`.
struct ToolBlitUniforms {
  layer_resolution: vec2<f32>,
  triangle_offset: u32,
  _padding: u32,
};

struct StorageVertex {
  position_x: f32, position_y: f32, position_z: f32,
  flags: u32,
  normal_x: f32, normal_y: f32, normal_z: f32,
  tangent_x: f32, tangent_y: f32, tangent_z: f32, tangent_w: f32,
  uv_x: f32, uv_y: f32,
};

@group(0) @binding(0) var<uniform> camera: CameraData;
@group(1) @binding(0) var<uniform> uniforms: ToolBlitUniforms;
@group(1) @binding(1) var<storage, read> vertices: array<StorageVertex>;

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) @interpolate(flat, either) triangle_idx: u32,
  @location(2) barycentric: vec2<f32>,
};

struct FragmentOutput {
  @location(0) target0: u32,
  @location(1) target1: vec4<f32>,
};

fn vertex_position(v: StorageVertex) -> vec3<f32> {
  return vec3(v.position_x, v.position_y, v.position_z);
}

fn vertex_uv(v: StorageVertex) -> vec2<f32> {
  return vec2(v.uv_x, v.uv_y);
}

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> VertexOutput {
  let v = vertices[i];
  let corner = i % 3u;
  var out: VertexOutput;
  out.uv = vertex_uv(v);
  out.clip = camera.view_proj * vec4(vertex_position(v), 1.0);
  out.triangle_idx = uniforms.triangle_offset + i / 3u;
  out.barycentric = select(select(vec2(0.0, 0.0), vec2(0.0, 1.0), corner == 1u),
                           vec2(1.0, 0.0), corner == 0u);
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> FragmentOutput {
  let resolution = uniforms.layer_resolution;
  let pixel_coord = round(in.uv * resolution - 0.5);
  let snapped_uv = (pixel_coord + 0.5) / resolution;

  var out: FragmentOutput;
  out.target0 = in.triangle_idx;
  out.target1 = vec4(in.barycentric, snapped_uv);
  return out;
}
