// The reader/writer lock, over the system's slim lock and over its own
// fallback (forced through the test seam, since Wine has the slim lock).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qz_rwlock.h"

namespace {

enum class Kind { kSystem, kFallback };

class RWLockTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    QZ_RWLockForceFallback(GetParam() == Kind::kFallback);
    ASSERT_TRUE(QZ_CreateRWLock(&m_lock));
    QZ_RWLockForceFallback(false);
    ASSERT_EQ(m_lock->fallback != nullptr, GetParam() == Kind::kFallback);
  }
  void TearDown() override { QZ_DestroyRWLock(&m_lock); }

  QZ_RWLock* m_lock = nullptr;
};

// Waits until pred holds, with a long limit only as a hang guard.
template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 200000; ++i) {
    if (pred()) return true;
    Sleep(1);
  }
  return false;
}

TEST_P(RWLockTest, ReadersShareAndAWriterIsAlone) {
  QZ_RWLockAcquireShared(&m_lock);
  EXPECT_TRUE(QZ_RWLockTryAcquireShared(&m_lock));
  EXPECT_FALSE(QZ_RWLockTryAcquireExclusive(&m_lock));
  QZ_RWLockReleaseShared(&m_lock);
  QZ_RWLockReleaseShared(&m_lock);

  EXPECT_TRUE(QZ_RWLockTryAcquireExclusive(&m_lock));
  bool shared = true, exclusive = true;
  std::thread other([&] {
    shared = QZ_RWLockTryAcquireShared(&m_lock);
    exclusive = QZ_RWLockTryAcquireExclusive(&m_lock);
  });
  other.join();
  EXPECT_FALSE(shared);
  EXPECT_FALSE(exclusive);
  QZ_RWLockReleaseExclusive(&m_lock);
  EXPECT_TRUE(QZ_RWLockTryAcquireShared(&m_lock));
  QZ_RWLockReleaseShared(&m_lock);
}

// Readers and writers at once: a writer never sees another holder, readers
// never see a writer, and the writers' increments all arrive.
TEST_P(RWLockTest, UnderLoadAWriterIsAlwaysAlone) {
  std::atomic<int> readers{0}, writers{0};
  std::atomic<int> violations{0};
  int64_t counter = 0;
  constexpr int kReaders = 6, kWriters = 3, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        QZ_RWLockAcquireShared(&m_lock);
        ++readers;
        if (writers.load() != 0) ++violations;
        volatile int64_t seen = counter;
        (void)seen;
        --readers;
        QZ_RWLockReleaseShared(&m_lock);
      }
    });
  for (int t = 0; t < kWriters; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        QZ_RWLockAcquireExclusive(&m_lock);
        if (++writers != 1 || readers.load() != 0) ++violations;
        ++counter;
        --writers;
        QZ_RWLockReleaseExclusive(&m_lock);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(counter, int64_t(kWriters) * kRounds);
  if (m_lock->fallback) {
    EXPECT_EQ(m_lock->fallback->state, 0);
  }
}

TEST_P(RWLockTest, NullLocksAreIgnored) {
  QZ_RWLock* none = nullptr;
  QZ_RWLockAcquireShared(&none);
  QZ_RWLockReleaseShared(&none);
  QZ_RWLockAcquireExclusive(&none);
  QZ_RWLockReleaseExclusive(&none);
  EXPECT_FALSE(QZ_RWLockTryAcquireShared(&none));
  EXPECT_FALSE(QZ_RWLockTryAcquireExclusive(&none));
  QZ_RWLockAcquireShared(nullptr);
  EXPECT_FALSE(QZ_RWLockTryAcquireExclusive(nullptr));
  QZ_DestroyRWLock(&none);
  QZ_DestroyRWLock(nullptr);
  EXPECT_FALSE(QZ_CreateRWLock(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Both, RWLockTest, ::testing::Values(Kind::kSystem, Kind::kFallback),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::kSystem ? "System" : "Fallback";
                         });

// The fallback's state word through the sequence of two readers, a waiting
// writer and a reader queued behind it.
class RWLockFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_RWLockForceFallback(true);
    ASSERT_TRUE(QZ_CreateRWLock(&m_lock));
    QZ_RWLockForceFallback(false);
    ASSERT_NE(m_lock->fallback, nullptr);
  }
  void TearDown() override { QZ_DestroyRWLock(&m_lock); }
  uint32_t State() const { return static_cast<uint32_t>(m_lock->fallback->state); }

  QZ_RWLock* m_lock = nullptr;
};

TEST_F(RWLockFallbackTest, WritersArePreferredOverNewReaders) {
  QZ_RWLockAcquireShared(&m_lock);
  QZ_RWLockAcquireShared(&m_lock);
  EXPECT_EQ(State(), 0x00001000u);

  std::atomic<bool> writerIn{false}, readerIn{false};
  std::thread writer([&] {
    QZ_RWLockAcquireExclusive(&m_lock);
    writerIn = true;
    // The third reader queued behind this writer must still be out.
    EXPECT_FALSE(readerIn.load());
    QZ_RWLockReleaseExclusive(&m_lock);
  });
  ASSERT_TRUE(WaitFor([&] { return State() == 0x00401000u; }));
  EXPECT_FALSE(QZ_RWLockTryAcquireShared(&m_lock)) << "a writer waits";

  std::thread reader([&] {
    QZ_RWLockAcquireShared(&m_lock);
    readerIn = true;
    QZ_RWLockReleaseShared(&m_lock);
  });
  ASSERT_TRUE(WaitFor([&] { return (State() & QZRW_WAITING_READERS) == 1; }));
  EXPECT_EQ(State(), 0x00401001u);
  EXPECT_FALSE(writerIn.load());

  QZ_RWLockReleaseShared(&m_lock);
  QZ_RWLockReleaseShared(&m_lock);
  writer.join();
  reader.join();
  EXPECT_TRUE(writerIn.load());
  EXPECT_TRUE(readerIn.load());
  EXPECT_EQ(State(), 0u);
}

TEST_F(RWLockFallbackTest, AFullReaderCountMakesTheNextReaderWait) {
  // 2047 holders fill the active-reader bits; one more must not spill into
  // the waiting-writer bits.
  m_lock->fallback->state = static_cast<int32_t>(QZRW_ACTIVE_READERS);
  EXPECT_FALSE(QZ_RWLockTryAcquireShared(&m_lock));
  std::atomic<bool> in{false};
  std::thread reader([&] {
    QZ_RWLockAcquireShared(&m_lock);
    in = true;
  });
  ASSERT_TRUE(WaitFor([&] { return (State() & QZRW_WAITING_READERS) == 1; }));
  EXPECT_EQ(State() & QZRW_WAITING_WRITERS, 0u);
  EXPECT_FALSE(in.load());
  QZ_RWLockReleaseShared(&m_lock);  // one holder leaves and wakes it
  reader.join();
  EXPECT_TRUE(in.load());
  EXPECT_EQ(State(), QZRW_ACTIVE_READERS);
  m_lock->fallback->state = 0;
}

}  // namespace
