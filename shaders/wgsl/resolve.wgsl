// The deferred resolve: a full-window triangle shading every G-buffer pixel over the
// background, and the background alone where nothing was drawn.

@group(1) @binding(0) var gbuffer_normal: texture_2d<f32>;
@group(1) @binding(1) var gbuffer_color_alpha: texture_2d<u32>;
@group(1) @binding(2) var gbuffer_metal_roughness_bump: texture_2d<u32>;
@group(3) @binding(0) var depth_texture: texture_2d<f32>;

@vertex
fn vs_resolve(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  return vec4(corners[i], 0.0, 1.0);
}

@fragment
fn fs_resolve(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
  let pixel = vec2<i32>(frag.xy);
  let size = vec2<f32>(textureDimensions(depth_texture));
  let depth = textureLoad(depth_texture, pixel, 0).r;
  let material = textureLoad(gbuffer_metal_roughness_bump, pixel, 0);
  let bump = f32(material.z) / 255.0;
  let p = reconstruct_world_position(frag.xy, depth, size);
  // Derivatives for every fragment, before the branches below.
  let bump_dx = dpdx(bump);
  let bump_dy = dpdy(bump);
  let p_dx = dpdx(p);
  let p_dy = dpdy(p);
  let view_dir = normalize(reconstruct_world_position(frag.xy, 0.5, size) - frame.camera_position);
  let background = vec4(get_background_color(view_dir), 1.0);
  if (depth <= 0.0) {
    return background;
  }
  let encoded = textureLoad(gbuffer_normal, pixel, 0).rg;
  var n = normalize((frame.inv_view * vec4(decode_octahedral_normal(encoded), 0.0)).xyz);
  let color = vec4<f32>(textureLoad(gbuffer_color_alpha, pixel, 0)) / 65535.0;
  let metalness = f32(material.x) / 255.0;
  let roughness = f32(material.y) / 255.0;
  if (material.z > 0u) {
    n = normalize(n - 0.8 * (bump_dx * normalize(p_dx) + bump_dy * normalize(p_dy)));
  }
  let shaded = shade_surface_premultiplied(n, p, normalize_opaque(color), metalness, roughness,
                                           1.0, color.a);
  return premul_overlay(background, shaded);
}
