// What one stand-in document server was asked, as an ordered list of calls,
// for the container's opening tests.
//
// Functions in this file:
//   ServerCalls        the calls one server process logged, in order
//   CallsThrough       the calls up to and including the first that matches
//   CallsAfter         the calls after the first that matches
//   CallsMatch         the calls against glob patterns, one for one
//   HandleText         a window handle as the server logs it
//   LogIndexOf         where in the whole log a server first logged an event
//   OpeningCalls       what an opening shows the server (Opening: its arguments)
//   ReleaseCalls, DeactivateAndReleaseCalls   how the container lets the object go
//
// A call is a log line without its pid and sequence number. Left out are the
// COM runtime's own traffic (IUnknown::QueryInterface either way: proxies
// ask for interfaces as they please), paints, the class object's
// registration and the frame's visibility reports (command 52, sent by the
// frame's timer whenever the thread gets to its messages). The expected
// server is one this process started (Server::Start parent=<this pid>).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "docserver_control.h"

inline std::vector<std::string> ServerCalls(DWORD pid) {
  static const char* const kIgnored[] = {
      "* IUnknown::QueryInterface *",          "* >IUnknown::QueryInterface *",
      "* Server::Paint *",                     "* Server::ClassRegistered *",
      "* Server::ClassRevoked *",              "* IOleCommandTarget::QueryStatus * id=52 *",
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

// The log's line number of the first event of that server; the log's
// length when there is none.
inline size_t LogIndexOf(DWORD pid, const std::string& event) {
  std::vector<std::string> log = docserver::ReadLog();
  for (size_t i = 0; i < log.size(); ++i)
    if (docserver::LinePid(log[i]) == pid && docserver::LineEvent(log[i]) == event) return i;
  return log.size();
}

inline std::string HandleText(HWND window) {
  return docserver::HexText(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
}

inline constexpr char kSampleUrl[] = "http://example.test/docs/sample.pdf";

inline std::string Quoted(const std::string& utf8) {
  return docserver::QuoteText(docserver::WideFromUtf8(utf8));
}

// What one opening is expected to show the server.
struct Opening {
  HWND frame = nullptr;
  HWND view = nullptr;
  RECT viewClient = {};  // the view's client rectangle: the clip the server gets
  std::wstring path;
  std::string mimeType = "application/pdf";
  std::string url = kSampleUrl;
  size_t size = 0;
  bool frameWindowCommand = true;  // command 51
};

// The opening: object creation, 51, 50, Load with its mode, the show verb
// with the in-place calls it makes back into the container, 49.
inline std::vector<std::string> OpeningCalls(const Opening& o) {
  const std::string clip = docserver::RectText(&o.viewClient);
  std::vector<std::string> calls = {
      "Server::Start parent=" + std::to_string(GetCurrentProcessId()) + " cmdline=\"-Embedding\"",
      "Server::ObjectCreated",
      "IClassFactory::CreateInstance outer=null iid=IOleObject result=0x00000000",
      "IOleObject::SetClientSite site=nonnull",
      "IOleObject::SetClientSite.end result=0x00000000",
  };
  if (o.frameWindowCommand) {
    calls.push_back(
        "IOleCommandTarget::QueryStatus group=null count=1 text=null id=51 flags=0x00000003 "
        "result=0x00000000");
    calls.push_back("IOleCommandTarget::Exec group=null id=51 opt=0 in=VT_I4:" +
                    std::to_string(static_cast<LONG>(reinterpret_cast<LONG_PTR>(o.frame))) +
                    " out=VT_EMPTY frame_window=" + HandleText(o.frame) +
                    " is_window=1 result=0x00000000");
  }
  const std::vector<std::string> rest = {
      "IOleCommandTarget::QueryStatus group=null count=1 text=null id=50 flags=0x00000003 result=0x00000000",
      "IOleCommandTarget::Exec group=null id=50 opt=0 in=VT_BSTR:" + Quoted(o.url) +
          " out=VT_BSTR:" + Quoted(o.mimeType) + " result=0x00000000",
      "IPersistFile::Load path=" + docserver::QuoteText(o.path) +
          " mode=0x00010030 result=0x00000000 size=" + std::to_string(o.size) + " header=*",
      "IOleObject::DoVerb verb=SHOW msg=null site=nonnull index=-1 hwndParent=" + HandleText(o.view) +
          " rect=(0,0,0,0)",
      ">IOleInPlaceSite::GetWindow result=0x00000000 hwnd=" + HandleText(o.view),
      ">IOleInPlaceSite::CanInPlaceActivate result=0x00000000",
      ">IOleInPlaceSite::OnInPlaceActivate result=0x00000000",
      ">IOleInPlaceSite::GetWindowContext result=0x00000000 frame=nonnull doc=null pos=(0,0,0,0) clip=" +
          clip + " cb=32 mdi=0 hwndFrame=" + HandleText(o.frame) + " accels=0",
      "Server::Window hwnd=* parent=" + HandleText(o.view) + " mode=child pos=" + clip,
      ">IOleInPlaceSite::OnUIActivate result=0x00000000",
      ">IOleInPlaceFrame::SetActiveObject object=nonnull name=\"Stand-in document\" result=0x00000000",
      ">IOleInPlaceFrame::SetBorderSpace widths=null result=0x00000000",
      "IOleObject::DoVerb.end result=0x00000000",
      "IOleCommandTarget::QueryStatus group=null count=1 text=null id=49 flags=0x00000003 result=0x00000000",
      "IOleCommandTarget::Exec group=null id=49 opt=0 in=VT_BSTR:" + Quoted(o.url) +
          " out=VT_EMPTY result=0x00000000",
  };
  calls.insert(calls.end(), rest.begin(), rest.end());
  return calls;
}

// The server's object released without having been shown.
inline std::vector<std::string> ReleaseCalls() {
  return {
      "IOleObject::Close save=1",
      "IOleObject::Close.end result=0x00000000",
      "IOleObject::SetClientSite site=null",
      "IOleObject::SetClientSite.end result=0x00000000",
      "Server::ObjectDestroyed",
      "Server::Exit reason=released",
  };
}

// An object active in place: deactivated, closed and released.
inline std::vector<std::string> DeactivateAndReleaseCalls() {
  std::vector<std::string> calls = {
      "IOleInPlaceObject::InPlaceDeactivate",
      ">IOleInPlaceFrame::SetActiveObject object=null name=null result=0x00000000",
      "IOleObject::GetMiscStatus aspect=1 result=0x00000000 status=0x00000000",
      ">IOleInPlaceSite::OnUIDeactivate undoable=0 result=0x00000000",
      "Server::WindowDestroyed hwnd=*",
      ">IOleInPlaceSite::OnInPlaceDeactivate result=0x00000000",
      "IOleInPlaceObject::InPlaceDeactivate.end result=0x00000000",
  };
  std::vector<std::string> release = ReleaseCalls();
  calls.insert(calls.end(), release.begin(), release.end());
  return calls;
}
