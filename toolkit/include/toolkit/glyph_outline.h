#pragma once

#include <cstdint>
#include <vector>

namespace orvel {

// A glyph outline as path commands. Coordinates are font units with y up when it comes
// from a font; the rasteriser maps them to pixels.
struct GlyphOutline {
  enum class Verb : std::uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close };
  struct Point {
    float x = 0, y = 0;
  };
  std::vector<Verb> verbs;
  std::vector<Point> points;  // 1 per MoveTo/LineTo, 2 per QuadTo, 3 per CubicTo, 0 per Close

  void clear() {
    verbs.clear();
    points.clear();
  }
  bool empty() const { return points.empty(); }
  void move_to(float x, float y) { add(Verb::MoveTo, {{x, y}}); }
  void line_to(float x, float y) { add(Verb::LineTo, {{x, y}}); }
  void quad_to(float cx, float cy, float x, float y) { add(Verb::QuadTo, {{cx, cy}, {x, y}}); }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    add(Verb::CubicTo, {{c1x, c1y}, {c2x, c2y}, {x, y}});
  }
  void close() { verbs.push_back(Verb::Close); }

  // The box around every point, control points included (so it holds the curves).
  // False for an outline without points.
  bool control_box(float& x_min, float& y_min, float& x_max, float& y_max) const;

 private:
  void add(Verb verb, std::initializer_list<Point> pts) {
    verbs.push_back(verb);
    points.insert(points.end(), pts);
  }
};

}  // namespace orvel
