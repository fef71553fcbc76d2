# The view's progress reports: the bar's own position against a plain
# progress control, and no paint of the bar inside a report.
qz_add_gtest(container_progress_paint_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/container_progress_paint_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/controls_test.rc
  LIBS qzcontainer qzclasslib comctl32
  TIMEOUT 60)
