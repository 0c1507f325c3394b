// The toolkit's texture shader: a texture supplied by a draw event, drawn into the event's
// placeholder shape with unfiltered loads, clipped like every shape. Compiled after
// ui_common.wgsl.

@group(2) @binding(0) var framebuffer_texture: texture_2d<f32>;
@group(2) @binding(1) var framebuffer_sampler: sampler;

@vertex
fn vs_toolkit_texture(@builtin(vertex_index) vertex: u32,
                      @builtin(instance_index) instance: u32) -> VertexOutput {
  let s = shapes[instance];
  var out: VertexOutput;
  out.position = to_clip(padded_box_corner(s, vertex));
  out.instance = instance;
  return out;
}

@fragment
fn fs_toolkit_texture(in: VertexOutput) -> @location(0) vec4<f32> {
  let p = in.position.xy - viewport.viewport_origin;
  if (any(p < vec2<f32>(0.0)) || any(p > viewport.viewport_size)) {
    discard;
  }
  let s = shapes[in.instance];
  let kind = s.style_geom_extra_and_type >> 24u;
  let position = vec2<f32>(low_i16(s.geom.x), high_i16(s.geom.x));
  let size = max(vec2<f32>(low_i16(s.geom.y), high_i16(s.geom.y)), vec2<f32>(1.0));
  let dims = vec2<i32>(textureDimensions(framebuffer_texture));
  let uv = (p - position) / size;
  let texel = clamp(vec2<i32>(floor(uv * vec2<f32>(dims))), vec2<i32>(0), dims - 1);
  var color = textureLoad(framebuffer_texture, texel, 0);
  if (kind == 3u) {
    color = color_of(s.color_primary) * color.r;
  }
  return color * (byte_of(s.opacity_modulate_and_padding, 0u) / 255.0) * clip_coverage(s, in.position.xy);
}
