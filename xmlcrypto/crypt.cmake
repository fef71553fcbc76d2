# RC4, MD5 and the SHA family. The SHA-1 and SHA-256 compression on the SHA
# extensions is compiled for those instructions alone (function attributes)
# and runs only after a run-time CPU check.
target_sources(qzxmlcrypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qz_rc4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_sha1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_sha512.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_sha_ni.cpp
)
