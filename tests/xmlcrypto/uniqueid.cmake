# The unique-identifier generator. The generator test writes
# uniqueid_check.txt; check_uniqueid.py then recomputes that identifier's
# node, time fields and state record with Python's hashlib.
set(QZ_UNIQUEID_DIR ${CMAKE_CURRENT_BINARY_DIR}/uniqueid)
file(MAKE_DIRECTORY ${QZ_UNIQUEID_DIR})
qz_add_gtest(uniqueid_test SOURCES uniqueid_test.cpp LIBS qzxmlcrypto TIMEOUT 120)
target_include_directories(uniqueid_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/core)
set_tests_properties(uniqueid_test PROPERTIES WORKING_DIRECTORY ${QZ_UNIQUEID_DIR}
                     FIXTURES_SETUP uniqueid_check)
if(QZ_PYTHON3)
  add_test(NAME uniqueid_crosscheck
           COMMAND ${QZ_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_uniqueid.py
                   ${QZ_UNIQUEID_DIR}/uniqueid_check.txt)
  set_tests_properties(uniqueid_crosscheck PROPERTIES FIXTURES_REQUIRED uniqueid_check TIMEOUT 60)
endif()
