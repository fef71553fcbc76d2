# The vector byte copy against memcpy, and the text operations that copy
# blocks with the vector copy off and on.
qz_add_gtest(textcopy_test SOURCES textcopy_test.cpp LIBS qzcore TIMEOUT 120)
