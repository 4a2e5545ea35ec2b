/*
 * Turns a triangle mesh into position, normal and index buffers and draws them with one shader
 * program. Setup loads the entry points, links the program and lays out a vertex array in the
 * current context, leaving the buffers empty. SetModel only records the model and raises
 * modelChanged_, which Setup raises too. The next Draw sees that flag and calls Upload, which has
 * BuffersFor arrange the data and passes it to the GL. Draw does nothing until Setup has succeeded
 * and set ready_.
 */
#include "MeshRenderer.h"

#include "MeshShaders.h"

#include <glpanel/winapi.h>  // first: on Windows the GL headers need the system's declarations

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

// The entry points beyond OpenGL 1.1, as the context set up offers them.
#define GLPANEL_VIEWER_GL_FUNCTIONS(X)                                   \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                   \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                   \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                         \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                 \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)         \
  X(PFNGLCREATESHADERPROC, glCreateShader)                               \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                               \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                             \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                 \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                       \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                               \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                             \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                 \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                               \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                     \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                   \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                       \
  X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                       \
  X(PFNGLUNIFORM3FVPROC, glUniform3fv)                                   \
  X(PFNGLUNIFORM1FPROC, glUniform1f)

// (A function pointer passes through void (*)() to its own type: the
// compiler accepts that cast as the one meant for entry points.)
struct TMeshRenderer::TFunctions {
#define GLPANEL_VIEWER_DECLARE(type, name) type name = nullptr;
  // The list macro expands once into members here and once into loading code in Load, so a
  // function added to the list is both declared and loaded.
  GLPANEL_VIEWER_GL_FUNCTIONS(GLPANEL_VIEWER_DECLARE)
#undef GLPANEL_VIEWER_DECLARE

