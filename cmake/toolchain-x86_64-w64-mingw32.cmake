# Cross-compiling for Windows with Debian's mingw-w64 (posix thread model, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARNWICK_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TARNWICK_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_TRIPLET}-windres)

include("${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake")
