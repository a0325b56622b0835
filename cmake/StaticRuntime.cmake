# Windows executables and DLLs carry their C and C++ runtimes (and winpthreads) inside,
# so the Tools folder and the program need nothing but Windows system DLLs.
if(WIN32)
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()

# The Linux tools we ship run on any Linux: linked statically (they use no name service, so
# nothing of the C library is loaded at run time), they need no library of the system's.
# tools/CMakeLists.txt links them so; the libraries they use are found as static archives.
option(TARNWICK_STATIC_TOOLS "Link the tools statically (Linux release builds)" OFF)
if(TARNWICK_STATIC_TOOLS AND NOT WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
  # A build folder configured before keeps the shared library it found then.
  if(ZLIB_LIBRARY_RELEASE AND NOT ZLIB_LIBRARY_RELEASE MATCHES "\\.a$")
    unset(ZLIB_LIBRARY_RELEASE CACHE)
  endif()
endif()
