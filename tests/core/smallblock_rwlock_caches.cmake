qz_add_gtest(smallblock_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/smallblock_test.cpp LIBS qzcore TIMEOUT 120)
qz_add_gtest(rwlock_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rwlock_test.cpp LIBS qzcore TIMEOUT 120)
qz_add_gtest(caches_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/caches_test.cpp LIBS qzcore TIMEOUT 60)
