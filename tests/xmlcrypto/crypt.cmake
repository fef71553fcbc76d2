# RC4, MD5 and the SHA family against published vectors and the table that
# tests/data/make_crypto_vectors.py writes with Python's hashlib (fixture
# crypto_vectors, defined with the Base64 test in tests/core/base64.cmake).
qz_add_gtest(crypt_test SOURCES crypt_test.cpp LIBS qzxmlcrypto TIMEOUT 120)
set_tests_properties(crypt_test PROPERTIES FIXTURES_REQUIRED crypto_vectors
                     WORKING_DIRECTORY ${QZ_CRYPTO_VECTORS_DIR})
