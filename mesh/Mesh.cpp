/*
 * Builds the linked groups of a triangle mesh and computes a torus knot as a ready model.
 * BuiltinMesh places a ring of vertices at each step along a closed curve, joins neighbouring
 * rings with triangles and passes their numbers to AddGroup a quarter at a time. Vertex and
 * triangle numbers follow from the order of insertion, so the loops that fill and read the arrays
 * must agree on it.
 */
#include "Mesh.h"

#include <cmath>
#include <array>
#include <numbers>

TMeshGroup& TMeshModel::AddGroup(std::string name, std::vector<std::int32_t> triangles) {
  auto owned = std::make_unique<OwnedGroup>();
  owned->triangles = std::move(triangles);
  TMeshGroup& group = owned->group;
  // Each group lives in its own heap block, so the Next and Triangles pointers stay valid when
  // ownedGroups_ grows or the model is moved.
  group.Number = static_cast<std::int32_t>(ownedGroups_.size());
  group.TriangleCount = static_cast<std::int32_t>(owned->triangles.size());
  group.Triangles = owned->triangles.data();
  group.Name = std::move(name);
  // Linked before the push_back below, while back() is still the previous group.
  if (!ownedGroups_.empty()) ownedGroups_.back()->group.Next = &group;
  else Groups = &group;
  ownedGroups_.push_back(std::move(owned));
  return group;
}

TMeshModel BuiltinMesh() {
  // A (2, 3) torus knot: the curve winds twice around the ring's axis and
  // three times through its hole; a tube is swept along it.
  constexpr int kTurns = 2, kLoops = 3;
  constexpr int kSegments = 420;  // along the curve
  constexpr int kSides = 12;      // around the tube
  constexpr int kGroups = 4;
  constexpr double kRingRadius = 5.5, kWindRadius = 2.4, kTubeRadius = 1.1, kCentreZ = -11.0;
  constexpr double kTau = 2 * std::numbers::pi;

  auto curve = [&](double t, double out[3]) {
    const double r = kRingRadius + kWindRadius * std::cos(kLoops * t);
    out[0] = r * std::cos(kTurns * t);
    out[1] = r * std::sin(kTurns * t);
    out[2] = kWindRadius * std::sin(kLoops * t);
  };

  TMeshModel model;
  model.Positions.reserve(3 * kSegments * kSides);
  for (int s = 0; s < kSegments; ++s) {
    const double t = kTau * s / kSegments, dt = kTau / kSegments;
    double p[3], ahead[3];
    curve(t, p);
    // The tangent is the step to the next ring's centre, not a derivative.
    curve(t + dt, ahead);
    // A frame around the tangent: the tangent, the direction to the ring's
    // axis made perpendicular to it, and their cross product.
    double tangent[3] = {ahead[0] - p[0], ahead[1] - p[1], ahead[2] - p[2]};
    double len = std::hypot(tangent[0], tangent[1], tangent[2]);
    for (double& c : tangent) c /= len;
    // Points outwards from the z axis; its length is at least 5.5 - 2.4 = 3.1, so it is never
    // zero.
    double normal[3] = {p[0], p[1], 0};
    const double along = normal[0] * tangent[0] + normal[1] * tangent[1];
    for (int i = 0; i < 3; ++i) normal[i] -= along * tangent[i];
    len = std::hypot(normal[0], normal[1], normal[2]);
    for (double& c : normal) c /= len;
    const double binormal[3] = {tangent[1] * normal[2] - tangent[2] * normal[1],
                                tangent[2] * normal[0] - tangent[0] * normal[2],
                                tangent[0] * normal[1] - tangent[1] * normal[0]};
    for (int k = 0; k < kSides; ++k) {
      const double a = kTau * k / kSides;
      const double c = kTubeRadius * std::cos(a), d = kTubeRadius * std::sin(a);
      model.Positions.push_back(static_cast<float>(p[0] + c * normal[0] + d * binormal[0]));
      model.Positions.push_back(static_cast<float>(p[1] + c * normal[1] + d * binormal[1]));
      model.Positions.push_back(static_cast<float>(kCentreZ + p[2] + c * normal[2] + d * binormal[2]));
    }
  }

  // Both numbers wrap, which closes the tube: for s = 419, k = 11 the corner c is vertex(420, 12),
  // which is vertex 0.
  auto vertex = [&](int s, int k) { return ((s % kSegments) * kSides) + (k % kSides); };
  model.Triangles.reserve(2 * kSegments * kSides);
  std::vector<std::int32_t> group;
  for (int s = 0; s < kSegments; ++s) {
    for (int k = 0; k < kSides; ++k) {
      const std::int32_t a = vertex(s, k), b = vertex(s + 1, k), c = vertex(s + 1, k + 1),
                         d = vertex(s, k + 1);
      for (const auto& corners : {std::array<std::int32_t, 3>{a, b, c}, std::array<std::int32_t, 3>{a, c, d}}) {
        // Taken before the push_back, the count is the number of the triangle about to be added.
        group.push_back(model.TriangleCount());
        model.Triangles.push_back({{corners[0], corners[1], corners[2]}, {0, 0, 0}, {0, 0, 0}});
      }
    }
    // A group closes every 420 / 4 = 105 segments, with 2520 triangles. kGroups must divide
    // kSegments: with 8 groups of 52, the last 4 segments would belong to none.
    if ((s + 1) % (kSegments / kGroups) == 0) {
      model.AddGroup("knot" + std::to_string((s + 1) / (kSegments / kGroups)), std::move(group));
      group.clear();
    }
  }
  return model;
}
