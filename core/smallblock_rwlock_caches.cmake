# The small-block and arena allocators, the reader/writer lock and the caches
# around the byte streams.
target_sources(qzcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qz_smallblock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_rwlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qz_caches.cpp
)