  // False with *error naming the first function the context does not offer.
  bool Load(std::string* error) {
// #name turns the member's own name into the string looked up, so each entry in the list must be
// spelt exactly as the GL spells it. The return leaves Load itself, at the first function missing.
#define GLPANEL_VIEWER_LOAD(type, name)                                                   \
  name = reinterpret_cast<type>(reinterpret_cast<void (*)()>(wglGetProcAddress(#name)));   \
  if (!name) {                                                                             \
    *error = "the OpenGL context offers no " #name " (the viewer needs OpenGL 3.3)";      \
    return false;                                                                          \
  }
    GLPANEL_VIEWER_GL_FUNCTIONS(GLPANEL_VIEWER_LOAD)
#undef GLPANEL_VIEWER_LOAD
    return true;
  }
};

// Both are defined here, where TFunctions is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
TMeshRenderer::TMeshRenderer() : gl_(std::make_unique<TFunctions>()) {}
TMeshRenderer::~TMeshRenderer() = default;

namespace {

// A compiled shader, or 0 with *error holding the compiler's log.
template <typename Functions>
GLuint CompileShader(const Functions& gl, GLenum kind, const char* source, const char* what, std::string* error) {
  const GLuint shader = gl.glCreateShader(kind);
  // The null length array tells the GL that the source ends at its terminating zero.
  gl.glShaderSource(shader, 1, &source, nullptr);
  gl.glCompileShader(shader);
  GLint compiled = GL_FALSE;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  GLint length = 0;
  gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // At least one byte, so that an empty log still gives the GL a buffer to write to; c_str() below
  // then cuts the text at its terminating zero.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  gl.glDeleteShader(shader);
  *error = std::string("the ") + what + " shader does not compile: " + log.c_str();
  return 0;
}

}  // namespace

bool TMeshRenderer::Setup(std::string* error) {
  // Cleared first and set again only at the very end, so that any early return leaves Draw doing
  // nothing.
  ready_ = false;
  // A new context: the names of the old one's objects mean nothing here.
  program_ = vertexArray_ = positionBuffer_ = normalBuffer_ = indexBuffer_ = 0;
  // The new context's buffers hold no data, so the model must be sent again even if it is the same
  // one; the next Draw does it.
  modelChanged_ = true;
  uploadedTriangles_ = 0;
  if (!gl_->Load(error)) return false;
  const TFunctions& gl = *gl_;

  const GLuint vertexShader = CompileShader(gl, GL_VERTEX_SHADER, kMeshVertexShader, "vertex", error);
  if (!vertexShader) return false;
  const GLuint fragmentShader = CompileShader(gl, GL_FRAGMENT_SHADER, kMeshFragmentShader, "fragment", error);
  if (!fragmentShader) {
    // The vertex shader belongs to no program yet, so nothing else would free it.
    gl.glDeleteShader(vertexShader);
    return false;
  }
  program_ = gl.glCreateProgram();
  gl.glAttachShader(program_, vertexShader);
  gl.glAttachShader(program_, fragmentShader);
  gl.glLinkProgram(program_);
  gl.glDeleteShader(vertexShader);  // the program keeps them while it lives
  gl.glDeleteShader(fragmentShader);
  GLint linked = GL_FALSE;
  gl.glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (!linked) {
    GLint length = 0;
    gl.glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.glGetProgramInfoLog(program_, static_cast<GLsizei>(log.size()), nullptr, log.data());
    *error = std::string("the shaders do not link: ") + log.c_str();
    return false;
  }
  // Locations belong to this one linked program, so they are looked up again after every link.
  modelViewProjectionAt_ = gl.glGetUniformLocation(program_, "modelViewProjection");
  normalRotationAt_ = gl.glGetUniformLocation(program_, "normalRotation");
  colourAt_ = gl.glGetUniformLocation(program_, "colour");
  ambientAt_ = gl.glGetUniformLocation(program_, "ambient");
  towardLightAt_ = gl.glGetUniformLocation(program_, "towardLight");

  gl.glGenVertexArrays(1, &vertexArray_);
  // Bound before the attributes are described, because the vertex array records the calls that
  // follow.
  gl.glBindVertexArray(vertexArray_);
  gl.glGenBuffers(1, &positionBuffer_);
  gl.glGenBuffers(1, &normalBuffer_);
  gl.glGenBuffers(1, &indexBuffer_);
  gl.glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_);
  // The attribute takes its data from the buffer bound to GL_ARRAY_BUFFER at this moment, hence
  // each bind just before its pointer call. Indices 0 and 1 match the layout locations in the
  // vertex shader.
  gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  gl.glEnableVertexAttribArray(0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, normalBuffer_);
  gl.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  gl.glEnableVertexAttribArray(1);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);  // the vertex array keeps it
  ready_ = true;
  return true;
}

// Makes no GL calls, so no context need be current. The pointer is read again at each upload, so
// the model must stay alive while it is set; after changing its contents, call this again to have
// them sent.
void TMeshRenderer::SetModel(const TMeshModel* model) {
  model_ = model;
  modelChanged_ = true;
}

// Gives each triangle a carrier, a vertex whose normal slot is its alone. For a tetrahedron with
// triangles (0,1,2), (0,2,3), (0,3,1) and (1,3,2), the first three take vertices 2, 3 and 1. The
// fourth finds 2, 3 and 1 all taken, so vertex 2 is copied as vertex 4 and the triangle becomes
// (1,3,4). Vertex numbers must lie within the model's positions, as nothing here checks them.
TMeshRenderer::TBuffers TMeshRenderer::BuffersFor(const TMeshModel& model) {
  TBuffers out;
  std::size_t drawn = 0;
  // Counted through the groups, not the model's triangle list: a triangle in no group is left out,
  // and one listed twice is drawn twice.
  for (const TMeshGroup* group = model.Groups; group; group = group->Next)
    drawn += static_cast<std::size_t>(group->TriangleCount);
  out.Positions = model.Positions;
  out.Normals.assign(model.Positions.size(), 0.f);
  out.Indices.resize(3 * drawn);
  std::vector<bool> carries(model.Positions.size() / 3, false);  // a triangle's normal already
  // Points into the model's positions, not the copy in out, whose storage may move when a vertex
  // is appended below.
  const float* p = model.Positions.data();
  std::size_t at = 0;
  // at runs on across the groups, so their triangles lie end to end in the index buffer.
  for (const TMeshGroup* group = model.Groups; group; group = group->Next) {
    for (std::int32_t i = 0; i < group->TriangleCount; ++i, ++at) {
      const std::int32_t* v = model.Triangles[group->Triangles[i]].Vertices;
      const float *a = p + 3 * v[0], *b = p + 3 * v[1], *c = p + 3 * v[2];
      const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // The cross product of two edges; its direction follows the triangle's winding, and its
      // length is twice the area.
      float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Guards the division: a triangle without area has length 0, and a NaN length fails this
      // test as well.
      if (length > 0) {
        for (float& each : n) each /= length;
      } else {
        n[0] = n[1] = 0, n[2] = 1;
      }
      // The corner to carry the normal: the last free one, else a copy of the last.
      int last = 2;
      while (last >= 0 && carries[static_cast<std::size_t>(v[last])]) --last;
      std::uint32_t carrier;
      if (last >= 0) {
        carrier = static_cast<std::uint32_t>(v[last]);
      } else {
        last = 2;
        // The copy's number is the vertex count before it is appended, so this must come before
        // the insert.
        carrier = static_cast<std::uint32_t>(out.Positions.size() / 3);
        out.Positions.insert(out.Positions.end(), p + 3 * v[2], p + 3 * v[2] + 3);
        // Normals and carries grow along with Positions, so that the new number is a valid index
        // into all three.
        out.Normals.resize(out.Positions.size());
        carries.push_back(false);
      }
      carries[carrier] = true;
      std::copy(n, n + 3, out.Normals.begin() + 3 * static_cast<std::ptrdiff_t>(carrier));
      std::uint32_t* triangle = out.Indices.data() + 3 * at;
      // Starting after the carrier and going round keeps the winding. If last is 1, the corners
      // come out as v[2], v[0], v[1].
      triangle[0] = static_cast<std::uint32_t>(v[(last + 1) % 3]);
      triangle[1] = static_cast<std::uint32_t>(v[(last + 2) % 3]);
      triangle[2] = carrier;
    }
  }
  return out;
}

bool TMeshRenderer::Upload(std::string* error) {
  const TFunctions& gl = *gl_;
  // Without a model the buffers are empty and the count is 0, which makes Draw return before
  // drawing.
  const TBuffers buffers = model_ ? BuffersFor(*model_) : TBuffers{};
  const std::size_t triangles = buffers.Indices.size() / 3;
  // Empties the errors left by earlier calls, so that the check below speaks only of this upload.
  while (glGetError() != GL_NO_ERROR) {
  }
  auto fill = [&](GLenum target, const auto& values) {
    // sizeof does not evaluate its operand, so values[0] is allowed even when the vector is empty.
    gl.glBufferData(target, static_cast<GLsizeiptr>(values.size() * sizeof(values[0])), values.data(), GL_STATIC_DRAW);
  };
  gl.glBindVertexArray(vertexArray_);  // it holds the index buffer's binding
  gl.glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_);
  fill(GL_ARRAY_BUFFER, buffers.Positions);
  gl.glBindBuffer(GL_ARRAY_BUFFER, normalBuffer_);
  fill(GL_ARRAY_BUFFER, buffers.Normals);
  fill(GL_ELEMENT_ARRAY_BUFFER, buffers.Indices);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    *error = "the model's " + std::to_string(triangles) + " triangles do not fit in the OpenGL's memory";
    // modelChanged_ stays set on this path, so the next Draw tries the upload again.
    uploadedTriangles_ = 0;
    return false;
  }
  uploadedTriangles_ = static_cast<std::int64_t>(triangles);
  modelChanged_ = false;
  return true;
}

