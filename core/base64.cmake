# Base64 coders of qzcore.
target_sources(qzcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qz_base64.cpp)
