# Every target of ours builds with the same warnings; TARNWICK_WERROR turns them into errors.
option(TARNWICK_WERROR "Treat warnings as errors" OFF)

function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(TARNWICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
