# The XML element tree, reader and writer, and the random driver of the reader.
qz_add_gtest(xml_tree_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_tree_test.cpp
             LIBS qzxmlcrypto TIMEOUT 60)
qz_add_gtest(xml_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_reader_test.cpp
             LIBS qzxmlcrypto TIMEOUT 120)
qz_add_gtest(xml_writer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_writer_test.cpp
             LIBS qzxmlcrypto TIMEOUT 60)
foreach(t xml_tree_test xml_reader_test xml_writer_test)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core)
endforeach()
# The random driver: a plain program with a fixed seed and count.
add_executable(xml_random_driver ${CMAKE_CURRENT_LIST_DIR}/xml_random_driver.cpp
               $<TARGET_OBJECTS:qz_crash_exit>)
target_link_libraries(xml_random_driver PRIVATE qzxmlcrypto)
add_test(NAME xml_random_driver COMMAND xml_random_driver 20261227 5000)
set_tests_properties(xml_random_driver PROPERTIES TIMEOUT 300)
