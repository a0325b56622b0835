# Shared by both mingw toolchain files; expects TARNWICK_TRIPLET.
# Libraries that Debian has no mingw package for (libjpeg) are built by scripts/setup
# into a cache folder; TARNWICK_DEPS overrides where that folder is.
if(DEFINED ENV{TARNWICK_DEPS})
  set(_deps "$ENV{TARNWICK_DEPS}")
elseif(DEFINED ENV{TARNWICK_CACHE})
  set(_deps "$ENV{TARNWICK_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_deps "$ENV{XDG_CACHE_HOME}/tarnwick")
else()
  set(_deps "$ENV{HOME}/.cache/tarnwick")
endif()

set(CMAKE_FIND_ROOT_PATH "/usr/${TARNWICK_TRIPLET}" "${_deps}/${TARNWICK_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefer static archives: nothing we ship may depend on a non-system DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES ".a")

# Tests run the Windows executables through wine64.
find_program(TARNWICK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TARNWICK_WINE64)
  find_program(TARNWICK_WINE64 NAMES wine64 wine)
endif()
if(TARNWICK_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TARNWICK_WINE64}")
endif()
