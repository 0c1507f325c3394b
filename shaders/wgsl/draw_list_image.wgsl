// Textured quads of the image draw list: one instance of six vertices per image record.

struct ImageParams {
  transform: mat4x4<f32>,
  color: u32,
  _pad0: u32,
  _pad1: u32,
  _pad2: u32,
};

@group(1) @binding(0) var<storage, read> params_data: array<ImageParams>;
@group(2) @binding(0) var image_texture: texture_2d<f32>;
@group(2) @binding(1) var image_sampler: sampler;

struct ImageVaryings {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) @interpolate(flat, either) instance: u32,
};

@vertex
fn main_vs(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ImageVaryings {
  var corners = array<vec2<f32>, 6>(vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                     vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));
  let corner = corners[vertex % 6u];
  var out: ImageVaryings;
  out.position = apply_viewport(params_data[instance].transform * vec4(corner, 0.0, 1.0));
  out.uv = corner;
  out.instance = instance;
  return out;
}

@fragment
fn main_fs(in: ImageVaryings) -> @location(0) vec4<f32> {
  let color = textureSample(image_texture, image_sampler, in.uv);
  if (outside_viewport(in.position.xy)) {
    discard;
  }
  return color * unpack4x8unorm(params_data[in.instance].color) * custom.opacity_modulate;
}
