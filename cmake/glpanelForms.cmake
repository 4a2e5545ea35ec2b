# glpanel_add_form(TARGET FORM.dfm [FORM.dfm ...])
#
# Builds each text form into TARGET: glpanel-formconv converts it to the
# binary form stream when it changes, and the stream is embedded in TARGET as
# the resource named after the form's class in capitals (the form of class
# TForm1 becomes TFORM1), which TApplication::CreateForm loads. TARGET must
# link glpanel::glpanel (the registration uses the class library's Resources.h).
#
# Both the project's own build and the installed package include this file,
# so a form builds the same way in either.

set(_glpanel_embed_resource_script "${CMAKE_CURRENT_LIST_DIR}/embed_resource.cmake")

function(glpanel_add_form target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "glpanel_add_form: '${target}' is not a target")
  endif()
  if(NOT TARGET glpanel::formconv)
    message(FATAL_ERROR "glpanel_add_form: glpanel::formconv is missing; find_package(glpanel) first")
  endif()
  foreach(form IN LISTS ARGN)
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
    string(TOUPPER "${CMAKE_MATCH_1}" resource)
    # A changed class name must change the resource's name: configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${form}")

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/glpanel_forms/${target}")
    set(binary "${dir}/${resource}.bin")
    set(source "${dir}/${resource}_resource.cpp")
    add_custom_command(
      OUTPUT "${binary}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
      COMMAND glpanel::formconv to-binary "${form}" "${binary}"
      DEPENDS glpanel::formconv "${form}"
      COMMENT "Converting ${form} to the binary form stream ${resource}"
      VERBATIM)
    add_custom_command(
      OUTPUT "${source}"
      COMMAND "${CMAKE_COMMAND}" -DNAME=${resource} "-DINPUT=${binary}" "-DOUTPUT=${source}"
              -P "${_glpanel_embed_resource_script}"
      DEPENDS "${binary}" "${_glpanel_embed_resource_script}"
      COMMENT "Embedding ${resource}"
      VERBATIM)
    # A source of the target itself, so the registration is always linked in.
    target_sources(${target} PRIVATE "${source}")
  endforeach()
endfunction()
