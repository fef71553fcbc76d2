# Binary archives and bit streams. The record table's expected bytes are made
# by Python's struct at test time (archive_oracle.py).
if(QZ_PYTHON3)
  add_test(NAME archive_oracle
           COMMAND ${QZ_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/archive_oracle.py
                   ${CMAKE_CURRENT_BINARY_DIR}/archive_oracle.txt)
  set_tests_properties(archive_oracle PROPERTIES FIXTURES_SETUP archive_oracle TIMEOUT 30)
  qz_add_gtest(archive_test SOURCES archive_test.cpp LIBS qzcore TIMEOUT 60)
  set_tests_properties(archive_test PROPERTIES FIXTURES_REQUIRED archive_oracle
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
