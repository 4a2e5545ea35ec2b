// The viewer's GLSL 330 core shaders (MeshRenderer.h says what they take),
// as text on their own: the benchmarks' raw GLX peer draws with the very same.
#pragma once

// The vertex shader places the vertices and hands each triangle's normal, which
// its last (provoking) vertex carries, unchanged to all of its fragments; the
// fragment shader lights it. Both sides are lit: a triangle seen from behind
// takes its normal reversed, as models need not wind consistently.
inline constexpr const char* kMeshVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 modelViewProjection;
flat out vec3 faceNormal;
void main() {
  gl_Position = modelViewProjection * vec4(position, 1.0);
  faceNormal = normal;
}
)";

inline constexpr const char* kMeshFragmentShader = R"(#version 330 core
flat in vec3 faceNormal;
uniform mat3 normalRotation;
uniform vec3 colour;
uniform float ambient;
uniform vec3 towardLight;
out vec4 fragmentColour;
void main() {
  vec3 normal = normalRotation * faceNormal;
  if (!gl_FrontFacing) normal = -normal;
  float diffuse = max(dot(normal, towardLight), 0.0);
  fragmentColour = vec4(min(colour * (ambient + diffuse), vec3(1.0)), 1.0);
}
)";
