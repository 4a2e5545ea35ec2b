# The README's program built from the installed package with pkg-config
# alone, as a build without CMake would: its form converted and embedded with
# the two programs glpanel.pc names, then one compiler line. Run without a
# display, with --output, it writes its picture.
#
#   cmake -DWORK=... -DCXX=... -P pkg_config_build.cmake   (after install_and_build.cmake)
set(prefix "${WORK}/moved-prefix")
set(source "${WORK}/readme-source")
set(build "${WORK}/pkg-config-build")
file(REMOVE_RECURSE "${build}")
file(MAKE_DIRECTORY "${build}")
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_LIBDIR})

function(run output)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${build}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

run(flags pkg-config --cflags --libs glpanel)
run(formconv pkg-config --variable=formconv glpanel)
if(NOT EXISTS "${formconv}")
  message(FATAL_ERROR "glpanel.pc names ${formconv}, which is not installed")
endif()

run(ignored "${formconv}" embed "${source}/MainForm.dfm" MainForm.dfm TMAINFORM.cpp)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(ignored "${CXX}" -std=c++20 -o hello "${source}/main.cpp" TMAINFORM.cpp ${flags})

# No display: --output renders headless and writes the form's client area.
unset(ENV{DISPLAY})
run(ignored "${build}/hello" --output hello.png)
file(READ "${build}/hello.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "hello --output hello.png wrote no PNG (starts ${signature})")
endif()
message(STATUS "built the README's program with pkg-config from ${prefix}; it drew hello.png headless")
