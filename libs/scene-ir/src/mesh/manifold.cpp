/*
 * Separates faces that meet along non-manifold edges by giving them their own copies of the
 * vertices. A cheap pass over directed edges lets meshes without repeats leave early; otherwise an
 * edge-use map lists the faces on each undirected edge. Faces linked by manifold edges form
 * components, and the first stage splits the components apart at the affected vertices. The map is
 * then rebuilt, and faces that still share such an edge are split one by one. Positions and vertex
 * colors are copied, while the order of corners and faces stays as it was.
 */
#include "scene-ir/manifold.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/fatal.h"

namespace orvel {

void EdgeUseList::push_back(EdgeUse use) {
  if (count_ < 2)
    inline_[count_] = use;
  else
    more_.push_back(use);
  ++count_;
}

namespace {

uint64_t hash_edge(const EdgeKey& k) {
  uint64_t h = k.lo * 0x9E3779B97F4A7C15ull ^ (k.hi + 0x632BE59BD9B4E019ull + (k.lo << 6));
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

}  // namespace

void EdgeUseMap::reserve(size_t edges) {
  entries_.reserve(edges);
  size_t capacity = 64;
  while (capacity < edges * 2) capacity *= 2;
  if (capacity > slots_.size()) rehash(capacity);
}

// Slots store the entry's index plus one, leaving 0 for free. Entries stay where they are, so
// their order does not depend on the table. capacity must be a power of two for the mask to work.
void EdgeUseMap::rehash(size_t capacity) {
  slots_.assign(capacity, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t slot = hash_edge(entries_[i].first) & (capacity - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (capacity - 1);
    slots_[slot] = i + 1;
  }
}

// The slot holding key, or the free slot where it would go.
size_t EdgeUseMap::slot_of(const EdgeKey& key) const {
  // The table must have a free slot, or the search for a missing key would never end; operator[]
  // grows the table first and find handles the empty one.
  const size_t mask = slots_.size() - 1;
  size_t slot = hash_edge(key) & mask;
  while (slots_[slot] != 0 && !(entries_[slots_[slot] - 1].first == key)) slot = (slot + 1) & mask;
  return slot;
}

EdgeUseList& EdgeUseMap::operator[](const EdgeKey& key) {
  // Growth comes before the lookup, because rehashing would make a found slot stale. With 64 slots
  // and 32 entries, the next access doubles the table.
  if ((entries_.size() + 1) * 2 > slots_.size()) rehash(std::max<size_t>(64, slots_.size() * 2));
  const size_t slot = slot_of(key);
  if (slots_[slot] == 0) {
    entries_.emplace_back(key, EdgeUseList{});
    slots_[slot] = entries_.size();
  }
  return entries_[slots_[slot] - 1].second;
}

const EdgeUseList* EdgeUseMap::find(const EdgeKey& key) const {
  if (slots_.empty()) return nullptr;
  const size_t slot = slot_of(key);
  return slots_[slot] == 0 ? nullptr : &entries_[slots_[slot] - 1].second;
}

const EdgeUseList& EdgeUseMap::at(const EdgeKey& key) const {
  const EdgeUseList* uses = find(key);
  if (!uses) fatal("edge not in the edge-use map");
  return *uses;
}

namespace {

// Calls fn(face, first corner, corner count) for every face that fits in the corner array.
template <class Fn>
void for_each_face(std::span<const uint64_t> indices, std::span<const uint16_t> face_sizes, Fn&& fn) {
  size_t o = 0;
  for (size_t f = 0; f < face_sizes.size(); ++f) {
    const size_t n = face_sizes[f];
    // A face that overruns the array ends the walk, so the faces after it are skipped too.
    if (o + n > indices.size()) return;
    fn(f, o, n);
    o += n;
  }
}

constexpr uint64_t kNoComponent = ~uint64_t{0};

struct PairKeyHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& p) const { return hash_edge(EdgeKey{p.first, p.second}); }
};

// Gives each pair (sorted, unique) a copy of its vertex and redirects the corners of every face
// whose (vertex, label-of-face) is a pair.
template <class LabelOf>
void copy_and_redirect(IrMesh& mesh, std::vector<std::pair<uint64_t, uint64_t>>& pairs, LabelOf&& label_of) {
  // Copy i belongs to pairs[i], so the pairs must have their final order before vertices are
  // appended. Removing duplicates gives a vertex one copy per label, however many times the pair
  // was listed.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<uint64_t> vertices;
  vertices.reserve(pairs.size());
  for (const auto& p : pairs) vertices.push_back(p.first);
  const uint64_t first = append_vertex_copies(mesh, vertices);
  std::unordered_map<std::pair<uint64_t, uint64_t>, uint64_t, PairKeyHash> copy_of;
  copy_of.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) copy_of.emplace(pairs[i], first + i);
  for_each_face(mesh.indices, mesh.face_sizes, [&](size_t f, size_t o, size_t n) {
    const uint64_t label = label_of(f);
    for (size_t k = o; k < o + n; ++k) {
      auto it = copy_of.find({mesh.indices[k], label});
      if (it != copy_of.end()) mesh.indices[k] = it->second;
    }
  });
}

// True when no directed edge is used twice. Then every edge has at most one use each way (a face
// running over an edge both ways counts once), so all edges are manifold; false means the full
// use lists must decide. Reads a list of targets per source vertex: far less memory than a table
// of edges. Only for meshes whose vertex numbers fit in 32 bits.
bool no_directed_edge_twice(std::span<const uint64_t> indices, std::span<const uint16_t> face_sizes,
                            size_t vertices) {
  // Vertex numbers index start directly, so each must be below vertices. The offsets are 32 bits
  // wide, so the corner count must fit in them as well.
  std::vector<uint32_t> start(vertices + 1, 0);
  for_each_face(indices, face_sizes, [&](size_t, size_t o, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (indices[o + i] != indices[o + (i + 1) % n]) ++start[indices[o + i] + 1];
  });
  // Prefix sums turn counts into offsets: counts 2, 0, 3 give starts 0, 2, 2, 5, so vertex 2 owns
  // targets 2 to 4.
  for (size_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
  std::vector<uint32_t> targets(start[vertices]);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for_each_face(indices, face_sizes, [&](size_t, size_t o, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        const uint64_t s = indices[o + i], e = indices[o + (i + 1) % n];
        if (s != e) targets[fill[s]++] = static_cast<uint32_t>(e);
      }
    });
  }
  for (size_t v = 0; v < vertices; ++v) {
    const std::span<uint32_t> out(targets.data() + start[v], start[v + 1] - start[v]);
    if (out.size() > 16) {
      std::sort(out.begin(), out.end());
      if (std::adjacent_find(out.begin(), out.end()) != out.end()) return false;
      continue;
    }
    for (size_t i = 0; i < out.size(); ++i)
      for (size_t j = i + 1; j < out.size(); ++j)
        if (out[i] == out[j]) return false;
  }
  return true;
}

}  // namespace

