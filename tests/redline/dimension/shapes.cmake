# Tests of the Dimension tool's drawn dimensions: value texts, text forms,
# the factory and what the shapes draw, in a scene of the process's own
# graphics session, taken from the add-in's shared library.
if(TARGET redline_dimension_shapes AND TARGET NevraRedline)
  tolvar_add_test(NAME redline_dimension_shape_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dimension_shapes_test.cpp
    LIBS NevraRedline NevraView NevraUtils TolvarManager ${CMAKE_DL_LIBS})
  set_target_properties(redline_dimension_shape_tests PROPERTIES ENABLE_EXPORTS ON)
endif()
# A drawn dimension in a document's picture, with the add-in's resource
# library beside the program as the add-in's tests have it.
if(TARGET redline_dimension_shapes AND TARGET NevraRedline)
  tolvar_add_test(NAME redline_dimension_picture_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dimension_picture_test.cpp
    LIBS NevraRedline NevraView NevraUtils TolvarManager NevraMDReader platform_com platform_config platform_image
         ${CMAKE_DL_LIBS})
  tolvar_beside(redline_dimension_picture_tests NevraReviewerRes)
endif()
# The manager, numbering and stored records of dimensions in a document's
# view. Its own program: the dimension counter is process-wide.
if(TARGET redline_dimension_mgr AND TARGET NevraRedline)
  tolvar_add_test(NAME redline_dimension_mgr_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dimension_mgr_test.cpp
    LIBS NevraRedline NevraView NevraUtils TolvarManager NevraMDReader platform_com platform_config platform_image
         platform_resource ${CMAKE_DL_LIBS})
  tolvar_beside(redline_dimension_mgr_tests NevraReviewerRes)
endif()
# Placing and editing drawn dimensions with events at pixel positions of a
# document's view.
if(TARGET redline_dimension_mgr AND TARGET NevraRedline)
  tolvar_add_test(NAME redline_dimension_placement_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dimension_placement_test.cpp
    LIBS NevraRedline NevraView NevraUtils TolvarManager NevraMDReader platform_com platform_config platform_image
         platform_resource ${CMAKE_DL_LIBS})
  tolvar_beside(redline_dimension_placement_tests NevraReviewerRes)
endif()
