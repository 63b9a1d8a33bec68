# Tests of the Dimension tool's picks: the pick text forms, read and
# written against a scene of the process's own graphics session, and the
# pick items with their factory and markers, taken from the add-in's
# shared library as the viewer loads it.
if(TARGET redline_dimension_picks AND TARGET NevraView)
  tolvar_add_test(NAME redline_dimension_pick_text_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pick_texts_test.cpp
    LIBS redline_dimension_picks NevraView NevraUtils TolvarManager ${CMAKE_DL_LIBS})
  set_target_properties(redline_dimension_pick_text_tests PROPERTIES ENABLE_EXPORTS ON)
endif()
if(TARGET redline_dimension_pick_items AND TARGET NevraRedline)
  tolvar_add_test(NAME redline_dimension_pick_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pick_items_test.cpp
    LIBS NevraRedline NevraView NevraUtils TolvarManager ${CMAKE_DL_LIBS})
  set_target_properties(redline_dimension_pick_tests PROPERTIES ENABLE_EXPORTS ON)
endif()
