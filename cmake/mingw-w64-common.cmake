# What both MinGW-w64 toolchain files share; they set GLPANEL_MINGW_TRIPLET first.
set(CMAKE_C_COMPILER ${GLPANEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLPANEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${GLPANEL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GLPANEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their compiler's run-time libraries (libstdc++, libgcc,
# winpthread) inside, so that they run without DLLs from the build machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
