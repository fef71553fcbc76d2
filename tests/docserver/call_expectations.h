// Call-sequence expectations for the test container's stand-in interfaces.
//
// Macros in this file (after Wine's ieframe tests):
//   DEFINE_EXPECT / DECLARE_EXPECT   the two flags of one expected call
//   SET_EXPECT(x)        x may be called once from now on
//   CHECK_EXPECT(x)      inside the stand-in: x must be expected; consumes it
//   CHECK_EXPECT2(x)     the same, for calls that may come more than once
//   CHECK_CALLED(x)      after the action: x must have been called; clears both flags
//   CHECK_NOT_CALLED(x)  after the action: x must not have been called
// Every CHECK_EXPECT also appends the name to a call record, so a test can
// assert the order of a whole sequence with TakeCalls().
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

void RecordCall(const char* name);
// The names recorded since the last TakeCalls, in order.
std::vector<std::string> TakeCalls();

#define DEFINE_EXPECT(func) bool expect_##func = false, called_##func = false
#define DECLARE_EXPECT(func) extern bool expect_##func, called_##func

#define SET_EXPECT(func) \
  do { expect_##func = true; } while (0)

#define CHECK_EXPECT2(func)                                          \
  do {                                                               \
    RecordCall(#func);                                               \
    if (!expect_##func) ADD_FAILURE() << "unexpected call " #func;   \
    called_##func = true;                                            \
  } while (0)

#define CHECK_EXPECT(func)   \
  do {                       \
    CHECK_EXPECT2(func);     \
    expect_##func = false;   \
  } while (0)

#define CHECK_CALLED(func)                                      \
  do {                                                          \
    EXPECT_TRUE(called_##func) << "expected call " #func;       \
    expect_##func = called_##func = false;                      \
  } while (0)

#define CHECK_NOT_CALLED(func)                                  \
  do {                                                          \
    EXPECT_FALSE(called_##func) << "unexpected call " #func;    \
    expect_##func = called_##func = false;                      \
  } while (0)
