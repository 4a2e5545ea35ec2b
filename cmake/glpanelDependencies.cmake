# What the X11 driver links that has no CMake package of its own: xcb-glx,
# the GLX extension on Xlib's own xcb connection. Both the project's build
# and the installed package define it here, as the imported target
# glpanel::xcb_glx, so installed files name no library path of the build
# machine.
if(NOT TARGET glpanel::xcb_glx)
  find_path(GLPANEL_XCB_GLX_INCLUDE_DIR xcb/glx.h)
  find_library(GLPANEL_XCB_GLX_LIBRARY xcb-glx)
  if(NOT GLPANEL_XCB_GLX_INCLUDE_DIR OR NOT GLPANEL_XCB_GLX_LIBRARY)
    message(FATAL_ERROR "xcb-glx not found (its headers and library: libxcb-glx0-dev on Debian)")
  endif()
  add_library(glpanel::xcb_glx UNKNOWN IMPORTED)
  set_target_properties(glpanel::xcb_glx PROPERTIES
    IMPORTED_LOCATION "${GLPANEL_XCB_GLX_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${GLPANEL_XCB_GLX_INCLUDE_DIR}")
endif()

# xkbcommon's keysyms and compose tables, for what keys type
# (platform/keyboard_text), as the imported target glpanel::xkbcommon.
if(NOT TARGET glpanel::xkbcommon)
  find_path(GLPANEL_XKBCOMMON_INCLUDE_DIR xkbcommon/xkbcommon-compose.h)
  find_library(GLPANEL_XKBCOMMON_LIBRARY xkbcommon)
  if(NOT GLPANEL_XKBCOMMON_INCLUDE_DIR OR NOT GLPANEL_XKBCOMMON_LIBRARY)
    message(FATAL_ERROR "xkbcommon not found (its headers and library: libxkbcommon-dev on Debian)")
  endif()
  add_library(glpanel::xkbcommon UNKNOWN IMPORTED)
  set_target_properties(glpanel::xkbcommon PROPERTIES
    IMPORTED_LOCATION "${GLPANEL_XKBCOMMON_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${GLPANEL_XKBCOMMON_INCLUDE_DIR}")
endif()

# RandR (the screen's refresh rate, for the X11 driver's own swap pacing)
# comes with CMake's FindX11, run before this file where X11 is wanted; say
# plainly when the system lacks it rather than leave an unknown target to the
# linker.
if(TARGET X11::X11 AND NOT TARGET X11::Xrandr)
  message(FATAL_ERROR "Xrandr not found (its headers and library: libxrandr-dev on Debian)")
endif()

# What the Wayland driver links, through pkg-config: the client library, its
# EGL window and cursor helpers, and xkbcommon for the keyboard; as the
# imported target glpanel::wayland for the same reason as above.
if(NOT TARGET glpanel::wayland)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GLPANEL_WAYLAND REQUIRED IMPORTED_TARGET GLOBAL wayland-client wayland-egl wayland-cursor xkbcommon)
  add_library(glpanel::wayland INTERFACE IMPORTED GLOBAL)
  target_link_libraries(glpanel::wayland INTERFACE PkgConfig::GLPANEL_WAYLAND)
endif()
