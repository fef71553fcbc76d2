# The UTF-8 engines' block steps against plain converters on long mixed texts.
qz_add_gtest(utf8blocks_test SOURCES utf8blocks_test.cpp LIBS qzcore TIMEOUT 120)
