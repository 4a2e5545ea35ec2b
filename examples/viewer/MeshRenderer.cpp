#include "MeshRenderer.h"

#include "winapi.h"  // first: on Windows the GL headers need the system's declarations

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

namespace {

// The vertex shader only places the shared vertices; the fragment shader
// lights each triangle with its own normal, so a vertex shared by triangles
// facing different ways needs no copy. Both sides are lit: a triangle seen
// from behind takes its normal reversed, as models need not wind consistently.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 modelViewProjection;
void main() {
  gl_Position = modelViewProjection * vec4(position, 1.0);
}
)";

// Without a geometry shader gl_PrimitiveID counts the triangles of the draw
// call, which is the order the normals are stored in.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform samplerBuffer faceNormals;
uniform mat3 normalRotation;
uniform vec3 colour;
uniform float ambient;
uniform vec3 towardLight;
out vec4 fragmentColour;
void main() {
  vec3 normal = normalRotation * texelFetch(faceNormals, gl_PrimitiveID).xyz;
  if (!gl_FrontFacing) normal = -normal;
  float diffuse = max(dot(normal, towardLight), 0.0);
  fragmentColour = vec4(min(colour * (ambient + diffuse), vec3(1.0)), 1.0);
}
)";

}  // namespace

// The entry points beyond OpenGL 1.1, as the context set up offers them.
#define GLPANEL_VIEWER_GL_FUNCTIONS(X)                                   \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                             \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                   \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                   \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                         \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                 \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)         \
  X(PFNGLTEXBUFFERPROC, glTexBuffer)                                     \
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
  X(PFNGLUNIFORM1FPROC, glUniform1f)                                     \
  X(PFNGLUNIFORM1IPROC, glUniform1i)

// (A function pointer passes through void (*)() to its own type: the
// compiler accepts that cast as the one meant for entry points.)
struct TMeshRenderer::TFunctions {
#define GLPANEL_VIEWER_DECLARE(type, name) type name = nullptr;
  GLPANEL_VIEWER_GL_FUNCTIONS(GLPANEL_VIEWER_DECLARE)
#undef GLPANEL_VIEWER_DECLARE

  // False with *error naming the first function the context does not offer.
  bool Load(std::string* error) {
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

TMeshRenderer::TMeshRenderer() : gl_(std::make_unique<TFunctions>()) {}
TMeshRenderer::~TMeshRenderer() = default;

namespace {

// A compiled shader, or 0 with *error holding the compiler's log.
template <typename Functions>
GLuint CompileShader(const Functions& gl, GLenum kind, const char* source, const char* what, std::string* error) {
  const GLuint shader = gl.glCreateShader(kind);
  gl.glShaderSource(shader, 1, &source, nullptr);
  gl.glCompileShader(shader);
  GLint compiled = GL_FALSE;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  GLint length = 0;
  gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  gl.glDeleteShader(shader);
  *error = std::string("the ") + what + " shader does not compile: " + log.c_str();
  return 0;
}

}  // namespace

bool TMeshRenderer::Setup(std::string* error) {
  ready_ = false;
  // A new context: the names of the old one's objects mean nothing here.
  program_ = vertexArray_ = positionBuffer_ = indexBuffer_ = normalBuffer_ = normalTexture_ = 0;
  modelChanged_ = true;
  uploadedTriangles_ = 0;
  if (!gl_->Load(error)) return false;
  const TFunctions& gl = *gl_;

  const GLuint vertexShader = CompileShader(gl, GL_VERTEX_SHADER, kVertexShader, "vertex", error);
  if (!vertexShader) return false;
  const GLuint fragmentShader = CompileShader(gl, GL_FRAGMENT_SHADER, kFragmentShader, "fragment", error);
  if (!fragmentShader) {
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
  modelViewProjectionAt_ = gl.glGetUniformLocation(program_, "modelViewProjection");
  normalRotationAt_ = gl.glGetUniformLocation(program_, "normalRotation");
  colourAt_ = gl.glGetUniformLocation(program_, "colour");
  ambientAt_ = gl.glGetUniformLocation(program_, "ambient");
  towardLightAt_ = gl.glGetUniformLocation(program_, "towardLight");
  faceNormalsAt_ = gl.glGetUniformLocation(program_, "faceNormals");

  gl.glGenVertexArrays(1, &vertexArray_);
  gl.glBindVertexArray(vertexArray_);
  gl.glGenBuffers(1, &positionBuffer_);
  gl.glGenBuffers(1, &indexBuffer_);
  gl.glGenBuffers(1, &normalBuffer_);
  gl.glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_);
  gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  gl.glEnableVertexAttribArray(0);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);  // the vertex array keeps it
  glGenTextures(1, &normalTexture_);  // given its buffer once that has its store
  gl.glUseProgram(program_);
  gl.glUniform1i(faceNormalsAt_, 0);
  ready_ = true;
  return true;
}

void TMeshRenderer::SetModel(const TMeshModel* model) {
  model_ = model;
  modelChanged_ = true;
}

void TMeshRenderer::DrawOrder(const TMeshModel& model, std::vector<std::uint32_t>* indices,
                              std::vector<float>* faceNormals) {
  std::size_t drawn = 0;
  for (const TMeshGroup* group = model.Groups; group; group = group->Next)
    drawn += static_cast<std::size_t>(group->TriangleCount);
  indices->resize(3 * drawn);
  faceNormals->resize(4 * drawn);  // x, y, z and a fourth the buffer texture's format wants
  const float* p = model.Positions.data();
  std::size_t at = 0;
  for (const TMeshGroup* group = model.Groups; group; group = group->Next) {
    for (std::int32_t i = 0; i < group->TriangleCount; ++i, ++at) {
      const std::int32_t* v = model.Triangles[group->Triangles[i]].Vertices;
      for (int corner = 0; corner < 3; ++corner) (*indices)[3 * at + corner] = static_cast<std::uint32_t>(v[corner]);
      const float *a = p + 3 * v[0], *b = p + 3 * v[1], *c = p + 3 * v[2];
      const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length > 0) {
        for (float& each : n) each /= length;
      } else {
        n[0] = n[1] = 0, n[2] = 1;
      }
      float* out = faceNormals->data() + 4 * at;
      out[0] = n[0], out[1] = n[1], out[2] = n[2], out[3] = 0;
    }
  }
}

