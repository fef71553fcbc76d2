# Enveloped-data decryption: every CryptoAPI call is looked up at run time in
# the system folder's libraries, so nothing links against crypt32 or ncrypt.
target_sources(qzxmlcrypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qz_p7decode.cpp)
