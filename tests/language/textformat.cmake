qz_add_gtest(language_format_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lang_format_test.cpp LIBS qzlanguage)
