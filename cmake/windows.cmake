# The Windows build (MinGW-w64, see the toolchain files beside this one): the
# class library, the component, the mesh library, the program and the form
# converter, compiled unchanged against the real <windows.h>, opengl32, gdi32
# and user32. The project's own platform core and drivers are not built; the
# Windows host side (host-windows/) stands in for them and for host/.
#
# The program's form is converted at build time by the converter of a build
# for the machine that builds (it has to run here): GLPANEL_HOST_FORMCONV.
set(GLPANEL_HOST_FORMCONV "" CACHE FILEPATH
    "glpanel-formconv built for the build machine, used to convert the program's form")
if(NOT GLPANEL_HOST_FORMCONV)
  message(FATAL_ERROR "The Windows build converts the program's form with a glpanel-formconv "
                      "that runs here: set GLPANEL_HOST_FORMCONV (make windows does).")
endif()

# The programs' options are parsed with CLI11, header only: its headers are
# taken from the build machine, copied on their own into the build, so that
# nothing else of the build machine's /usr/include reaches the cross build.
find_path(GLPANEL_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT GLPANEL_CLI11_INCLUDE_DIR)
  message(FATAL_ERROR "CLI11's headers not found (libcli11-dev on Debian)")
endif()
file(COPY ${GLPANEL_CLI11_INCLUDE_DIR}/CLI DESTINATION ${PROJECT_BINARY_DIR}/cli11)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/cli11)

add_subdirectory(runtime)
add_subdirectory(host-windows)
add_subdirectory(output_file)
add_subdirectory(vcl)
add_subdirectory(mesh)
add_subdirectory(glpanel)
include(${PROJECT_SOURCE_DIR}/cmake/glpanelHeaders.cmake)
# Every Windows program of the component runs on the real OpenGL.
target_link_libraries(glpanel_component PUBLIC opengl32)
add_subdirectory(tools)
# Forms are converted by the build machine's converter, through the same
# function as everywhere else.
add_executable(glpanel::formconv IMPORTED)
set_target_properties(glpanel::formconv PROPERTIES IMPORTED_LOCATION "${GLPANEL_HOST_FORMCONV}")
include(${PROJECT_SOURCE_DIR}/cmake/glpanelForms.cmake)
add_subdirectory(app)
# The viewer is built as any program using the package is, through the names
# the installed package gives the component and the mesh library.
add_library(glpanel INTERFACE)
target_link_libraries(glpanel INTERFACE glpanel_component glpanel_vcl glpanel_platform
  glpanel_host_startup glpanel_output_file glpanel_runtime opengl32)
add_library(glpanel::glpanel ALIAS glpanel)
add_library(glpanel::mesh ALIAS glpanel_mesh)
add_subdirectory(examples/viewer)
add_subdirectory(bench/windows)

option(GLPANEL_WINDOWS_TESTS "Build the test suite that runs under Wine" ON)
if(GLPANEL_WINDOWS_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
