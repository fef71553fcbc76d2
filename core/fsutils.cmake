# File-system helpers, the URL percent codec and the number parsers of qzcore.
target_sources(qzcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qz_fsfolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_urlcodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_numparse.cpp
)