bool TMeshRenderer::Upload(std::string* error) {
  const TFunctions& gl = *gl_;
  std::vector<std::uint32_t> indices;
  std::vector<float> normals;
  if (model_) DrawOrder(*model_, &indices, &normals);
  const std::size_t triangles = indices.size() / 3;
  GLint normalsHeld = 0;
  glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &normalsHeld);
  if (triangles > static_cast<std::size_t>(normalsHeld)) {
    *error = "the model's " + std::to_string(triangles) + " triangles are more than this OpenGL's buffer textures hold (" +
             std::to_string(normalsHeld) + ")";
    return false;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  // The vertex array holds the index buffer's binding; the other two are bound here.
  gl.glBindVertexArray(vertexArray_);
  gl.glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_);
  gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(model_ ? model_->Positions.size() * sizeof(float) : 0),
                  model_ ? model_->Positions.data() : nullptr, GL_STATIC_DRAW);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                  indices.data(), GL_STATIC_DRAW);
  gl.glBindBuffer(GL_TEXTURE_BUFFER, normalBuffer_);
  gl.glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(normals.size() * sizeof(float)), normals.data(),
                  GL_STATIC_DRAW);
  // The buffer texture takes the buffer's new store (Mesa's does not follow it).
  gl.glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_BUFFER, normalTexture_);
  gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, normalBuffer_);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    *error = "the model's " + std::to_string(triangles) + " triangles do not fit in the OpenGL's memory";
    uploadedTriangles_ = 0;
    return false;
  }
  uploadedTriangles_ = static_cast<std::int64_t>(triangles);
  modelChanged_ = false;
  return true;
}

bool TMeshRenderer::Draw(const float modelViewProjection[16], const float normalRotation[9],
                         const TMeshLighting& lighting, std::string* error) {
  if (!ready_) return true;
  if (modelChanged_ && !Upload(error)) return false;
  if (uploadedTriangles_ == 0) return true;
  const TFunctions& gl = *gl_;
  const float length = std::sqrt(lighting.TowardLight[0] * lighting.TowardLight[0] +
                                 lighting.TowardLight[1] * lighting.TowardLight[1] +
                                 lighting.TowardLight[2] * lighting.TowardLight[2]);
  const float towardLight[3] = {lighting.TowardLight[0] / length, lighting.TowardLight[1] / length,
                                lighting.TowardLight[2] / length};
  gl.glUseProgram(program_);
  gl.glUniformMatrix4fv(modelViewProjectionAt_, 1, GL_FALSE, modelViewProjection);
  gl.glUniformMatrix3fv(normalRotationAt_, 1, GL_FALSE, normalRotation);
  gl.glUniform3fv(colourAt_, 1, lighting.Colour);
  gl.glUniform1f(ambientAt_, lighting.Ambient);
  gl.glUniform3fv(towardLightAt_, 1, towardLight);
  gl.glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_BUFFER, normalTexture_);
  gl.glBindVertexArray(vertexArray_);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * uploadedTriangles_), GL_UNSIGNED_INT, nullptr);
  return true;
}
