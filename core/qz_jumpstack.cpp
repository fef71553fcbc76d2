// The per-thread stack of jump frames and the operations of the protected
// construct.
#include <cstring>

#include "qz_jump.h"
#include "qz_platform.h"

namespace {

constexpr int32_t kTopLevel = QZ_JUMP_LEVELS - 1;  // receives only the overflow code

// The calling thread's stack when it has frames, else null.
QZ_JumpStack* CurrentStack() {
  QZ_JumpStack** slot = QZ_GetJumpStackSlot();
  QZ_JumpStack* stack = slot ? *slot : nullptr;
  return stack && stack->frames ? stack : nullptr;
}

// The frame of the innermost open level. A nesting deeper than the stack
// (only reachable by calling the operations by hand) shares the top frame, so
// no access ever leaves the array.
QZ_JumpFrame* InnermostFrame(QZ_JumpStack* stack) {
  if (stack->index < 0) return nullptr;
  return &stack->frames[stack->index < kTopLevel ? stack->index : kTopLevel];
}

bool IsError(int32_t code) { return (code & 0xFF) != 0; }

// Levels that hold a resume point.
bool CanResumeAt(int32_t level) { return level >= 0 && level < kTopLevel; }

// The code goes into the frame before the jump: the resume point only tests
// setjmp's result against 0 (the forms the language allows for it) and reads
// the code from there.
[[noreturn]] void JumpTo(QZ_JumpFrame& frame, int32_t code) {
  frame.code = code != 0 ? code : 1;
  QZ_LongJump(frame.jumpBuffer, frame.code);
}

}  // namespace

QZ_JumpFrame::QZ_JumpFrame() : code(0) { std::memset(jumpBuffer, 0, sizeof(jumpBuffer)); }

void QZ_CreateJumpStack(QZ_JumpStack** slot) {
  if (!slot) return;
  QZ_JumpStack* stack = new QZ_JumpStack;
  *slot = stack;
  if (!stack) return;
  stack->index = -1;
  stack->frames = new QZ_JumpFrame[QZ_JUMP_LEVELS];
  // The C runtime stores the vector registers with aligned moves; a manager
  // that hands out less aligned blocks leaves the stack without frames.
  if (stack->frames && reinterpret_cast<uintptr_t>(stack->frames) % alignof(QZ_JumpFrame) != 0) {
    delete[] stack->frames;
    stack->frames = nullptr;
  }
}

void QZ_DestroyJumpStack(QZ_JumpStack** slot) {
  if (!slot || !*slot) return;
  delete[] (*slot)->frames;
  delete *slot;
  *slot = nullptr;
}

bool QZ_JumpStack::CanEnter() {
  QZ_JumpStack* stack = CurrentStack();
  QZ_JumpFrame* frame = stack ? InnermostFrame(stack) : nullptr;
  if (!frame) return false;
  if (stack->index < kTopLevel) return true;
  frame->code = QZ_JUMP_OVERFLOW;
  return false;
}

char* QZ_TryBegin(char* flag) {
  *flag = 0;
  if (QZ_JumpStack* stack = CurrentStack()) ++stack->index;
  return flag;
}

// Closes the innermost level and sets the flag when its code passes test.
template <class Test>
bool TakeInnermost(char* flag, Test test) {
  QZ_JumpStack* stack = CurrentStack();
  QZ_JumpFrame* frame = stack ? InnermostFrame(stack) : nullptr;
  if (!frame || !test(frame->code)) return false;
  --stack->index;
  *flag = 1;
  return true;
}

bool QZ_TryCatch(char* flag, int32_t code) {
  return TakeInnermost(flag, [code](int32_t raised) { return raised == code; });
}

bool QZ_TryCatchAll(char* flag) { return TakeInnermost(flag, IsError); }

void QZ_TryEnd(char* flag) {
  QZ_JumpStack* stack = CurrentStack();
  if (*flag == 0 && stack && stack->index >= 0) --stack->index;
}

void QZ_TryEndAndRethrow(char* flag) {
  QZ_JumpStack* stack = CurrentStack();
  QZ_JumpFrame* frame = stack ? InnermostFrame(stack) : nullptr;
  if (*flag != 0 || !frame || !CanResumeAt(stack->index - 1) || !IsError(frame->code)) return;
  // The inner level is closed before the jump, so that the enclosing
  // construct's handlers see their own level as the innermost one.
  const int32_t code = frame->code;
  --stack->index;
  JumpTo(stack->frames[stack->index], code);
}

void QZ_Rethrow() {
  QZ_JumpStack* stack = CurrentStack();
  if (!stack || !CanResumeAt(stack->index)) return;
  const int32_t code = stack->frames[stack->index + 1].code;
  if (IsError(code)) JumpTo(stack->frames[stack->index], code);
}

int32_t QZ_GetExceptionCode() {
  QZ_JumpStack* stack = CurrentStack();
  if (!stack || stack->index + 1 < 0 || stack->index + 1 > kTopLevel) return 0;
  return stack->frames[stack->index + 1].code;
}

void QZ_Raise(int32_t code) {
  QZ_JumpStack* stack = CurrentStack();
  if (!stack || !CanResumeAt(stack->index)) return;
  JumpTo(stack->frames[stack->index], code);
}

void QZ_LongJump(jmp_buf buffer, int32_t code) { longjmp(buffer, code); }

QZ_JumpFrame* QZ_CurrentJumpFrame() {
  QZ_JumpStack* stack = CurrentStack();
  return stack && CanResumeAt(stack->index) ? &stack->frames[stack->index] : nullptr;
}

int32_t QZ_CurrentJumpCode() {
  QZ_JumpStack* stack = CurrentStack();
  QZ_JumpFrame* frame = stack ? InnermostFrame(stack) : nullptr;
  return frame ? frame->code : 0;
}
