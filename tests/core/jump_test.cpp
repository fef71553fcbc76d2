// The jump-buffer stack under the protected construct: raise and catch,
// catch-all, codes without a low byte, raises from deep frames (whose
// destructors are skipped), rethrow through several levels, the level limit,
// and the answers of a thread without levels.
#include <gtest/gtest.h>

#include <string>

#include "qz_jump.h"
#include "qz_platform.h"

namespace {

int32_t Index() { return (*QZ_GetJumpStackSlot())->index; }

class JumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_CreateThreadRegistry();
    ASSERT_NE(QZ_GetJumpStackSlot(), nullptr);
    ASSERT_NE(*QZ_GetJumpStackSlot(), nullptr);
    ASSERT_NE((*QZ_GetJumpStackSlot())->frames, nullptr);
    ASSERT_EQ(Index(), -1);
  }
  void TearDown() override { QZ_DestroyThreadRegistry(); }
};

// Counts the objects whose destructor ran.
int g_destroyed = 0;
struct Counted {
  ~Counted() { ++g_destroyed; }
};

// A raise several calls below the construct, with an object that has a
// destructor in one of the frames in between.
__attribute__((noinline)) void RaiseBelow(int32_t code) {
  QZ_Raise(code);
  ADD_FAILURE() << "a raise inside an open level returned";
}
__attribute__((noinline)) void HoldsAnObject(int32_t code) {
  Counted object;
  RaiseBelow(code);
  ADD_FAILURE() << "the frame between the raise and the resume point went on";
}
__attribute__((noinline)) void DeepRaise(int32_t code) {
  HoldsAnObject(code);
  ADD_FAILURE() << "the frame below the construct went on";
}

struct Outcome {
  std::string handler;  // "region", "catch 5", "catch 6", "catch all" or "none"
  int32_t code = -1;    // QZ_GetExceptionCode in the handler
  bool flagSet = false;
  int32_t levelInHandler = -2;
};

__attribute__((noinline)) Outcome RunConstruct(int32_t raised) {
  // Written in the region and read after the jump: volatile by the setjmp rules.
  volatile bool regionEnded = false;
  Outcome out;
  out.handler = "none";
  QZ_TRY {
    DeepRaise(raised);
    regionEnded = true;
  }
  QZ_CATCH(5) {
    out.handler = "catch 5";
    out.code = QZ_GetExceptionCode();
    out.flagSet = qz_tryFlag == 1;
    out.levelInHandler = Index();
  }
  QZ_CATCH(6) {
    out.handler = "catch 6";
    out.code = QZ_GetExceptionCode();
    out.flagSet = qz_tryFlag == 1;
    out.levelInHandler = Index();
  }
  QZ_CATCH_ALL {
    out.handler = "catch all";
    out.code = QZ_GetExceptionCode();
    out.flagSet = qz_tryFlag == 1;
    out.levelInHandler = Index();
  }
  QZ_TRY_END;
  if (regionEnded) out.handler = "region";
  return out;
}

TEST_F(JumpTest, ARegionWithoutARaiseClosesItsLevel) {
  int32_t levelInRegion = -2;
  volatile bool handlerRan = false;
  QZ_TRY { levelInRegion = Index(); }
  QZ_CATCH_ALL { handlerRan = true; }
  QZ_TRY_END;
  EXPECT_EQ(levelInRegion, 0);
  EXPECT_FALSE(handlerRan);
  EXPECT_EQ(Index(), -1);
}

TEST_F(JumpTest, HandlersTakeTheCodesTheyTest) {
  struct Case {
    int32_t raised;
    const char* handler;
    int32_t code;
  } cases[] = {
      {5, "catch 5", 5},
      {6, "catch 6", 6},
      {7, "catch all", 7},
      {QZ_JUMP_OVERFLOW, "catch all", QZ_JUMP_OVERFLOW},
      {0x1234501, "catch all", 0x1234501},
      {-1, "catch all", -1},
      {256, "none", 0},  // low byte 0: no error for the catch-all; dropped
      {0, "catch all", 1},  // the C runtime's longjmp turns 0 into 1
  };
  for (const Case& c : cases) {
    g_destroyed = 0;
    const Outcome out = RunConstruct(c.raised);
    EXPECT_EQ(out.handler, c.handler) << c.raised;
    EXPECT_EQ(Index(), -1) << c.raised;
    EXPECT_EQ(g_destroyed, 0) << "a skipped frame ran a destructor, code " << c.raised;
    if (out.handler == "none") continue;
    EXPECT_EQ(out.code, c.code) << c.raised;
    EXPECT_TRUE(out.flagSet) << c.raised;
    EXPECT_EQ(out.levelInHandler, -1) << "the handler runs at the enclosing level, " << c.raised;
  }
}

