// Call-sequence expectations for the test container's stand-in interfaces.
//
// Functions in this file (calls are named Site_<Method>, Frame_<Method>):
//   ExpectCallSequence  one call sequence stated once: every call of it (and
//                       the queries named beside it) is expected, the action
//                       runs, each must have come, and the recorded order must
//                       be exactly the sequence
//   RecordCall / TakeCalls   the record of the calls in order
// Macros in this file (after Wine's ieframe tests), for what is not one sequence:
//   SET_EXPECT(x)        x may be called once from now on
//   CHECK_EXPECT(x)      inside the stand-in: x must be expected; consumes it
//   CHECK_EXPECT2(x)     the same, for calls that may come more than once
//   CHECK_QUERY(x)       inside the stand-in, for a query: as CHECK_EXPECT2,
//                        but not recorded (proxies may answer later queries
//                        from their own cache)
//   CHECK_CALLED(x)      after the action: x must have been called; clears it
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

void RecordCall(const char* name);
// The names recorded since the last TakeCalls, in order.
std::vector<std::string> TakeCalls();

void ExpectCall(const std::string& name);
// In a stand-in: fails the test when name is not expected; records it when
// record is set; consumes the expectation when once is set.
void CheckCall(const std::string& name, bool once, bool record = true);
// After the action: fails the test when name was not called; clears it.
void CheckCalled(const std::string& name);

void ExpectCallSequence(const std::vector<std::string>& calls, const std::function<void()>& action,
                        const std::vector<std::string>& queries = {});

#define SET_EXPECT(func) ExpectCall(#func)
#define CHECK_EXPECT(func) CheckCall(#func, true)
#define CHECK_EXPECT2(func) CheckCall(#func, false)
#define CHECK_QUERY(func) CheckCall(#func, false, false)
#define CHECK_CALLED(func) CheckCalled(#func)
