# Two builds of the same sources give the same bytes, wherever the tree is and whenever it is built:
# no source or build folder in the objects, no link time in the PE header, and static archives
# without member dates or owners. None of this changes the code that is generated.
foreach(_lang C CXX)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:${_lang}>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
    "$<$<COMPILE_LANGUAGE:${_lang}>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
  set(CMAKE_${_lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${_lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
