# Code pages, conversion engines, character maps and UTF-8 coders of qzcore.
# The tables in cptables/ are generated data; cptables/generate.py rebuilds
# them and the test codepage_tables_current checks they are up to date.
target_sources(qzcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qz_cptables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_cpengines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_cpmanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_charmaps.cpp
)

find_program(QZ_PYTHON3 python3)
if(BUILD_TESTING AND QZ_PYTHON3)
  add_test(NAME codepage_tables_current
           COMMAND ${QZ_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/cptables/generate.py
                   --check ${CMAKE_CURRENT_LIST_DIR}/cptables)
  set_tests_properties(codepage_tables_current PROPERTIES TIMEOUT 120)
endif()
