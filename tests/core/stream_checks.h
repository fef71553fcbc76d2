// Checks every reference-counted stream must pass, whatever holds its bytes.
//
// Classes in this file: none; CheckSharedStreamWrites().
#ifndef QZ_TESTS_STREAM_CHECKS_H
#define QZ_TESTS_STREAM_CHECKS_H

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "qz_streams.h"

// Four threads share one empty stream, taking and dropping references all
// the while: first each writes its own 1 KiB chunks of the first 256 KiB
// with WriteAt, then each appends 100 16-byte records with Write. Every chunk
// must hold its writer's bytes and every record must arrive whole and once
// on a 16-byte boundary: an append that is not atomic tears or overlaps them.
namespace stream_checks {
constexpr int kThreads = 4, kChunks = 256, kChunk = 1024, kRecords = 100, kRecord = 16;
constexpr int64_t kChunkBytes = int64_t(kChunks) * kChunk;
}  // namespace stream_checks

inline void CheckSharedStreamWrites(IQZ_FileStream* stream) {
  using namespace stream_checks;
  std::vector<int> failures(kThreads, 0);
  const auto runAll = [&](void (*body)(IQZ_FileStream*, int, int&)) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] { body(stream, t, failures[t]); });
    for (std::thread& thread : threads) thread.join();
  };
  runAll([](IQZ_FileStream* s, int t, int& failed) {
    std::vector<uint8_t> chunk(kChunk);
    for (int c = t; c < kChunks; c += kThreads) {
      std::memset(chunk.data(), c + 1, kChunk);
      IQZ_FileStream* held = s->AddRef();
      if (!held->WriteAt(chunk.data(), int64_t(c) * kChunk, kChunk)) ++failed;
      held->Release();
    }
  });
  runAll([](IQZ_FileStream* s, int t, int& failed) {
    uint8_t record[kRecord] = {};
    for (int r = 0; r < kRecords; ++r) {
      record[0] = static_cast<uint8_t>(t);
      record[1] = static_cast<uint8_t>(r);
      record[kRecord - 1] = 0xEE;
      IQZ_FileStream* held = s->AddRef();
      if (!held->Write(record, kRecord)) ++failed;
      held->Release();
    }
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  const int64_t size = stream->GetSize();
  ASSERT_EQ(size, kChunkBytes + int64_t(kThreads) * kRecords * kRecord);
  std::vector<uint8_t> all(static_cast<size_t>(size));
  ASSERT_TRUE(stream->ReadAt(all.data(), 0, all.size()));
  for (int c = 0; c < kChunks; ++c)
    for (int i = 0; i < kChunk; ++i)
      ASSERT_EQ(all[size_t(c) * kChunk + i], static_cast<uint8_t>(c + 1)) << "chunk " << c;
  std::set<int> records;
  for (int64_t at = kChunkBytes; at < size; at += kRecord) {
    const uint8_t* r = all.data() + at;
    EXPECT_EQ(r[kRecord - 1], 0xEE) << "torn record at " << at;
    records.insert(r[0] * 1000 + r[1]);
  }
  EXPECT_EQ(records.size(), size_t(kThreads) * kRecords);
}

#endif  // QZ_TESTS_STREAM_CHECKS_H
