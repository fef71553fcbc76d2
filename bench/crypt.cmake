# Hash throughput on 16 KiB messages beside CryptoAPI's hashes in the same run.
add_executable(bench_crypt bench_crypt.cpp)
target_link_libraries(bench_crypt PRIVATE qzxmlcrypto advapi32)
