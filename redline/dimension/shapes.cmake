# The Dimension tool's drawn dimensions: the shapes with their drawing,
# value texts and text forms, the manager settings they read, and the
# reader of stored dimension records. Stored
# records bring the text forms, so the fuzz configuration builds them too
# (fuzz/redline/markup_options_fuzz). Static, position-independent, for
# NevraRedline.
add_library(redline_dimension_shapes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dimension_value_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dimension_shapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dimension_shape_editing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dimension_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dimension_record.cpp)
target_include_directories(redline_dimension_shapes PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(redline_dimension_shapes PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(redline_dimension_shapes PUBLIC redline_dimension redline_draw NevraView NevraUtils
                      TolvarManager platform_diag)
