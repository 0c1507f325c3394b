// Order-independent transparency, first pass: every shaded fragment becomes a node of its
// pixel's list. Node: packed colour, depth bits, 1-based next index (0 ends the list). The
// text sets PPLL_BINDING, the first binding of the four list buffers in group 3. The opaque
// surfaces' depth is compared here: a shader that writes storage gets no early depth test.

@group(3) @binding(PPLL_BINDING) var<storage, read_write> ppll_heads: array<atomic<u32>>;
@group(3) @binding(PPLL_BINDING + 1) var<storage, read_write> ppll_nodes: array<u32>;
@group(3) @binding(PPLL_BINDING + 2) var<storage, read_write> ppll_counter: atomic<u32>;
@group(3) @binding(PPLL_BINDING + 3) var<storage, read_write> ppll_overflow: atomic<u32>;
@group(1) @binding(3) var opaque_depth: texture_2d<f32>;

@vertex
fn vs_ppll_collect(in: MeshVertexInput) -> SurfaceVaryings {
  return surface_varyings(in);
}

@fragment
fn fs_ppll_collect(in: SurfaceVaryings) {
  // Discarding (not returning) keeps the texture sampling below in uniform control flow.
  if (in.position.x >= frame.size.x || in.position.y >= frame.size.y) {
    discard;
  }
  // Reversed depth: a fragment farther than the opaque image is hidden.
  if (in.position.z < textureLoad(opaque_depth, vec2<i32>(in.position.xy), 0).r) {
    discard;
  }
  let color = forward_color(in);
  let capacity = arrayLength(&ppll_nodes) / 3u;
  let node = atomicAdd(&ppll_counter, 1u);
  if (node >= capacity) {
    atomicStore(&ppll_overflow, 1u);
    return;
  }
  let pixel = u32(in.position.y) * u32(frame.size.x) + u32(in.position.x);
  let previous = atomicExchange(&ppll_heads[pixel], node + 1u);
  ppll_nodes[node * 3u] = pack4x8unorm(saturate(color));
  ppll_nodes[node * 3u + 1u] = bitcast<u32>(in.position.z);
  ppll_nodes[node * 3u + 2u] = previous;
}