TEST_F(JumpTest, ManyDeepRaisesLeaveTheStackAsItWas) {
  char* const frameBefore = static_cast<char*>(__builtin_frame_address(0));
  for (int i = 0; i < 20000; ++i) {
    const Outcome out = RunConstruct(5);
    ASSERT_EQ(out.handler, "catch 5") << i;
  }
  EXPECT_EQ(static_cast<char*>(__builtin_frame_address(0)), frameBefore);
  EXPECT_EQ(Index(), -1);
}

TEST_F(JumpTest, ARethrowPassesThroughTwoLevels) {
  std::string trace;
  int32_t outerCode = 0;
  QZ_TRY {  // level 0
    QZ_TRY {  // level 1
      QZ_TRY {  // level 2: no handler, the error goes on
        DeepRaise(9);
      }
      QZ_TRY_END_RETHROW;
      trace += "[level 1 region went on]";
    }
    QZ_CATCH(9) {
      trace += "level 1 caught at " + std::to_string(Index()) + ";";
      QZ_Rethrow();
      trace += "[rethrow returned]";
    }
    QZ_TRY_END;
    trace += "[level 0 region went on]";
  }
  QZ_CATCH(9) {
    trace += "level 0 caught at " + std::to_string(Index()) + ";";
    outerCode = QZ_GetExceptionCode();
  }
  QZ_TRY_END;
  EXPECT_EQ(trace, "level 1 caught at 0;level 0 caught at -1;");
  EXPECT_EQ(outerCode, 9);
  EXPECT_EQ(Index(), -1);
}

TEST_F(JumpTest, AnUntakenErrorRethrownAtTheEndReachesTheEnclosingLevel) {
  int32_t levelInOuterHandler = -2;
  int32_t code = 0;
  QZ_TRY {
    QZ_TRY { DeepRaise(7); }
    QZ_CATCH(8) { ADD_FAILURE() << "the inner handler took another code"; }
    QZ_TRY_END_RETHROW;
    ADD_FAILURE() << "the outer region went on";
  }
  QZ_CATCH(7) {
    levelInOuterHandler = Index();
    code = QZ_GetExceptionCode();
  }
  QZ_TRY_END;
  EXPECT_EQ(levelInOuterHandler, -1);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(Index(), -1);

  // Without an error, or at the outermost level, the end just closes the level.
  QZ_TRY {}
  QZ_TRY_END_RETHROW;
  EXPECT_EQ(Index(), -1);
  QZ_TRY { DeepRaise(7); }
  QZ_TRY_END_RETHROW;
  EXPECT_EQ(Index(), -1);
}

struct Nesting {
  int32_t levels = 0;
  int32_t deepestRegion = -1;
  int32_t caughtAt = -2;
  int32_t code = 0;
};

// Opens one level per call down to raiseAt, whose region raises; every level
// but the outermost passes the error on at its end. That takes a jump into
// each level's own resume point, and the level index must be right after each.
__attribute__((noinline)) void NestAndRaise(int32_t level, int32_t raiseAt, Nesting* n) {
  ++n->levels;
  QZ_TRY {
    n->deepestRegion = level;
    if (level == raiseAt)
      DeepRaise(3);
    else
      NestAndRaise(level + 1, raiseAt, n);
  }
  QZ_CATCH(level == 0 ? 3 : -1) {
    n->caughtAt = Index();
    n->code = QZ_GetExceptionCode();
  }
  QZ_TRY_END_RETHROW;
}

// Opens one level per call until a level cannot hold a resume point.
__attribute__((noinline)) void NestToTheLimit(int32_t level, Nesting* n) {
  ++n->levels;
  QZ_TRY {
    n->deepestRegion = level;
    NestToTheLimit(level + 1, n);
  }
  QZ_CATCH_ALL {
    n->caughtAt = Index();
    n->code = QZ_GetExceptionCode();
  }
  QZ_TRY_END;
}

TEST_F(JumpTest, FiveHundredElevenLevelsHoldResumePoints) {
  Nesting n;
  NestAndRaise(0, 510, &n);
  EXPECT_EQ(n.levels, 511);
  EXPECT_EQ(n.deepestRegion, 510);
  EXPECT_EQ(n.caughtAt, -1);
  EXPECT_EQ(n.code, 3);
  EXPECT_EQ(Index(), -1);
}

