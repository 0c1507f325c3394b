/*
 * These actions edit the symmetry settings of one mesh surface: mirror flags, a 4x4 frame in model
 * space and a 3x3 frame in UV space. Each action hands a small change to symmetry_edit, which runs
 * it inside a scene record; the change answers false when it left the surface as it was. Both
 * frames are stored column by column with the translation last, so clearing or setting a rotation
 * and moving the origin touch different entries. Moves of the 3D origin pass the frame through
 * rebuild_symmetry_frame, while the UV actions write their entries directly.
 */
#include <cmath>

#include "core/state/editor_state.h"
#include "core/state/surface_actions.h"
#include "surface_action_support.h"

namespace orvel {

namespace model {

// Turns the three axes of l into a quaternion and back into a matrix, then puts origin in the last
// column. The old translation and the bottom row of l are not read. The quaternion is not
// normalised, so the axes should be of unit length and at right angles for the result to be a
// rotation.
Mat4f rebuild_symmetry_frame(const Mat4f& l, const Vec3f& origin) {
  // m(i, j): row j of column i. All in 32-bit floats, in this order, so that every
  // platform gets the same bits.
  const auto m = [&](int i, int j) { return l[static_cast<std::size_t>(4 * i + j)]; };
  // Each of the four branches takes the quaternion component that is large for its signs of the
  // diagonal. For a half turn about x the diagonal is 1, -1, -1: m(2, 2) <= 0 and d = -2, so f = 2
  // + 2 = 4, s = 0.25, x = 1 and the others are 0.
  float x, y, z, w;
  if (m(2, 2) <= 0.0f) {
    const float d = m(1, 1) - m(0, 0);
    const float o = 1.0f - m(2, 2);
    if (d <= 0.0f) {
      const float f = o - d;
      // In every branch f is a value of at least 1 plus one that is not negative, so for finite
      // input the root cannot be of a negative number and the division cannot be by zero.
      const float s = 0.5f / std::sqrt(f);
      x = f * s, y = (m(0, 1) + m(1, 0)) * s, z = (m(0, 2) + m(2, 0)) * s, w = (m(1, 2) - m(2, 1)) * s;
    } else {
      const float f = o + d;
      const float s = 0.5f / std::sqrt(f);
      x = (m(0, 1) + m(1, 0)) * s, y = f * s, z = (m(1, 2) + m(2, 1)) * s, w = (m(2, 0) - m(0, 2)) * s;
    }
  } else {
    const float t = m(1, 1) + m(0, 0);
    const float p = 1.0f + m(2, 2);
    if (t <= 0.0f) {
      const float f = p - t;
      const float s = 0.5f / std::sqrt(f);
      x = (m(0, 2) + m(2, 0)) * s, y = (m(1, 2) + m(2, 1)) * s, z = f * s, w = (m(0, 1) - m(1, 0)) * s;
    } else {
      const float f = p + t;
      const float s = 0.5f / std::sqrt(f);
      x = (m(1, 2) - m(2, 1)) * s, y = (m(2, 0) - m(0, 2)) * s, z = (m(0, 1) - m(1, 0)) * s, w = f * s;
    }
  }
  // The doubled products save multiplications. With x = 1 and the rest 0, xx is 2, which gives the
  // diagonal 1, -1, -1 again.
  const float x2 = x + x, y2 = y + y, z2 = z + z;
  const float xx = x * x2, xy = x * y2, xz = x * z2;
  const float yy = y * y2, yz = y * z2, zz = z * z2;
  const float wx = w * x2, wy = w * y2, wz = w * z2;
  return {1.0f - (yy + zz), xy + wz,          xz - wy,          0.0f,  //
          xy - wz,          1.0f - (xx + zz), yz + wx,          0.0f,  //
          xz + wy,          yz - wx,          1.0f - (xx + yy), 0.0f,  //
          origin[0],        origin[1],        origin[2],        1.0f};
}

}  // namespace model

namespace editor {

namespace {

// Every symmetry action records the scene first and raises nothing.
template <class Change>
void symmetry_edit(EditorState& editor, std::string_view key, std::size_t surface, Change&& change) {
  // The result of change goes back to scene_recorded, so a change that refuses its input has to
  // return false before it writes anything.
  scene_recorded(editor, key, surface, [&] { return change(editor.model.surfaces.surfaces[surface]); });
}

}  // namespace

void set_surface_symmetry(EditorState& editor, std::size_t surface, std::uint8_t axis, bool on) {
  symmetry_edit(editor, "history.surface.set_symmetry", surface, [&](model::MeshSurface& s) {
    // Axes are 0 to 2 here, and 0 to 1 for the UV flags below; a larger number would write past
    // the flags.
    if (axis > 2) return false;
    s.symmetry.axis[axis] = on;
    return true;
  });
}

void set_surface_uv_symmetry(EditorState& editor, std::size_t surface, std::uint8_t axis, bool on) {
  symmetry_edit(editor, "history.surface.set_uv_symmetry", surface, [&](model::MeshSurface& s) {
    if (axis > 1) return false;
    s.symmetry.uv_axis[axis] = on;
    return true;
  });
}

void clear_symmetry_translation(EditorState& editor, std::size_t surface) {
  symmetry_edit(editor, "history.surface.clear_symmetry_translation", surface, [](model::MeshSurface& s) {
    auto& l = s.symmetry.local_space;
    // Entries 3, 7 and 11 end the three axis columns and 12 to 14 are the origin. The axes
    // themselves stay, so the rotation survives.
    l[3] = l[7] = l[11] = 0.0f;
    l[12] = l[13] = l[14] = 0.0f;
    l[15] = 1.0f;
    return true;
  });
}

void clear_symmetry_rotation(EditorState& editor, std::size_t surface) {
  symmetry_edit(editor, "history.surface.clear_symmetry_rotation", surface, [](model::MeshSurface& s) {
    auto& l = s.symmetry.local_space;
    // In the first twelve entries i % 5 is 0 at 0, 5 and 10, the diagonal. Stopping before 12
    // keeps the origin.
    for (int i = 0; i < 12; ++i) l[static_cast<std::size_t>(i)] = (i % 5 == 0) ? 1.0f : 0.0f;
    l[15] = 1.0f;
    return true;
  });
}

void center_symmetry_origin(EditorState& editor, std::size_t surface) {
  symmetry_edit(editor, "history.surface.center_symmetry_origin", surface, [](model::MeshSurface& s) {
    const auto& positions = s.source_mesh.positions;
    // An empty mesh has no centre, and n would be zero in the division below.
    if (positions.size() == 0) return false;
    model::Vec3f sum{0, 0, 0};
    for (const model::Vec3f& p : positions) {
      sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
    }
    // This is the mean of the vertices, not the middle of the bounding box, so densely meshed
    // parts pull the origin towards them.
    const float n = static_cast<float>(positions.size());
    s.symmetry.local_space = model::rebuild_symmetry_frame(s.symmetry.local_space, {sum[0] / n, sum[1] / n, sum[2] / n});
    return true;
  });
}

void translate_symmetry_to_selection(EditorState& editor, std::size_t surface) {
  symmetry_edit(editor, "history.surface.translate_symmetry_to_selection", surface, [](model::MeshSurface& s) {
    const auto& mesh = s.source_mesh;
    model::Vec3f sum{0, 0, 0};
    std::uint32_t count = 0;
    // The states and the triangles are separate arrays; the shorter one bounds the loop so that
    // neither is read past its end.
    const std::size_t triangles = std::min(s.source_triangle_states.size(), mesh.triangle_count());
    for (std::size_t t = 0; t < triangles; ++t) {
      if (s.source_triangle_states[t].selected == 0) continue;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t v = mesh.indices[3 * t + k];
        if (v >= mesh.positions.size()) continue;
        const model::Vec3f& p = mesh.positions[v];
        // A vertex is added once for each selected triangle that uses it. For a quad of triangles
        // 0, 1, 2 and 0, 2, 3, vertices 0 and 2 weigh twice and the sum is divided by 6.
        sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
      }
      count += 3;
    }
    if (count == 0) return false;
    const float n = static_cast<float>(count);
    s.symmetry.local_space = model::rebuild_symmetry_frame(s.symmetry.local_space, {sum[0] / n, sum[1] / n, sum[2] / n});
    return true;
  });
}

void set_symmetry_rotation(EditorState& editor, std::size_t surface, float degrees) {
  symmetry_edit(editor, "history.surface.set_symmetry_rotation", surface, [&](model::MeshSurface& s) {
    // The angle is absolute: it replaces the old UV rotation instead of adding to it. At 90
    // degrees the first column becomes about (0, 1, 0) and the second about (-1, 0, 0), with the
    // translation in 6 to 8 kept.
    const float radians = degrees * 0.017453292f;
    const float sn = std::sin(radians), c = std::cos(radians);
    auto& uv = s.symmetry.uv_local_space;
    uv[0] = c, uv[1] = sn, uv[2] = 0.0f;
    uv[3] = -sn, uv[4] = c, uv[5] = 0.0f;
    return true;
  });
}

void translate_uv_symmetry_to_selection(EditorState& editor, std::size_t surface) {
  symmetry_edit(editor, "history.surface.translate_uv_symmetry_to_selection", surface, [](model::MeshSurface& s) {
    const auto& uvs = s.source_mesh.uvs;
    float su = 0, sv = 0;
    std::uint32_t count = 0;
    const std::size_t triangles = std::min(s.source_triangle_states.size(), s.source_mesh.triangle_count());
    for (std::size_t t = 0; t < triangles; ++t) {
      if (s.source_triangle_states[t].selected == 0) continue;
      // UVs are stored per triangle corner, so they are read at 3 * t + k directly and not through
      // the index list as positions are.
      for (std::size_t k = 0; k < 3 && 3 * t + k < uvs.size(); ++k) {
        su += uvs[3 * t + k][0];
        sv += uvs[3 * t + k][1];
      }
      count += 3;
    }
    if (count == 0) return false;
    const float n = static_cast<float>(count);
    auto& uv = s.symmetry.uv_local_space;
    uv[6] = su / n, uv[7] = sv / n, uv[8] = 1.0f;
    return true;
  });
}

void clear_uv_symmetry_rotation(EditorState& editor, std::size_t surface) {
  symmetry_edit(editor, "history.surface.clear_uv_symmetry_rotation", surface, [](model::MeshSurface& s) {
    auto& uv = s.symmetry.uv_local_space;
    uv[0] = 1.0f, uv[1] = 0.0f, uv[2] = 0.0f;
    // The negative zero matches what set_symmetry_rotation stores for 0 degrees, where this entry
    // is -sin(0), so both ways give the same bits.
    uv[3] = -0.0f, uv[4] = 1.0f, uv[5] = 0.0f;
    return true;
  });
}

void clear_uv_symmetry_translation(EditorState& editor, std::size_t surface) {
  symmetry_edit(editor, "history.surface.clear_uv_symmetry_translation", surface, [](model::MeshSurface& s) {
    auto& uv = s.symmetry.uv_local_space;
    // Entries 0 to 5 hold the rotation and are left alone.
    uv[6] = 0.0f, uv[7] = 0.0f, uv[8] = 1.0f;
    return true;
  });
}

}  // namespace editor
}  // namespace orvel
