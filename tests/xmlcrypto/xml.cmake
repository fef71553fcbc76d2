# The XML element tree, reader and writer, and the random driver of the reader.
qz_add_gtest(xml_tree_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_tree_test.cpp
             LIBS qzxmlcrypto TIMEOUT 60)
qz_add_gtest(xml_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_reader_test.cpp
             LIBS qzxmlcrypto TIMEOUT 120)
foreach(t xml_tree_test xml_reader_test)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core)
endforeach()
