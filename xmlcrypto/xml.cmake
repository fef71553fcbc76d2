# The XML element tree, reader and writer.
target_sources(qzxmlcrypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/xml_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_writer.cpp)
