# Binary archives and bit streams of qzcore.
target_sources(qzcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qz_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_bitstream.cpp
)
