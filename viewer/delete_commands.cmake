# The self-extracted viewer's clean-up writer (delete_commands.cpp) as the
# static library viewer_cleanup, which the viewer program links. Included
# once, from viewer/CMakeLists.txt or, while that has not taken it, from the
# top-level build.
if(TARGET viewer_cleanup)
  return()
endif()
add_library(viewer_cleanup STATIC ${CMAKE_CURRENT_LIST_DIR}/delete_commands.cpp)
target_include_directories(viewer_cleanup PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(viewer_cleanup PUBLIC platform_fs)
