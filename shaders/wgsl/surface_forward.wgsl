// The surface textures of the forward and linked-list paths and their shaded fragment colour.

@group(1) @binding(0) var color_texture: texture_2d<f32>;
@group(1) @binding(1) var material_texture: texture_2d<f32>;
@group(1) @binding(2) var texture_sampler: sampler;

// The premultiplied lit colour of a fragment; fragments below 1/255 alpha are discarded.
fn forward_color(in: SurfaceVaryings) -> vec4<f32> {
  let n = fragment_normal(in);
  let color = textureSample(color_texture, texture_sampler, in.uv);
  let material = textureSample(material_texture, texture_sampler, in.uv);
  if (color.a < 1.0 / 255.0) {
    discard;
  }
  let p = reconstruct_world_position(in.position.xy, in.position.z, frame.size.xy);
  return shade_surface_premultiplied(n, p, normalize_opaque(color), material.b, material.g, 1.0,
                                     color.a);
}
