# Base64 coders. The vectors (hashes and Base64 texts from Python's hashlib
# and base64) are written at test time by tests/data/make_crypto_vectors.py;
# the crypto tests of tests/xmlcrypto read the same file.
set(QZ_CRYPTO_VECTORS_DIR ${CMAKE_BINARY_DIR}/tests/crypto_vectors CACHE INTERNAL "")
file(MAKE_DIRECTORY ${QZ_CRYPTO_VECTORS_DIR})
add_test(NAME crypto_vectors
         COMMAND ${QZ_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/data/make_crypto_vectors.py
                 ${QZ_CRYPTO_VECTORS_DIR}/vectors.txt)
set_tests_properties(crypto_vectors PROPERTIES FIXTURES_SETUP crypto_vectors TIMEOUT 120)
qz_add_gtest(base64_test SOURCES base64_test.cpp LIBS qzcore TIMEOUT 60)
set_tests_properties(base64_test PROPERTIES FIXTURES_REQUIRED crypto_vectors
                     WORKING_DIRECTORY ${QZ_CRYPTO_VECTORS_DIR})
