// The view of a model centred at the origin: a rotation, a zoom and a pan,
// and the mapping from pointer positions to them.
//
// The trackball is a sphere around the model's centre as large as the fitted
// model (radius 9 scene units). A drag turns the model by the rotation that
// takes the sphere's point under the first position to the one under the
// second, so the point under the pointer follows it; positions outside the
// sphere's outline count as on its rim, which turns about the line of sight's
// perpendicular axes by at most a quarter turn per drag.
#pragma once

struct TVec3 {
  double X = 0, Y = 0, Z = 0;
};

struct TQuaternion {
  double W = 1, X = 0, Y = 0, Z = 0;

  friend TQuaternion operator*(const TQuaternion& a, const TQuaternion& b);
  // The rotation as a column-major 4 x 4 matrix for glMultMatrixd.
  void ToMatrix(double out[16]) const;
  TQuaternion Normalized() const;
};

// The rotation of `degrees` about the unit axis.
TQuaternion AxisAngle(TVec3 axis, double degrees);

// The point of the trackball sphere (radius `radius`, centre at the origin,
// looking down -z) under the scene position (x, y).
TVec3 SpherePoint(double x, double y, double radius);

// The shortest rotation taking direction `from` to direction `to`.
TQuaternion RotationBetween(TVec3 from, TVec3 to);
