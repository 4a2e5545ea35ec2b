# Installs the project into a fresh prefix and builds, against that prefix
# alone, the programs a user of the package would write: examples/viewer and
# the examples in the README and docs/USING.md. Copies of their sources are built, so nothing
# can reach back into the project's tree.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DVIEWER_SOURCE=... -DREADME=... -DUSING=... -DWORK=...
#         -DGENERATOR=... -P install_and_build.cmake
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
  endif()
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")

# Relocatable: no installed text file names the build machine's project paths.
get_filename_component(source_root "${VIEWER_SOURCE}/../.." ABSOLUTE)
file(GLOB_RECURSE installed "${prefix}/*.cmake" "${prefix}/*.h" "${prefix}/*.pc")
foreach(file IN LISTS installed)
  file(READ "${file}" text)
  foreach(path IN ITEMS "${source_root}" "${BUILD_DIR}")
    string(FIND "${text}" "${path}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${path}: the installed package would not survive a move")
    endif()
  endforeach()
endforeach()

# The prefix moves before anything uses it.
file(RENAME "${prefix}" "${WORK}/moved-prefix")
set(prefix "${WORK}/moved-prefix")

function(build_outside name source)
  run("${CMAKE_COMMAND}" -S "${source}" -B "${WORK}/${name}-build" -G "${GENERATOR}"
      "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_PREFIX_PATH=${prefix}")
  run("${CMAKE_COMMAND}" --build "${WORK}/${name}-build" -j 2)
endfunction()

file(COPY "${VIEWER_SOURCE}/" DESTINATION "${WORK}/viewer-source")
build_outside(viewer "${WORK}/viewer-source")

# The documents' examples: each fenced block after a line <!-- example: FILE -->
# becomes FILE of the document's program, which is built like the viewer.
function(extract_example document directory)
  # Lines as a list: ';' and brackets are list syntax, so they travel masked.
  file(READ "${document}" text)
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(file "")
  set(inside FALSE)
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^<!-- example: ([A-Za-z0-9_.]+) -->$")
      set(file "${CMAKE_MATCH_1}")
    elseif(file AND NOT inside AND line MATCHES "^```")
      set(inside TRUE)
      file(WRITE "${directory}/${file}" "")
    elseif(inside AND line MATCHES "^```$")
      set(inside FALSE)
      set(file "")
      math(EXPR count "${count} + 1")
    elseif(inside)
      string(REPLACE "@SEMICOLON@" ";" line "${line}")
      string(REPLACE "@OPEN@" "[" line "${line}")
      string(REPLACE "@CLOSE@" "]" line "${line}")
      file(APPEND "${directory}/${file}" "${line}\n")
    endif()
  endforeach()
  if(count LESS 3)
    message(FATAL_ERROR "the example of ${document} has ${count} files, not CMakeLists.txt, a form and a source")
  endif()
endfunction()

extract_example("${README}" "${WORK}/readme-source")
build_outside(readme "${WORK}/readme-source")
# docs/USING.md's core-profile program: entry points through wglGetProcAddress alone.
extract_example("${USING}" "${WORK}/using-source")
build_outside(using "${WORK}/using-source")
message(STATUS "installed to ${prefix}; built the viewer and the examples of the README and USING.md against it")
