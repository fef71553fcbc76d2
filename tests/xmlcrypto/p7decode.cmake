# Enveloped-data decryption. make_p7_fixtures.py makes keys, certificates,
# PFX files and messages with openssl at test time (fixture p7_fixtures);
# the stand-in vendor library pair is built into bin/vendor/<case>/.
set(QZ_P7_DIR ${CMAKE_CURRENT_BINARY_DIR}/p7)
file(MAKE_DIRECTORY ${QZ_P7_DIR})
find_program(QZ_OPENSSL openssl)

function(qz_vendor_standin target folder name)
  add_library(${target} SHARED vendor_standin.cpp)
  target_compile_definitions(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/vendor/${folder}
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/vendor/${folder})
endfunction()
qz_vendor_standin(vendor_pair_first pair jrsysCryptoDll STANDIN_EMPTY)
qz_vendor_standin(vendor_pair_second pair jrsysMSCryptoDll)
qz_vendor_standin(vendor_single_first single jrsysCryptoDll STANDIN_EMPTY)
qz_vendor_standin(vendor_nofree_first nofree jrsysCryptoDll STANDIN_EMPTY)
qz_vendor_standin(vendor_nofree_second nofree jrsysMSCryptoDll STANDIN_NO_FREE)

if(QZ_PYTHON3 AND QZ_OPENSSL)
  add_test(NAME p7_fixtures COMMAND ${QZ_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/make_p7_fixtures.py ${QZ_P7_DIR})
  set_tests_properties(p7_fixtures PROPERTIES FIXTURES_SETUP p7_fixtures TIMEOUT 120)
  qz_add_gtest(p7decode_test SOURCES p7decode_test.cpp LIBS qzxmlcrypto TIMEOUT 120)
  add_dependencies(p7decode_test vendor_pair_first vendor_pair_second vendor_single_first
                   vendor_nofree_first vendor_nofree_second)
  set_tests_properties(p7decode_test PROPERTIES FIXTURES_REQUIRED p7_fixtures
                       WORKING_DIRECTORY ${QZ_P7_DIR})
endif()
