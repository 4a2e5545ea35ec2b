// Draws a triangle mesh lit by one directional light, flat (one colour per
// triangle), from buffers with GLSL 330 core shaders: one vertex array with a
// position and a normal buffer, the triangles' vertex numbers in an index
// buffer drawn by one glDrawElements. Flat lighting takes each triangle's
// normal from its last vertex (the provoking one), so every triangle gets a
// vertex of its own to carry its normal: the model's vertices stay shared, and
// a vertex is copied only for a triangle whose three corners all carry other
// triangles' normals already (on a closed mesh about one vertex per two
// triangles). Needs an OpenGL 3.3 context (core or compatibility); every
// function beyond OpenGL 1.1 comes through wglGetProcAddress, so the same
// code runs on the Windows build.
//
// The GL objects belong to the context current at Setup: when the panel makes
// a new context, call Setup again in it (the old objects went with the old
// context). Setup, SetModel's upload and Draw run with that context current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glpanel/Mesh.h>

// The picture's parameters: the same for every frame of a view.
struct TMeshLighting {
  float Colour[3] = {0.85f, 0.32f, 0.25f};  // the material, ambient and diffuse
  float Ambient = 0.18f;                    // the scene's ambient light, white
  float TowardLight[3] = {-0.35f, 0.5f, 0.8f};  // in eye space, need not be unit
};

class TMeshRenderer {
 public:
  TMeshRenderer();
  ~TMeshRenderer();
  TMeshRenderer(const TMeshRenderer&) = delete;
  TMeshRenderer& operator=(const TMeshRenderer&) = delete;

  // In the current context: obtains the entry points, compiles and links the
  // shaders, makes the vertex array and its buffers, and uploads the model
  // given to SetModel. False with *error saying what failed (a missing entry
  // point, the shader compiler's or linker's log).
  bool Setup(std::string* error);
  bool Ready() const { return ready_; }

  // The model to draw (not owned; null: nothing). Its buffers are filled at
  // the next Draw with a context set up.
  void SetModel(const TMeshModel* model);

  // Draws the model. `modelViewProjection` (column-major) places it in clip
  // space; `normalRotation` (column-major 3 x 3) turns its normals into eye
  // space, where the light is. Clears nothing and swaps nothing. False with
  // *error when the model's buffers do not fit in the GL's memory.
  bool Draw(const float modelViewProjection[16], const float normalRotation[9], const TMeshLighting& lighting,
            std::string* error);

  // The triangles the last upload put in the index buffer.
  std::int64_t UploadedTriangles() const { return uploadedTriangles_; }

  // What the buffers hold: the model's vertices and the copies made, x, y, z
  // each, with the normal each carries; three vertex numbers per triangle, in
  // the order the groups list the triangles, each turned (keeping its
  // winding) so that its last vertex carries its unit normal. A degenerate
  // triangle's normal is (0, 0, 1); it covers no pixels.
  struct TBuffers {
    std::vector<float> Positions, Normals;
    std::vector<std::uint32_t> Indices;
  };
  static TBuffers BuffersFor(const TMeshModel& model);

 private:
  struct TFunctions;
  bool Upload(std::string* error);

  std::unique_ptr<TFunctions> gl_;
  const TMeshModel* model_ = nullptr;
  bool ready_ = false;
  bool modelChanged_ = true;
  std::int64_t uploadedTriangles_ = 0;

  unsigned program_ = 0;
  unsigned vertexArray_ = 0;
  unsigned positionBuffer_ = 0, normalBuffer_ = 0, indexBuffer_ = 0;
  int modelViewProjectionAt_ = -1, normalRotationAt_ = -1, colourAt_ = -1, ambientAt_ = -1, towardLightAt_ = -1;
};
