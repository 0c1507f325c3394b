@group(1) @binding(0) var t_diffuse: texture_2d<f32>;
@group(1) @binding(1) var s_diffuse: sampler;
@group(2) @binding(0) var<uniform> custom: CustomDrawUniforms;

struct Varyings {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs_reference_image(@location(0) position: vec2<f32>, @location(1) uv: vec2<f32>) -> Varyings {
  var out: Varyings;
  out.position = apply_viewport(frame.view_proj * vec4(position, 0.0, 1.0));
  out.uv = vec2(uv.x, 1.0 - uv.y);
  return out;
}

@fragment
fn fs_reference_image(in: Varyings) -> @location(0) vec4<f32> {
  let color = textureSample(t_diffuse, s_diffuse, in.uv);
  if (outside_viewport(in.position.xy)) {
    discard;
  }
  return color * custom.opacity_modulate;
}
