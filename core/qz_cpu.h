// Processor features found at run time, and the byte copy that uses them.
//
// Functions in this file:
//   QZ_CpuHasAvx2     AVX2 in the processor and its register state enabled
//   QZ_CopyBytes      copy of a non-overlapping byte range
//   QZ_UseVectorCopy  chooses between the vector copy and memcpy
//
// The vector copy (256-bit loads and stores, the destination's stores
// aligned) is used when the processor has AVX2; otherwise, or after
// QZ_UseVectorCopy(false), QZ_CopyBytes is memcpy. Both copy exactly the
// bytes asked for and write nothing outside the destination range.
#ifndef QZ_CPU_H
#define QZ_CPU_H

#include <cstddef>

bool QZ_CpuHasAvx2() noexcept;

// Copies bytes from 'from' to 'to'; the two ranges must not overlap. 0 bytes
// copies nothing (the pointers may then be null).
void QZ_CopyBytes(void* to, const void* from, size_t bytes) noexcept;

// true: the vector copy when the processor has AVX2 (the default); false:
// memcpy. Returns whether the vector copy is now in use. For tests and
// benchmarks that compare the two; call it while no other thread copies.
bool QZ_UseVectorCopy(bool use) noexcept;

#endif  // QZ_CPU_H
