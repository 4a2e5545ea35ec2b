# The build's check of form files, from an installed package: a program whose
# form file names its handlers and fields rightly builds and loads its form;
# one whose form file names a handler its class does not have, a handler of
# the wrong parameters or a field that cannot hold the component fails to
# build, with the compiler's message at the form file's line.
#
#   cmake -DBUILD_DIR=... -DCONFIG=... -DGENERATOR=... -DPROJECT=... -DWORK=... -P form_check.cmake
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

function(configure name)
  run("${CMAKE_COMMAND}" -S "${WORK}/${name}" -B "${WORK}/${name}-build" -G "${GENERATOR}"
      "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DCMAKE_PREFIX_PATH=${prefix}")
endfunction()

# Named rightly: it builds, and the program loads its form.
file(COPY "${PROJECT}/" DESTINATION "${WORK}/right")
configure(right)
run("${CMAKE_COMMAND}" --build "${WORK}/right-build" -j 2)
run("${WORK}/right-build/form_check")

# Named wrongly, the form class in main.cpp as a one-file program has it:
# each fault is reported at its line of the form file.
file(COPY "${PROJECT}/" DESTINATION "${WORK}/wrong")
file(READ "${WORK}/wrong/MainForm.h" header)
file(READ "${WORK}/wrong/main.cpp" main)
string(REPLACE "#pragma once\n" "" header "${header}")
string(REPLACE "#include \"MainForm.h\"\n" "${header}" main "${main}")
string(REPLACE "TGLPanel* Panel = nullptr;" "int Panel = 0;" main "${main}")
string(REPLACE "void PanelMouseDown(vcl::TObject*, vcl::TMouseButton" "void PanelMouseDown(vcl::TObject*, int"
       main "${main}")
string(REPLACE ".Field(\"Panel\", &TMainForm::Panel)" "" main "${main}")
string(REPLACE ".Method<&TMainForm::PanelMouseDown>(\"PanelMouseDown\")" "" main "${main}")
file(WRITE "${WORK}/wrong/main.cpp" "${main}")
file(REMOVE "${WORK}/wrong/MainForm.h")
file(READ "${WORK}/wrong/MainForm.dfm" form)
string(REPLACE "OnTimer = StatusTimer" "OnTimer = StatusTimr" form "${form}")
file(WRITE "${WORK}/wrong/MainForm.dfm" "${form}")
configure(wrong)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/wrong-build" -j 2
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "a form file naming what its class does not have built:\n${out}")
endif()
foreach(expected IN ITEMS
        "MainForm.dfm:4:[^\n]*the field Panel of the form class must be a pointer to a component"
        "MainForm.dfm:7:[^\n]*the handler PanelMouseDown of OnMouseDown must be a method taking TMouseEvent"
        "MainForm.dfm:11:[^\n]*StatusTimr")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the build's output lacks '${expected}':\n${out}")
  endif()
endforeach()
