# libpng for the picture code (imaging/). The Windows builds find the static library that
# scripts/lib/deps-png.sh builds from Debian's source into the dependency cache (MingwCommon.cmake
# puts the cache on the search path and asks for .a archives); the Linux tools use Debian's
# libpng-dev, its static archive when they are linked statically (TARNWICK_STATIC_TOOLS).
if(TARNWICK_STATIC_TOOLS AND NOT WIN32)
  # A build folder configured before keeps the shared library it found then.
  if(PNG_LIBRARY_RELEASE AND NOT PNG_LIBRARY_RELEASE MATCHES "\\.a$")
    unset(PNG_LIBRARY_RELEASE CACHE)
  endif()
  find_library(PNG_LIBRARY_RELEASE NAMES libpng16.a libpng.a)
endif()
find_package(PNG REQUIRED)
