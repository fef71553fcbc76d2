# The container's unreferenced services: the HTTP upload against a server of
# the test on 127.0.0.1, the version text of two small DLLs made here (one
# with a version resource, one without), the registry text reader, the log
# file and the open-in-browser test over the stored preference.
add_library(services_versioned_dll SHARED services_dll.c services_versioned.rc)
add_library(services_plain_dll SHARED services_dll.c)
set_target_properties(services_versioned_dll services_plain_dll PROPERTIES PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
qz_add_gtest(container_services_test
  SOURCES container_services_test.cpp
  LIBS qzcontainer qzclasslib ws2_32
  RESOURCE_LOCK velto_product_registry
  TIMEOUT 120)
add_dependencies(container_services_test services_versioned_dll services_plain_dll)
