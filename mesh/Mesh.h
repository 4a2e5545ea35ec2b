// A triangle mesh as programs draw it.
//
// Drawing reads three members of TMeshModel, in this order: the vertex
// positions, the triangles and the first group. It reads the first three
// fields of a triangle, and the count, the triangle numbers and the link of a
// group; the other members belong to the mesh's sources (the OBJ loader keeps
// texture-coordinate and normal numbers and group names in them).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TMeshTriangle {
  std::int32_t Vertices[3];   // vertex numbers of the corners, in drawing order
  std::int32_t TexCoords[3];  // texture-coordinate numbers, 0 where absent
  std::int32_t Normals[3];    // normal numbers, 0 where absent
};
static_assert(sizeof(TMeshTriangle) == 9 * 4);

struct TMeshGroup {
  std::int32_t Number = 0;          // the group's place in its model, from 0
  std::int32_t TriangleCount = 0;
  std::int32_t* Triangles = nullptr;  // TriangleCount triangle numbers
  std::int32_t Reserved = 0;
  TMeshGroup* Next = nullptr;
  std::string Name;
};

class TMeshModel {
 public:
  TMeshModel() = default;
  TMeshModel(const TMeshModel&) = delete;
  TMeshModel& operator=(const TMeshModel&) = delete;
  TMeshModel(TMeshModel&&) = default;
  TMeshModel& operator=(TMeshModel&&) = default;

  // x, y, z of vertex n at 3n, 3n+1, 3n+2.
  std::vector<float> Positions;
  std::vector<TMeshTriangle> Triangles;
  TMeshGroup* Groups = nullptr;  // the first group, or null

  std::int32_t VertexCount() const { return static_cast<std::int32_t>(Positions.size() / 3); }
  std::int32_t TriangleCount() const { return static_cast<std::int32_t>(Triangles.size()); }

  // Appends a group holding these triangle numbers at the end of the list.
  TMeshGroup& AddGroup(std::string name, std::vector<std::int32_t> triangles);

 private:
  struct OwnedGroup {
    TMeshGroup group;
    std::vector<std::int32_t> triangles;
  };
  std::vector<std::unique_ptr<OwnedGroup>> ownedGroups_;
};

// The model drawn when the user names none: a torus knot, a tube wound three
// times through a ring, about ten thousand triangles in four groups, centred
// at z = -11 and inside a 9-unit radius so that every panel shape shows it whole.
TMeshModel BuiltinMesh();
