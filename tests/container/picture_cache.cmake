# The picture's resource decoded once per module: later loads share the
# frames, controls that share them animate at once and outlive each other.
qz_add_gtest(container_picture_cache_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_cache_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/controls_test.rc
  LIBS qzcontainer qzclasslib
  TIMEOUT 60)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/controls_test.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/resources/gif/loading.gif)