// Returns true when there is nothing to draw, so success does not mean that anything was painted.
// May leave the program and vertex array bound.
bool TMeshRenderer::Draw(const float modelViewProjection[16], const float normalRotation[9],
                         const TMeshLighting& lighting, std::string* error) {
  if (!ready_) return true;
  if (modelChanged_ && !Upload(error)) return false;
  if (uploadedTriangles_ == 0) return true;
  const TFunctions& gl = *gl_;
  // The shader takes the dot product with this vector as the cosine, which holds only at unit
  // length. The default (-0.35, 0.5, 0.8) is about 1.006 long and is scaled down slightly. The
  // direction must not be all zeros.
  const float length = std::sqrt(lighting.TowardLight[0] * lighting.TowardLight[0] +
                                 lighting.TowardLight[1] * lighting.TowardLight[1] +
                                 lighting.TowardLight[2] * lighting.TowardLight[2]);
  const float towardLight[3] = {lighting.TowardLight[0] / length, lighting.TowardLight[1] / length,
                                lighting.TowardLight[2] / length};
  // Uniform calls act on the program in use, so this comes before them.
  gl.glUseProgram(program_);
  gl.glUniformMatrix4fv(modelViewProjectionAt_, 1, GL_FALSE, modelViewProjection);
  gl.glUniformMatrix3fv(normalRotationAt_, 1, GL_FALSE, normalRotation);
  gl.glUniform3fv(colourAt_, 1, lighting.Colour);
  gl.glUniform1f(ambientAt_, lighting.Ambient);
  gl.glUniform3fv(towardLightAt_, 1, towardLight);
  gl.glBindVertexArray(vertexArray_);
  // The count is in indices, three to a triangle; the null pointer is offset 0 in the index buffer
  // that the vertex array holds.
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * uploadedTriangles_), GL_UNSIGNED_INT, nullptr);
  return true;
}
