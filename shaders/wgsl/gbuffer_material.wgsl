// Colour and material into the integer targets. No discard: coverage is the depth test
// against the geometry pass.

@group(1) @binding(0) var color_texture: texture_2d<f32>;
@group(1) @binding(1) var material_texture: texture_2d<f32>;
@group(1) @binding(2) var texture_sampler: sampler;

struct MaterialVaryings {
  @invariant @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

struct MaterialTargets {
  @location(0) color: vec4<u32>,
  @location(1) material: vec4<u32>,
};

@vertex
fn vs_gbuffer_material(in: MeshVertexInput) -> MaterialVaryings {
  var out: MaterialVaryings;
  out.position = frame.view_proj * vec4(in.position, 1.0);
  out.uv = in.uv;
  return out;
}

@fragment
fn fs_gbuffer_material(in: MaterialVaryings) -> MaterialTargets {
  let color = textureSample(color_texture, texture_sampler, in.uv);
  let material = textureSample(material_texture, texture_sampler, in.uv);
  var out: MaterialTargets;
  out.color = vec4<u32>(color * 65535.0);
  out.material = vec4<u32>(u32(material.b * 255.0), u32(material.g * 255.0), 0u, 0u);
  return out;
}
