# The vector and table paths of the texts and the conversion engines against
# plain paths and the system's conversions on the same inputs.
qz_add_gtest(fastpaths_test SOURCES fastpaths_test.cpp LIBS qzcore TIMEOUT 120)
