# The unique-identifier generator (SHA-1 of the crypto family, CryptoAPI
# random numbers).
target_sources(qzxmlcrypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qz_uniqueid.cpp)
target_link_libraries(qzxmlcrypto PUBLIC advapi32)
