// What one stand-in document server was asked, as an ordered list of calls,
// for the container's opening tests.
//
// Functions in this file:
//   ServerCalls        the calls one server process logged, in order
//   CallsThrough       the calls up to and including the first that matches
//   CallsAfter         the calls after the first that matches
//   CallsMatch         the calls against glob patterns, one for one
//   HandleText         a window handle as the server logs it
//
// A call is a log line without its pid and sequence number. Left out are the
// COM runtime's own traffic (IUnknown::QueryInterface either way: proxies ask for
// interfaces as they please), paints, the class object's registration and
// the frame's visibility reports (command 52, sent by the frame's timer
// whenever the thread gets to its messages).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "docserver_control.h"

inline std::vector<std::string> ServerCalls(DWORD pid) {
  static const char* const kIgnored[] = {
      "* IUnknown::QueryInterface *", "* >IUnknown::QueryInterface *", "* Server::Paint *", "* Server::ClassRegistered *",
      "* Server::ClassRevoked *", "* IOleCommandTarget::QueryStatus * id=52 *",
      "* IOleCommandTarget::Exec * id=52 *"};
  std::vector<std::string> calls;
  for (const std::string& line : docserver::ReadLog()) {
    if (docserver::LinePid(line) != pid) continue;
    bool ignored = false;
    for (const char* pattern : kIgnored) ignored = ignored || docserver::GlobMatch(line, pattern);
    if (ignored) continue;
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    calls.push_back(second == std::string::npos ? line : line.substr(second + 1));
  }
  return calls;
}

inline std::vector<std::string> CallsThrough(const std::vector<std::string>& calls,
                                             const std::string& pattern) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (docserver::GlobMatch(calls[i], pattern))
      return std::vector<std::string>(calls.begin(), calls.begin() + i + 1);
  return calls;
}

inline std::vector<std::string> CallsAfter(const std::vector<std::string>& calls,
                                           const std::string& pattern) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (docserver::GlobMatch(calls[i], pattern))
      return std::vector<std::string>(calls.begin() + i + 1, calls.end());
  return {};
}

// Every call must match its pattern, in order, and no call may be missing
// or extra; the failure names the first difference and lists every call.
inline ::testing::AssertionResult CallsMatch(const std::vector<std::string>& calls,
                                             const std::vector<std::string>& patterns) {
  std::string problem;
  size_t n = calls.size() < patterns.size() ? calls.size() : patterns.size();
  for (size_t i = 0; i < n && problem.empty(); ++i)
    if (!docserver::GlobMatch(calls[i], patterns[i]))
      problem = "call " + std::to_string(i) + " is \"" + calls[i] + "\", expected \"" +
                patterns[i] + "\"";
  if (problem.empty() && calls.size() > patterns.size())
    problem = "unexpected call \"" + calls[patterns.size()] + "\"";
  if (problem.empty() && calls.size() < patterns.size())
    problem = "missing call \"" + patterns[calls.size()] + "\"";
  if (problem.empty()) return ::testing::AssertionSuccess();
  std::string all;
  for (const std::string& call : calls) all += "\n  " + call;
  return ::testing::AssertionFailure() << problem << "; the calls were:" << all;
}

inline std::string HandleText(HWND window) {
  return docserver::HexText(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
}
