#pragma once

// What the triangle tools (selection, partial visibility, fill) share: the source triangle
// under a panel position for one mirror copy, a triangle grown to its topology element, and
// the sets of source triangles they act on. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model/enums.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/tool_settings.h"
#include "core/state/tool/triangle_set.h"

namespace orvel {

// Height over width of the UV space the 2D view shows: 1 for a square texture set, for none,
// and for a reference resolution with a zero side.
float uv_view_aspect(const model::TextureSet* texture_set);

// The visible source triangle of `surface` under panel position (x, y) in mirror view j, or
// none. Scene3d reads the view's pixel (through the checked lookup); Uv2d takes the pixel's
// UV, else inverts the view's camera, and searches the visible UV triangles for the one with
// the largest barycentric minimum (1e-5 of slack outside an edge). Safe on any x, y and j.
std::optional<std::uint32_t> pick_surface_triangle(const PanelViewState& panel, model::ViewportSceneContent content,
                                                   const model::TextureSet* texture_set,
                                                   const model::MeshSurface& surface, float x, float y,
                                                   std::size_t mirror);

// The triangles of t's element in index order: t alone, its UV island or its connected
// component, read from the per-source-triangle topology list; {t} when t is past the list.
TriangleSet collect_topology_element(MeshTopologyElement element, std::span<const TriangleIsland> topology,
                                     std::uint32_t t);

// Inserts every member of `from` into `into` and leaves `from` empty with no room.
void merge_triangle_sets(TriangleSet& into, TriangleSet&& from);

// The expanded triangles, in order, whose source triangle is a member of `set`; members at or
// past `source_triangle_count` are ignored. An expanded triangle naming a source triangle past
// that count stops the program (the two are built together).
std::vector<std::uint32_t> expanded_triangles_of_sources(const model::ExpandedGeometry& expanded,
                                                         std::size_t source_triangle_count, const TriangleSet& set);

}  // namespace orvel
