# Tests of the Dimension tool's drawn dimensions: value texts, text forms,
# the factory and what the shapes draw, in a scene of the process's own
# graphics session, taken from the add-in's shared library.
if(TARGET redline_dimension_shapes AND TARGET NevraRedline)
  tolvar_add_test(NAME redline_dimension_shape_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dimension_shapes_test.cpp
    LIBS NevraRedline NevraView NevraUtils TolvarManager ${CMAKE_DL_LIBS})
  set_target_properties(redline_dimension_shape_tests PROPERTIES ENABLE_EXPORTS ON)
endif()
