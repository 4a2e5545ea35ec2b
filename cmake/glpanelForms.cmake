# glpanel_add_form(TARGET FORM.dfm [CLASS_FILE FILE] [FORM.dfm [CLASS_FILE FILE] ...])
#
# Builds each text form into TARGET: glpanel-formconv converts it to the
# binary form stream when it changes, and the stream is embedded in TARGET as
# the resource named after the form's class in capitals (the form of class
# TForm1 becomes TFORM1), which TApplication::CreateForm loads. The form
# file's name (relative to the top source folder) and the line of each object
# and property go with it, so that load errors name the form file and line.
# TARGET must link glpanel::glpanel (the registration uses the class
# library's Resources.h).
#
# The build also checks the form against its class: every handler the form
# binds must be a method of the class taking the event's parameters, and a
# field of a component's name must be a pointer to a component. A misnamed
# one stops the build with the compiler's message at the form file's line
# ("MainForm.dfm:9:63: error: 'PanelRendr' is not a member of 'TMainForm'").
# The check is compiled, never linked, with TARGET's include folders,
# definitions and libraries; it includes the file that defines the form
# class: CLASS_FILE when given, else a header next to the form of the same
# name (MainForm.h), else the first of TARGET's sources and the headers next
# to them that defines the class (a main.cpp holding the whole program). A
# form whose class no such file defines is not checked; the configure step
# says so.
#
# Both the project's own build and the installed package include this file,
# so a form builds the same way in either.

function(_glpanel_form_class_file out form class target)
  get_filename_component(dir "${form}" DIRECTORY)
  get_filename_component(stem "${form}" NAME_WE)
  set(candidates)
  foreach(ext h hpp hh hxx)
    list(APPEND candidates "${dir}/${stem}.${ext}")
  endforeach()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR source MATCHES "/glpanel_forms/")
      continue()
    endif()
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    list(APPEND candidates "${source}")
    get_filename_component(source_dir_of "${source}" DIRECTORY)
    get_filename_component(source_stem "${source}" NAME_WE)
    foreach(ext h hpp hh hxx)
      list(APPEND candidates "${source_dir_of}/${source_stem}.${ext}")
    endforeach()
  endforeach()
  foreach(candidate IN LISTS candidates)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      # The definition, not a declaration: "class TMainForm : public ..." or "class TMainForm {".
      file(STRINGS "${candidate}" definition LIMIT_COUNT 1
           REGEX "(class|struct)[ \t]+${class}[ \t]*(final[ \t]*)?[:{]")
      if(definition)
        set(${out} "${candidate}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(glpanel_add_form target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "glpanel_add_form: '${target}' is not a target")
  endif()
  if(NOT TARGET glpanel::formconv)
    message(FATAL_ERROR "glpanel_add_form: glpanel::formconv is missing; find_package(glpanel) first")
  endif()
  # FORM.dfm, each optionally followed by CLASS_FILE FILE.
  set(forms)
  set(expect_class_file FALSE)
  foreach(arg IN LISTS ARGN)
    if(expect_class_file)
      list(LENGTH forms count)
      math(EXPR last "${count} - 1")
      get_filename_component(arg "${arg}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      set(_class_file_${last} "${arg}")
      set(expect_class_file FALSE)
    elseif(arg STREQUAL "CLASS_FILE")
      if(NOT forms)
        message(FATAL_ERROR "glpanel_add_form: CLASS_FILE comes after the form it is for")
      endif()
      set(expect_class_file TRUE)
    else()
      list(APPEND forms "${arg}")
    endif()
  endforeach()
  if(expect_class_file)
    message(FATAL_ERROR "glpanel_add_form: CLASS_FILE needs a file")
  endif()

  set(index 0)
  foreach(form IN LISTS forms)
    get_filename_component(form "${form}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${form}")
      message(FATAL_ERROR "glpanel_add_form: no form file ${form}")
    endif()
    # The class is on the form's first object line: object Form1: TForm1.
    file(STRINGS "${form}" header LIMIT_COUNT 1
         REGEX "^[ \t]*(object|inherited|inline)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*:[ \t]*[A-Za-z_][A-Za-z0-9_]*")
    if(NOT header MATCHES ":[ \t]*([A-Za-z_][A-Za-z0-9_]*)")
      message(FATAL_ERROR "glpanel_add_form: ${form} does not start with 'object Name: TClass'; is it a text form?")
    endif()
    set(class "${CMAKE_MATCH_1}")
    string(TOUPPER "${class}" resource)
    # A changed class name must change the resource's name: configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${form}")

    # The name load errors give the form file: from the top source folder.
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${form}" NORMALIZE inside)
    if(inside)
      file(RELATIVE_PATH shown_name "${CMAKE_SOURCE_DIR}" "${form}")
    else()
      set(shown_name "${form}")
    endif()

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/glpanel_forms/${target}")
    set(source "${dir}/${resource}_resource.cpp")
    add_custom_command(
      OUTPUT "${source}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
      COMMAND glpanel::formconv embed "${form}" "${shown_name}" "${source}"
      DEPENDS glpanel::formconv "${form}"
      COMMENT "Building ${shown_name} in as the form resource ${resource}"
      VERBATIM)
    # A source of the target itself, so the registration is always linked in.
    target_sources(${target} PRIVATE "${source}")

    if(DEFINED _class_file_${index})
      set(class_file "${_class_file_${index}}")
    else()
      _glpanel_form_class_file(class_file "${form}" "${class}" ${target})
    endif()
    if(class_file)
      set(check "${dir}/${resource}_names.cpp")
      add_custom_command(
        OUTPUT "${check}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
        COMMAND glpanel::formconv names "${form}" "${class_file}" "${check}"
        DEPENDS glpanel::formconv "${form}"
        COMMENT "Naming the handlers and fields of ${shown_name}"
        VERBATIM)
      set(check_target ${target}_${resource}_names)
      add_library(${check_target} OBJECT "${check}")
      target_include_directories(${check_target} PRIVATE
        "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
      target_compile_definitions(${check_target} PRIVATE
        "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
      target_compile_options(${check_target} PRIVATE "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>")
      target_link_libraries(${check_target} PRIVATE "$<TARGET_PROPERTY:${target},LINK_LIBRARIES>")
      # The target waits for the check, so that a misnamed handler stops its build.
      add_dependencies(${target} ${check_target})
    else()
      message(STATUS "glpanel_add_form: no file defining ${class} found for ${shown_name}; "
                     "its handlers are checked when it loads (CLASS_FILE names the file)")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()