EdgeUseMap build_edge_use_map(std::span<const uint64_t> indices, std::span<const uint16_t> face_sizes) {
  EdgeUseMap map;
  map.reserve(indices.size());
  for_each_face(indices, face_sizes, [&](size_t f, size_t o, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const uint64_t s = indices[o + i];
      const uint64_t e = indices[o + (i + 1) % n];
      if (s == e) continue;
      // Both directions share one key and forward tells them apart: 7 to 3 is stored under (3, 7)
      // with forward false.
      EdgeUseList& uses = map[EdgeKey{std::min(s, e), std::max(s, e)}];
      const bool forward = s < e;
      // Faces are visited in order, so an earlier use by the same face can only be the last one.
      // It is overwritten, so a face counts once per edge and its latest direction stays.
      if (uses.size() > 0 && uses.back().face == f)
        uses.back().forward = forward;
      else
        uses.push_back(EdgeUse{f, forward});
    }
  });
  return map;
}

// Copies are appended in the order given: with 100 positions, vertices 4 and 9 are copied to 100
// and 101, and 100 is returned. No corner uses the new vertices until the caller redirects it.
uint64_t append_vertex_copies(IrMesh& mesh, std::span<const uint64_t> vertices) {
  const uint64_t first = mesh.positions.size();
  mesh.positions.reserve(first + vertices.size());
  for (uint64_t v : vertices) mesh.positions.push_back(mesh.positions[v]);
  if (mesh.colors) {
    std::vector<Vec4>& colors = *mesh.colors;
    colors.reserve(colors.size() + vertices.size());
    for (uint64_t v : vertices) colors.push_back(colors[v]);
  }
  return first;
}

