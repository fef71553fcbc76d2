# Arrays, hash maps and the sorted map of qzcore.
target_sources(qzcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qz_unitarray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_arraycheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_segarray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_chainedmaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_compactmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_sortedmap.cpp
)
