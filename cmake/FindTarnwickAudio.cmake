# The libraries music is decoded and resampled with (scripts/lib/deps-audio.sh builds them):
# libsndfile with its codecs (libFLAC, libvorbis, libogg, libopus) and libsoxr, as static archives.
# Windows: all of them in the dependency cache folder of the target (found through the
# toolchain's root path). Linux: libsndfile and libsoxr in the cache's x86_64-linux-gnu folder,
# the codecs from Debian's -dev packages.
# Defines the imported target Tarnwick::audio.
if(TARGET Tarnwick::audio)
  return()
endif()

set(_audio_hints)
if(NOT WIN32)
  if(DEFINED ENV{TARNWICK_DEPS})
    set(_audio_deps "$ENV{TARNWICK_DEPS}")
  elseif(DEFINED ENV{TARNWICK_CACHE})
    set(_audio_deps "$ENV{TARNWICK_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_audio_deps "$ENV{XDG_CACHE_HOME}/tarnwick")
  else()
    set(_audio_deps "$ENV{HOME}/.cache/tarnwick")
  endif()
  set(_audio_hints "${_audio_deps}/x86_64-linux-gnu")
endif()

find_path(TARNWICK_SNDFILE_INCLUDE_DIR sndfile.h HINTS ${_audio_hints} PATH_SUFFIXES include NO_DEFAULT_PATH)
find_path(TARNWICK_SNDFILE_INCLUDE_DIR sndfile.h)
find_path(TARNWICK_SOXR_INCLUDE_DIR soxr.h HINTS ${_audio_hints} PATH_SUFFIXES include NO_DEFAULT_PATH)
find_path(TARNWICK_SOXR_INCLUDE_DIR soxr.h)

set(_audio_libraries)
set(_audio_missing)
# In link order: libsndfile before its codecs, libogg last.
foreach(_name sndfile FLAC vorbisenc vorbis opus ogg soxr)
  set(_var TARNWICK_AUDIO_${_name}_LIBRARY)
  find_library(${_var} NAMES lib${_name}.a HINTS ${_audio_hints} PATH_SUFFIXES lib NO_DEFAULT_PATH)
  find_library(${_var} NAMES lib${_name}.a)
  if(${_var})
    list(APPEND _audio_libraries "${${_var}}")
  else()
    list(APPEND _audio_missing lib${_name}.a)
  endif()
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(TarnwickAudio
  REQUIRED_VARS TARNWICK_SNDFILE_INCLUDE_DIR TARNWICK_SOXR_INCLUDE_DIR _audio_libraries
  REASON_FAILURE_MESSAGE "missing ${_audio_missing}: run scripts/setup")

if(TarnwickAudio_FOUND)
  add_library(Tarnwick::audio INTERFACE IMPORTED)
  set_target_properties(Tarnwick::audio PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${TARNWICK_SNDFILE_INCLUDE_DIR};${TARNWICK_SOXR_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${_audio_libraries}")
  if(NOT WIN32)
    set_property(TARGET Tarnwick::audio APPEND PROPERTY INTERFACE_LINK_LIBRARIES m)
  endif()
endif()
