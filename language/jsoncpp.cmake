# JsonCpp 1.9.5 from Debian's source package, fetched into the build tree at
# configure time (never part of the repository) and built for the target as
# a static library; the language module's JSON helpers and the service-address
# file reader use it.
set(QZ_JSONCPP_DEST ${CMAKE_BINARY_DIR}/_deps/jsoncpp)
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh libjsoncpp ${QZ_JSONCPP_DEST}
  OUTPUT_VARIABLE QZ_JSONCPP_SOURCE
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE QZ_JSONCPP_RESULT)
if(NOT QZ_JSONCPP_RESULT EQUAL 0 OR NOT EXISTS ${QZ_JSONCPP_SOURCE}/include/json/json.h)
  message(FATAL_ERROR "JsonCpp: fetching Debian's libjsoncpp source failed (${QZ_JSONCPP_RESULT})")
endif()
file(STRINGS ${QZ_JSONCPP_SOURCE}/include/json/version.h QZ_JSONCPP_VERSION
     REGEX "define JSONCPP_VERSION_STRING")
if(NOT QZ_JSONCPP_VERSION MATCHES "\"1\\.9\\.5\"")
  message(FATAL_ERROR "JsonCpp: expected 1.9.5, found ${QZ_JSONCPP_VERSION}")
endif()
add_library(qzjsoncpp STATIC
  ${QZ_JSONCPP_SOURCE}/src/lib_json/json_reader.cpp
  ${QZ_JSONCPP_SOURCE}/src/lib_json/json_value.cpp
  ${QZ_JSONCPP_SOURCE}/src/lib_json/json_writer.cpp)
target_include_directories(qzjsoncpp SYSTEM PUBLIC ${QZ_JSONCPP_SOURCE}/include)
target_compile_options(qzjsoncpp PRIVATE -w)

target_sources(qzlanguage PRIVATE ${CMAKE_CURRENT_LIST_DIR}/JsonWide.cpp)
target_link_libraries(qzlanguage PUBLIC qzjsoncpp)