void split_non_manifold_edges(IrMesh& mesh) {
  if (mesh.face_sizes.empty() || mesh.indices.empty()) return;
  // Copies index the vertex arrays: a mesh that breaks the scene invariants is left alone.
  if (!IrMesh::is_valid(mesh)) return;
  // Corner and vertex counts must both fit in 32 bits for the compact check; larger meshes go
  // straight to the full map.
  constexpr uint64_t kNarrow = uint64_t{1} << 32;
  if (mesh.indices.size() < kNarrow && mesh.positions.size() < kNarrow &&
      no_directed_edge_twice(mesh.indices, mesh.face_sizes, mesh.positions.size()))
    return;
  EdgeUseMap edges = build_edge_use_map(mesh.indices, mesh.face_sizes);
  std::unordered_set<uint64_t> non_manifold_vertices;
  for (const auto& [key, uses] : edges) {
    if (uses.is_manifold()) continue;
    non_manifold_vertices.insert(key.lo);
    non_manifold_vertices.insert(key.hi);
  }
  if (non_manifold_vertices.empty()) return;

  // Face components over interior manifold edges, numbered by their lowest face.
  const size_t faces = mesh.face_sizes.size();
  // Adjacency is one flat array with an offset per face. Each manifold edge with two uses adds an
  // entry to both of its faces; other edges link nothing.
  std::vector<uint64_t> adjacency_start(faces + 1, 0);
  std::vector<uint64_t> adjacency;
  for (const auto& [key, uses] : edges)
    if (uses.size() == 2 && uses.is_manifold()) {
      ++adjacency_start[uses[0].face + 1];
      ++adjacency_start[uses[1].face + 1];
    }
  for (size_t f = 0; f < faces; ++f) adjacency_start[f + 1] += adjacency_start[f];
  adjacency.resize(adjacency_start[faces]);
  {
    std::vector<uint64_t> fill(adjacency_start.begin(), adjacency_start.end() - 1);
    for (const auto& [key, uses] : edges)
      if (uses.size() == 2 && uses.is_manifold()) {
        adjacency[fill[uses[0].face]++] = uses[1].face;
        adjacency[fill[uses[1].face]++] = uses[0].face;
      }
  }
  std::vector<uint64_t> component(faces, kNoComponent);
  uint64_t next_component = 0;
  std::deque<uint64_t> queue;
  for (size_t seed = 0; seed < faces; ++seed) {
    if (component[seed] != kNoComponent) continue;
    component[seed] = next_component;
    queue.push_back(seed);
    while (!queue.empty()) {
      uint64_t f = queue.front();
      queue.pop_front();
      for (uint64_t i = adjacency_start[f]; i < adjacency_start[f + 1]; ++i) {
        uint64_t g = adjacency[i];
        if (component[g] != kNoComponent) continue;
        component[g] = next_component;
        queue.push_back(g);
      }
    }
    ++next_component;
  }

  // Stage 1: every component but the smallest at a non-manifold vertex gets its own copy.
  std::vector<std::pair<uint64_t, uint64_t>> vertex_components;
  for_each_face(mesh.indices, mesh.face_sizes, [&](size_t f, size_t o, size_t n) {
    for (size_t k = o; k < o + n; ++k)
      if (non_manifold_vertices.count(mesh.indices[k])) vertex_components.emplace_back(mesh.indices[k], component[f]);
  });
  std::sort(vertex_components.begin(), vertex_components.end());
  vertex_components.erase(std::unique(vertex_components.begin(), vertex_components.end()), vertex_components.end());
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  // The list is sorted by vertex, then component, so the first entry of each vertex keeps the
  // original. With components 0, 2 and 3 at vertex 5, the pairs are (5, 2) and (5, 3).
  for (size_t i = 0; i < vertex_components.size(); ++i)
    if (i > 0 && vertex_components[i].first == vertex_components[i - 1].first) pairs.push_back(vertex_components[i]);
  if (!pairs.empty()) copy_and_redirect(mesh, pairs, [&](size_t f) { return component[f]; });

  // Stage 2: faces still sharing a non-manifold edge get private copies of its endpoints.
  edges = build_edge_use_map(mesh.indices, mesh.face_sizes);
  pairs.clear();
  for (const auto& [key, uses] : edges) {
    if (uses.is_manifold()) continue;
    for (size_t i = 0; i < uses.size(); ++i) {
      pairs.emplace_back(key.lo, uses[i].face);
      pairs.emplace_back(key.hi, uses[i].face);
    }
  }
  // The face number is the label here, so each listed face gets its own copies. A vertex on two
  // such edges of one face is listed twice but copied once.
  if (!pairs.empty()) copy_and_redirect(mesh, pairs, [](size_t f) { return static_cast<uint64_t>(f); });
}

}  // namespace orvel
