add_executable(bench_smallblock ${CMAKE_CURRENT_LIST_DIR}/bench_smallblock.cpp)
target_link_libraries(bench_smallblock PRIVATE qzcore)
