# Processor feature checks and the vector byte copy of the texts.
target_sources(qzcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qz_cpu.cpp)
