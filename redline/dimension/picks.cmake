# The Dimension tool's stored pick texts: the readers and writers of the
# picks' text forms, which ".markup" files bring, so they build in the fuzz
# configuration as well (fuzz/redline/dimension_pick_fuzz). Static,
# position-independent, for NevraRedline.
add_library(redline_dimension_picks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pick_texts.cpp)
target_include_directories(redline_dimension_picks PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(redline_dimension_picks PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(redline_dimension_picks PUBLIC TolvarManager)
# The pick items with their markers, over the measurement geometry.
if(NOT TOLVAR_FUZZ)
  add_library(redline_dimension_pick_items STATIC
    ${CMAKE_CURRENT_LIST_DIR}/pick_items.cpp)
  target_include_directories(redline_dimension_pick_items PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(redline_dimension_pick_items PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(redline_dimension_pick_items PUBLIC redline_dimension_picks redline_dimension NevraUtils
                        TolvarManager)
endif()