TEST_F(JumpTest, TheFiveHundredTwelfthLevelGetsTheOverflowCode) {
  Nesting n;
  NestToTheLimit(0, &n);
  EXPECT_EQ(n.levels, 512);
  EXPECT_EQ(n.deepestRegion, 510);  // the 512th region is skipped
  EXPECT_EQ(n.caughtAt, 510);       // its catch-all ran at the enclosing level
  EXPECT_EQ(n.code, QZ_JUMP_OVERFLOW);
  EXPECT_EQ(Index(), -1);
}

TEST_F(JumpTest, ARaiseWithoutAnOpenLevelReturns) {
  volatile bool returned = false;
  QZ_Raise(5);
  returned = true;
  EXPECT_TRUE(returned);
  EXPECT_EQ(Index(), -1);
  QZ_Rethrow();  // no enclosing level either
  EXPECT_EQ(QZ_GetExceptionCode(), 0);
}

TEST_F(JumpTest, EachThreadRaisesIntoItsOwnStack) {
  struct Worker {
    static void Run(void* p) {
      Outcome* out = static_cast<Outcome*>(p);
      if (!QZ_GetJumpStackSlot() || !*QZ_GetJumpStackSlot()) return;
      *out = RunConstruct(6);
      out->levelInHandler = Index();  // after the construct
    }
  };
  Outcome out;
  int32_t levelAfterWorker = -2;
  QZ_TRY {
    HANDLE thread = QZ_CreateThread(0, 0, Worker::Run, &out);
    EXPECT_NE(thread, nullptr);
    if (thread) {
      EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
      CloseHandle(thread);
    }
    levelAfterWorker = Index();
  }
  QZ_TRY_END;
  EXPECT_EQ(out.handler, "catch 6");
  EXPECT_EQ(out.levelInHandler, -1);
  EXPECT_EQ(levelAfterWorker, 0);  // this thread's open level was left alone
}

TEST(JumpWithoutLevels, AThreadWithoutAContextRunsRegionsUnprotected) {
  ASSERT_EQ(QZ_GetThreadRegistry(), nullptr);
  ASSERT_EQ(QZ_GetJumpStackSlot(), nullptr);
  char flag = 1;
  EXPECT_EQ(QZ_TryBegin(&flag), &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(QZ_JumpStack::CanEnter());
  EXPECT_FALSE(QZ_TryCatch(&flag, 5));
  EXPECT_FALSE(QZ_TryCatchAll(&flag));
  EXPECT_EQ(QZ_GetExceptionCode(), 0);
  QZ_TryEndAndRethrow(&flag);
  QZ_TryEnd(&flag);
  QZ_Rethrow();

  volatile int steps = 0;
  bool handlerRan = false;
  QZ_TRY {
    QZ_Raise(5);  // returns: there is no level to go to
    steps = steps + 1;
  }
  QZ_CATCH_ALL { handlerRan = true; }
  QZ_TRY_END;
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(handlerRan);
}

TEST_F(JumpTest, AStackWithoutFramesLeavesEverythingAlone) {
  QZ_JumpStack** slot = QZ_GetJumpStackSlot();
  QZ_JumpStack* real = *slot;
  QZ_JumpStack empty;
  empty.index = -1;
  empty.frames = nullptr;
  *slot = &empty;
  volatile int steps = 0;
  bool handlerRan = false;
  QZ_TRY {
    QZ_Raise(5);
    steps = steps + 1;
  }
  QZ_CATCH_ALL { handlerRan = true; }
  QZ_TRY_END_RETHROW;
  const int32_t index = empty.index;
  const bool canEnter = QZ_JumpStack::CanEnter();
  const int32_t code = QZ_GetExceptionCode();
  *slot = real;
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(handlerRan);
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(canEnter);
  EXPECT_EQ(code, 0);
}

TEST(JumpStackLife, CreateAndDestroyFillAndClearTheSlot) {
  QZ_CreateJumpStack(nullptr);
  QZ_DestroyJumpStack(nullptr);
  QZ_JumpStack* stack = nullptr;
  QZ_DestroyJumpStack(&stack);
  QZ_CreateJumpStack(&stack);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->index, -1);
  ASSERT_NE(stack->frames, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(stack->frames[0].jumpBuffer) % 16, 0u);
  for (int i : {0, 1, 510, 511}) {
    EXPECT_EQ(stack->frames[i].code, 0) << i;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(stack->frames[i].jumpBuffer);
    bool zero = true;
    for (size_t b = 0; b < sizeof(jmp_buf); ++b) zero = zero && bytes[b] == 0;
    EXPECT_TRUE(zero) << i;
  }
  QZ_DestroyJumpStack(&stack);
  EXPECT_EQ(stack, nullptr);
}

}  // namespace
