# lumen_add_subfolders(): adds every folder below the current one that has a
# CMakeLists.txt, so that a new folder of tests, benchmarks or tools is built
# without being named anywhere.
function(lumen_add_subfolders)
  file(GLOB folders LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(folder ${folders})
    if(IS_DIRECTORY ${folder} AND EXISTS ${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()
