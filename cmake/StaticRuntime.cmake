# Windows executables and DLLs carry their C and C++ runtimes (and winpthreads) inside,
# so the Tools folder and the program need nothing but Windows system DLLs.
if(WIN32)
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
