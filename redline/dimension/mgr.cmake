# The Dimension tool's manager of a view and its dimensions: numbering,
# segments and stored records. Static, position-independent, for
# NevraRedline.
if(NOT TOLVAR_FUZZ)
  add_library(redline_dimension_mgr STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dimension_mgr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dimension_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dimension_shape_events.cpp)
  target_include_directories(redline_dimension_mgr PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(redline_dimension_mgr PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(redline_dimension_mgr PUBLIC redline_dimension_shapes redline_dimension_pick_items
                        redline_dimension NevraView NevraUtils TolvarManager)
endif()
