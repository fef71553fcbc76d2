# The double-byte pages' block step against a plain decoder over the pages'
# trail ranges.
qz_add_gtest(dbcsblocks_test SOURCES dbcsblocks_test.cpp LIBS qzcore TIMEOUT 120)
