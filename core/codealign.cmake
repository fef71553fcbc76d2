# Hot loops of the library start on a 64-byte boundary. On this project's
# test machines (AMD EPYC under Wine) an unchanged loop ran up to twice as
# long when an unrelated edit moved it across a cache line (wide Find: 0.67
# against 1.13-1.32 of std's time); with aligned loops the loop-bound
# figures (Find, Replace) stayed put across rebuilds that moved the code.
target_compile_options(qzcore PRIVATE -falign-loops=64)
