# The animated picture's frames decoded once per module and shared.
target_sources(qzcontainer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PictureExCache.cpp)
