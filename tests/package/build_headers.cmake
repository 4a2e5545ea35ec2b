# Configures and builds tests/package/headers against the installed package.
#   cmake -DWORK=... -DSOURCE=... -DGENERATOR=... -P build_headers.cmake
foreach(step IN ITEMS configure build)
  if(step STREQUAL "configure")
    set(command "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/headers-build" -G "${GENERATOR}"
        "-DCMAKE_PREFIX_PATH=${WORK}/moved-prefix")
  else()
    set(command "${CMAKE_COMMAND}" --build "${WORK}/headers-build" -j 2)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the headers' ${step} failed (${status}):\n${out}")
  endif()
endforeach()
