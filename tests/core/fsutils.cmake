# File-system helpers, percent codec and number parsers; 2-D geometry.
# The folder-link tree is made by the host's shell before the test program
# runs (Wine cannot make symbolic links itself).
add_test(NAME fs_link_tree
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/fsutils_links.sh ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(fs_link_tree PROPERTIES FIXTURES_SETUP fs_link_tree TIMEOUT 30)
qz_add_gtest(fsutils_test SOURCES fsutils_test.cpp LIBS qzcore TIMEOUT 60)
set_tests_properties(fsutils_test PROPERTIES FIXTURES_REQUIRED fs_link_tree
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
qz_add_gtest(geometry_test SOURCES geometry_test.cpp LIBS qzcore TIMEOUT 60)
