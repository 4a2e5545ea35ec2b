/*
 * Quaternion and vector arithmetic for turning a model with the pointer. SpherePoint lifts a scene
 * position onto the ball, RotationBetween turns two such points into a rotation through AxisAngle,
 * and the product combines it with an earlier one. ToMatrix hands the result to the GL; it expects
 * a unit quaternion, which Normalized restores.
 */
#include "Trackball.h"

#include <cmath>
#include <numbers>

namespace {
TVec3 Cross(TVec3 a, TVec3 b) { return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X}; }
double Dot(TVec3 a, TVec3 b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
double Length(TVec3 a) { return std::sqrt(Dot(a, a)); }
}  // namespace

// The product applies b first and then a, so swapping the operands gives a different turn.
TQuaternion operator*(const TQuaternion& a, const TQuaternion& b) {
  return {a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z, a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y,
          a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X, a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W};
}

TQuaternion TQuaternion::Normalized() const {
  const double n = std::sqrt(W * W + X * X + Y * Y + Z * Z);
  // A zero quaternion has no direction and becomes the identity.
  return n > 0 ? TQuaternion{W / n, X / n, Y / n, Z / n} : TQuaternion{};
}

void TQuaternion::ToMatrix(double m[16]) const {
  const double xx = X * X, yy = Y * Y, zz = Z * Z, xy = X * Y, xz = X * Z, yz = Y * Z, wx = W * X, wy = W * Y,
               wz = W * Z;
  // Each line of four is one column of the matrix.
  const double r[16] = {1 - 2 * (yy + zz), 2 * (xy + wz),     2 * (xz - wy),     0,
                        2 * (xy - wz),     1 - 2 * (xx + zz), 2 * (yz + wx),     0,
                        2 * (xz + wy),     2 * (yz - wx),     1 - 2 * (xx + yy), 0,
                        0,                 0,                 0,                 1};
  for (int i = 0; i < 16; ++i) m[i] = r[i];
}

TQuaternion AxisAngle(TVec3 axis, double degrees) {
  // A quaternion holds half the angle, hence 360 and not 180: 90 degrees gives W = cos 45° ≈
  // 0.707.
  const double half = degrees * std::numbers::pi / 360.0;
  const double s = std::sin(half);
  return {std::cos(half), axis.X * s, axis.Y * s, axis.Z * s};
}

TVec3 SpherePoint(double x, double y, double radius) {
  const double d2 = x * x + y * y, r2 = radius * radius;
  if (d2 < r2) return {x, y, std::sqrt(r2 - d2)};
  // Outside the outline, the position is pulled straight in to the rim, where z is 0.
  const double scale = radius / std::sqrt(d2);
  return {x * scale, y * scale, 0};
}

TQuaternion RotationBetween(TVec3 from, TVec3 to) {
  const double lengths = Length(from) * Length(to);
  if (lengths == 0) return {};
  const TVec3 axis = Cross(from, to);
  const double sine = Length(axis) / lengths, cosine = Dot(from, to) / lengths;
  if (sine < 1e-12) return {};  // no turn (a half turn cannot come from one drag on the front half)
  const double angle = std::atan2(sine, cosine) * 180.0 / std::numbers::pi;
  const double n = Length(axis);
  return AxisAngle({axis.X / n, axis.Y / n, axis.Z / n}, angle);
}
