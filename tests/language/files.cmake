# The generated language files under a test install folder beside the test
# programs (bin/langfixtures), plain and RC4-encrypted.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(QZ_LANG_FIXTURES ${CMAKE_BINARY_DIR}/bin/langfixtures)
add_custom_command(OUTPUT ${QZ_LANG_FIXTURES}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/fixtures/make_language_files.py
          ${QZ_LANG_FIXTURES} ${QZ_LANG_FIXTURES}/stamp
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fixtures/make_language_files.py)
add_custom_target(language_fixtures DEPENDS ${QZ_LANG_FIXTURES}/stamp)

qz_add_gtest(language_lookup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lang_lookup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lang_lookup_test.rc
  LIBS qzlanguage)
qz_add_gtest(language_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lang_files_test.cpp LIBS qzlanguage
             TIMEOUT 60 RESOURCE_LOCK velto_product_registry)
add_dependencies(language_files_test language_fixtures)
qz_add_gtest(language_localize_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lang_localize_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lang_localize_test.rc
  LIBS qzlanguage TIMEOUT 60 RESOURCE_LOCK velto_product_registry)
add_dependencies(language_localize_test language_fixtures)
