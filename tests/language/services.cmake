# JSON wide-text helpers.
qz_add_gtest(json_wide_test SOURCES json_wide_test.cpp LIBS qzlanguage TIMEOUT 60)

# Service addresses against the stand-in crypto module (a DLL named as the
# installed application's, in a folder of its own) and service-address files
# that make_service_fixtures.py encrypts for it at test time; product
# information and the URL log.
add_library(standin_qzcrypto SHARED standin_crypto.cpp)
set_target_properties(standin_qzcrypto PROPERTIES PREFIX "" OUTPUT_NAME qzCrypto64
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/standin_crypto)
set(QZ_SERVICE_FIXTURES_DIR ${CMAKE_BINARY_DIR}/tests/service_fixtures)
file(MAKE_DIRECTORY ${QZ_SERVICE_FIXTURES_DIR})
add_test(NAME service_fixtures
         COMMAND ${QZ_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/make_service_fixtures.py
                 ${QZ_SERVICE_FIXTURES_DIR})
set_tests_properties(service_fixtures PROPERTIES FIXTURES_SETUP service_fixtures TIMEOUT 60)
qz_add_gtest(service_domain_test SOURCES service_domain_test.cpp LIBS qzlanguage
             TIMEOUT 60 RESOURCE_LOCK velto_product_registry)
set_tests_properties(service_domain_test PROPERTIES FIXTURES_REQUIRED service_fixtures
                     WORKING_DIRECTORY ${QZ_SERVICE_FIXTURES_DIR})
add_dependencies(service_domain_test standin_qzcrypto)
qz_add_gtest(product_info_test SOURCES product_info_test.cpp LIBS qzlanguage
             TIMEOUT 60 RESOURCE_LOCK velto_product_registry)
