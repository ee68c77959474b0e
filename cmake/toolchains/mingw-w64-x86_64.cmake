# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KRT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KRT_MINGW_PREFIX}-windres)

# Besides the system's mingw root, roots given on the command line (a Qt built for Windows).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KRT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine on the build machine.
find_program(KRT_WINE_PROGRAM NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KRT_WINE_PROGRAM)
  # Without Wine's own diagnostics, which would mix into what the tests print.
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${KRT_WINE_PROGRAM})
endif()
