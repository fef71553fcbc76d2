// A small raw Win32/COM container for the stand-in document server's tests.
//
// Classes in this file:
//   ContainerOptions   how the container answers (switches for the tests)
//   ExecRecord         one IOleCommandTarget::Exec the server made on the frame
//   TestContainer      frame and view windows, the client site with its
//                      in-place site, and the in-place frame with its command target
//
// Every method of the site and the frame checks an expectation
// (call_expectations.h); names are Site_<Method> and Frame_<Method>, and the
// queries the server makes are Site_QI_IOleInPlaceSite and
// Frame_QI_IOleCommandTarget. Queries that COM itself makes while marshalling
// (IUnknown, the object's own interfaces, the marshalling interfaces) are
// answered without an expectation.
//
// The site and frame objects live inside the container and are not freed by
// Release; the container checks in its destructor nothing, the tests read
// the reference counts. The container must outlive every proxy the server holds.
#pragma once

#include "call_expectations.h"

#include <windows.h>
#include <ole2.h>
#include <oleidl.h>
#include <docobj.h>
#include <map>
#include <string>
#include <vector>

struct ContainerOptions {
  HRESULT canInPlaceActivate = S_OK;
  // What the client item does: on UI deactivation ask the object's misc
  // status and hide an inside-out object with DoVerb(HIDE).
  bool hideInsideOutOnUIDeactivate = true;
  // Cut the frame's connections when the object leaves the in-place state,
  // as a container whose frame object is gone would.
  bool disconnectFrameOnInPlaceDeactivate = false;
  // Exec answers by command id; S_OK for ids not listed.
  std::map<DWORD, HRESULT> execResults;
};

struct ExecRecord {
  std::string group;  // "null" or the GUID text
  DWORD id = 0;
  DWORD option = 0;
  std::string in;     // docserver_text.h forms, as they arrived
  std::string out;
};

class TestContainer {
 public:
  TestContainer();
  ~TestContainer();
  TestContainer(const TestContainer&) = delete;
  TestContainer& operator=(const TestContainer&) = delete;

  // Makes the frame window (top-level) and the view (its child, 600 x 400).
  bool Create();

  HWND frameWindow() const { return frameWindow_; }
  HWND viewWindow() const { return viewWindow_; }
  RECT viewRect() const;
  IOleClientSite* site();
  IOleInPlaceFrame* frame();
  LONG siteRefs() const;
  LONG frameRefs() const;

  ContainerOptions options;
  // The object the site serves (for the client item's UI-deactivation step); not owned.
  IOleObject* object = nullptr;
  // Set by the frame's SetActiveObject (one reference), cleared by SetActiveObject(null).
  IOleInPlaceActiveObject* activeObject = nullptr;
  std::wstring activeObjectName;
  std::vector<ExecRecord> execs;
  // Filled by the site's OnUIDeactivate when it asked the object.
  DWORD miscStatusSeen = 0;

  struct Site;
  struct Frame;

 private:
  Site* site_;
  Frame* frame_;
  HWND frameWindow_ = nullptr;
  HWND viewWindow_ = nullptr;
};
