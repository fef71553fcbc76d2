// Jump-buffer error unwinding: a per-thread stack of resume points that lets
// deeply nested code leave on an error without C++ exceptions.
//
// Classes in this file:
//   QZ_JumpFrame  one level: the raised code and the resume point
//   QZ_JumpStack  the calling thread's levels (found through its context)
//
// A protected construct opens a level, records a resume point in it, runs its
// region, and tests the code at its handlers:
//
//   QZ_TRY {
//     ... QZ_Raise(5) anywhere below, on the same thread ...
//   } QZ_CATCH(5) {
//     ... runs at the enclosing level; QZ_GetExceptionCode() is 5 ...
//   } QZ_CATCH_ALL {
//     ... any code whose low byte is not 0 ...
//   } QZ_TRY_END;            // or QZ_TRY_END_RETHROW: an untaken error goes on
//                            // to the enclosing level
//
// Rules of use:
// - The region and the handlers must not leave the construct by return,
//   break, continue or goto: the level would stay open.
// - A jump leaves every function between the raise and the resume point
//   without running its clean-up: destructors of their objects do not run,
//   nothing they hold is released. Code below a protected region that may
//   raise must hold nothing that needs releasing.
// - Locals of the function holding the construct that the region changes and
//   a handler reads must be volatile (setjmp rules).
// - Each thread uses only its own stack; a raise never crosses threads.
// - A thread without a context (see the thread registry in qz_platform.h)
//   or whose stack could not be allocated has no levels: regions still run,
//   a raise returns to its caller, the handlers never run.
//
// Why the resume point is the C runtime's setjmp with a null frame:
// on x64 the toolchain's plain setjmp macro passes the caller's frame address,
// and the C runtime's longjmp then unwinds every frame in between through the
// system's exception dispatch. What that unwind does to frames compiled with
// this compiler's table-based exception handling is up to the unwinder and
// the compiler's personality routine, which differ between the system and
// its emulations, and the unwind is some twenty times slower than a plain
// jump. With a null frame longjmp restores the saved registers directly: no
// unwind runs, intermediate frames are skipped exactly as the rules above
// say, the same everywhere the C runtime runs. (GCC's __builtin_setjmp would
// also skip the unwind, but it is an internal facility of the compiler and
// cannot carry the code.)
#ifndef QZ_JUMP_H
#define QZ_JUMP_H

#include <setjmp.h>

#include <cstdint>

#include "qz_memory.h"

enum : int32_t {
  QZ_JUMP_LEVELS = 512,    // frames per stack; levels 0..510 hold resume points
  QZ_JUMP_OVERFLOW = 257,  // the code of a nesting deeper than the stack allows
};

// A new frame has code 0 and a zeroed buffer.
struct QZ_JumpFrame : public CQZ_Object {
  QZ_JumpFrame();
  ~QZ_JumpFrame() {}

  int32_t code;  // 0 while the region runs normally; the raised code after a jump
  jmp_buf jumpBuffer;  // aligned to 16 bytes by its type
};

// Invariants: index is -1 when no level is open; frames is null only when its
// allocation failed, and then every operation leaves the stack alone.
class QZ_JumpStack : public CQZ_Object {
 public:
  // On the calling thread's stack: true when the level just opened can hold a
  // resume point (index < 511); otherwise it records QZ_JUMP_OVERFLOW in the
  // top frame and returns false. False without a stack or level.
  static bool CanEnter();

  int32_t index;
  QZ_JumpFrame* frames;  // QZ_JUMP_LEVELS frames
};

// Stack life. Create stores a new stack with index -1 in *slot (null when it
// cannot be allocated); Destroy frees it and sets *slot to null. Both do
// nothing for a null slot, Destroy also for a null *slot.
void QZ_CreateJumpStack(QZ_JumpStack** slot);
void QZ_DestroyJumpStack(QZ_JumpStack** slot);

// The operations below act on the calling thread's stack. flag is the
// construct's one-byte variable, set when one of its handlers took the error.

// *flag = 0 and opens a level; returns flag.
char* QZ_TryBegin(char* flag);
// When the innermost level's code equals code: closes the level, *flag = 1,
// true.
bool QZ_TryCatch(char* flag, int32_t code);
// The same for any code whose low byte is not 0 (so 256 is no error here).
bool QZ_TryCatchAll(char* flag);
// Closes the level when no handler did (*flag is 0).
void QZ_TryEnd(char* flag);
// When no handler took the innermost level's error (low byte not 0) and an
// enclosing level exists: closes the level and jumps to the enclosing one
// with the code. Otherwise nothing (QZ_TryEnd then closes the level).
void QZ_TryEndAndRethrow(char* flag);
// In a handler: passes the code of the level just closed on to the enclosing
// level's resume point. Nothing when that code is no error or there is no
// enclosing level.
void QZ_Rethrow();
// The code of the level last closed; 0 without one.
int32_t QZ_GetExceptionCode();
// Jumps to the innermost level's resume point with code; returns at once when
// no level that holds a resume point is open. A code of 0 arrives as 1 (the
// C runtime's longjmp never makes setjmp return 0).
void QZ_Raise(int32_t code);
// The C runtime's longjmp (the construct's jumps store the code in the
// frame first; a direct call does not).
[[noreturn]] void QZ_LongJump(jmp_buf buffer, int32_t code);

// Used by the construct's macros: the innermost level's frame when it may
// hold a resume point, else null; and the innermost level's code (0 without a
// level).
QZ_JumpFrame* QZ_CurrentJumpFrame();
int32_t QZ_CurrentJumpCode();

// Records the resume point in the caller's frame (see the header comment).
// Its result is only compared with 0 in an if: the jumps store their code in
// the frame they resume.
#define QZ_SETJMP(buffer) _setjmp((buffer), nullptr)

#define QZ_TRY                                                  \
  {                                                             \
    char qz_tryFlag;                                            \
    QZ_TryBegin(&qz_tryFlag);                                   \
    if (QZ_JumpStack::CanEnter()) {                             \
      QZ_JumpFrame* const qz_tryFrame = QZ_CurrentJumpFrame();  \
      if (QZ_SETJMP(qz_tryFrame->jumpBuffer) == 0)              \
        qz_tryFrame->code = 0;                                  \
    }                                                           \
    if (QZ_CurrentJumpCode() == 0) {
#define QZ_CATCH(code) \
  }                    \
  else if (QZ_TryCatch(&qz_tryFlag, (code))) {
#define QZ_CATCH_ALL \
  }                  \
  else if (QZ_TryCatchAll(&qz_tryFlag)) {
#define QZ_TRY_END          \
  }                         \
  QZ_TryEnd(&qz_tryFlag);   \
  }                         \
  do {                      \
  } while (0)
#define QZ_TRY_END_RETHROW           \
  }                                  \
  QZ_TryEndAndRethrow(&qz_tryFlag);  \
  QZ_TryEnd(&qz_tryFlag);            \
  }                                  \
  do {                               \
  } while (0)

#endif  // QZ_JUMP_H
