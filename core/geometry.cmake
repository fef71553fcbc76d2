# 2-D geometry of qzcore.
target_sources(qzcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qz_geometry.cpp)
