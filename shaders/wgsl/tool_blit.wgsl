// What lies under each pixel of a panel: target 0 holds the triangle index and the world
// position of the layer texel centre under the pixel (as bits), target 1 the barycentric
// weights and that texel centre's UV.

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
  @location(0) world: vec3<f32>,
  @location(1) uv: vec2<f32>,
  @location(2) @interpolate(flat, either) triangle_idx: u32,
  @location(3) barycentric: vec2<f32>,
};

struct FragmentOutput {
  @location(0) target0: vec4<u32>,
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
  out.world = vertex_position(v);
  out.uv = vertex_uv(v);
  out.clip = camera.view_proj * vec4(out.world, 1.0);
  out.triangle_idx = uniforms.triangle_offset + i / 3u;
  out.barycentric = select(select(vec2(0.0, 0.0), vec2(0.0, 1.0), corner == 1u),
                           vec2(1.0, 0.0), corner == 0u);
  return out;
}

// Weights of the triangle's corners at p in UV space; (-1, -1, -1) when the triangle has no
// UV area.
fn compute_barycentric_from_uv(p: vec2<f32>, uv0: vec2<f32>, uv1: vec2<f32>,
                               uv2: vec2<f32>) -> vec3<f32> {
  let a = uv1 - uv0;
  let b = uv2 - uv0;
  let c = p - uv0;
  let d00 = dot(a, a);
  let d01 = dot(a, b);
  let d11 = dot(b, b);
  let d20 = dot(c, a);
  let d21 = dot(c, b);
  let denom = d00 * d11 - d01 * d01;
  if (abs(denom) < 1e-10) {
    return vec3(-1.0, -1.0, -1.0);
  }
  let b1 = (d11 * d20 - d01 * d21) / denom;
  let b2 = (d00 * d21 - d01 * d20) / denom;
  return vec3(1.0 - b1 - b2, b1, b2);
}

@fragment
fn fs_main(in: VertexOutput) -> FragmentOutput {
  let resolution = uniforms.layer_resolution;
  let pixel_coord = round(in.uv * resolution - 0.5);
  let snapped_uv = (pixel_coord + 0.5) / resolution;

  let t = in.triangle_idx;
  let local = t - uniforms.triangle_offset;
  let v0 = vertices[3u * local];
  let v1 = vertices[3u * local + 1u];
  let v2 = vertices[3u * local + 2u];
  let w = compute_barycentric_from_uv(snapped_uv, vertex_uv(v0), vertex_uv(v1), vertex_uv(v2));
  var position = in.world;
  if (w.x >= 0.0) {
    position = vertex_position(v0) * w.x + vertex_position(v1) * w.y + vertex_position(v2) * w.z;
  }

  var out: FragmentOutput;
  out.target0 = vec4(t, bitcast<vec3<u32>>(position));
  out.target1 = vec4(in.barycentric, snapped_uv);
  return out;
}
