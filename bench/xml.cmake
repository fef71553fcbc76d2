# XML reader and writer against pugixml 1.13 from Debian's source package,
# fetched into the build tree at configure time (never part of the
# repository) and built for the target, and against a plain memchr scan.
set(QZ_PUGIXML_DEST ${CMAKE_BINARY_DIR}/_deps/pugixml)
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh pugixml ${QZ_PUGIXML_DEST}
  OUTPUT_VARIABLE QZ_PUGIXML_SOURCE
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE QZ_PUGIXML_RESULT)
if(NOT QZ_PUGIXML_RESULT EQUAL 0 OR NOT EXISTS ${QZ_PUGIXML_SOURCE}/src/pugixml.hpp)
  message(FATAL_ERROR "pugixml: fetching Debian's pugixml source failed (${QZ_PUGIXML_RESULT})")
endif()
file(STRINGS ${QZ_PUGIXML_SOURCE}/src/pugixml.hpp QZ_PUGIXML_VERSION
     REGEX "define PUGIXML_VERSION ")
if(NOT QZ_PUGIXML_VERSION MATCHES "1130")
  message(FATAL_ERROR "pugixml: expected 1.13, found ${QZ_PUGIXML_VERSION}")
endif()
add_library(qzpugixml STATIC ${QZ_PUGIXML_SOURCE}/src/pugixml.cpp)
target_include_directories(qzpugixml SYSTEM PUBLIC ${QZ_PUGIXML_SOURCE}/src)
target_compile_options(qzpugixml PRIVATE -w)

add_executable(bench_xml ${CMAKE_CURRENT_LIST_DIR}/bench_xml.cpp)
target_link_libraries(bench_xml PRIVATE qzxmlcrypto qzpugixml)
