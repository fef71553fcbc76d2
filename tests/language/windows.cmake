qz_add_gtest(language_windows_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lang_windows_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lang_menus_test.rc
  LIBS qzlanguage)
qz_add_gtest(language_fonts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lang_fonts_test.cpp LIBS qzlanguage)
