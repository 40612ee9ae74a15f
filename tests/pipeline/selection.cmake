brevanto_test(test_selectionwatcher SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_selectionwatcher.cpp
  DEPS brevanto_pipeline)
