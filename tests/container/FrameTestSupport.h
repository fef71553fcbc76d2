// What the in-process tests of the container's frame, command bridge and
// frame hook share (container_frame_test.cpp, container_command_bridge_test.cpp,
// container_frame_hook_test.cpp): a page of two windows that records the
// registered messages, VARIANT builders, a recording server object, and two
// fixtures: a container whose item holds the recording object, and a
// container showing a document in the stand-in document server.
//
// Classes in this file (namespace frametest):
//   Page             the browser's window and the plug-in window that records
//   Var              an owned VARIANT
//   RecordingObject  an in-process server object that records commands
//   FrameTest        fixture: container with the recording object
//   ServerFrameTest  fixture: container over the stand-in document server
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <docobj.h>
#include <oleauto.h>

#include <functional>
#include <string>
#include <vector>

#include "AXDocConDoc.h"
#include "AXDocConView.h"
#include "CntrItem.h"
#include "FrameHook.h"
#include "InstanceFactory.h"
#include "MainFrame.h"
#include "StandinBrowser.h"
#include "classlib.h"
#include "MessagePump.h"
#include "StubOleObject.h"
#include "docserver_control.h"

namespace frametest {

using docserver::LineField;
using docserver::VariantToText;
using qztest::PumpUntil;

using qztest::PumpUntil;

inline std::string Hex(HRESULT hr) { return docserver::HexText(static_cast<unsigned long>(hr)); }

inline std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n  " + item;
  return text;
}

// ------------------------------------------------------------ the page

// A registered message that reached the plug-in window.
struct PageMessage {
  std::wstring name;
  WPARAM wParam;
  std::wstring first, second;
};

// A top-level "browser" window holding a child "plug-in" window whose
// procedure records the three registered messages; it can set a last-error
// value while it handles them, as a failed delivery would.
class Page {
 public:
  Page() {
    post_ = RegisterWindowMessageW(L"Post Message to HTML!");
    submit_ = RegisterWindowMessageW(L"Post Message to HTML Submit!");
    openUrl_ = RegisterWindowMessageW(L"Post Message to HTML Open URL!");
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Page::PluginProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"FrameTestPlugin";
    RegisterClassW(&wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"FrameTestBrowser";
    RegisterClassW(&wc);
    top_ = CreateWindowExW(0, L"FrameTestBrowser", L"browser", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           20, 20, 500, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    plugin_ = CreateWindowExW(0, L"FrameTestPlugin", L"plug-in", WS_CHILD | WS_VISIBLE, 0, 0, 480,
                              360, top_, nullptr, GetModuleHandleW(nullptr), nullptr);
    current_ = this;
    ShowWindow(top_, SW_SHOW);
  }
  ~Page() {
    DestroyWindow(top_);
    current_ = nullptr;
  }

  HWND top() const { return top_; }
  HWND plugin() const { return plugin_; }
  std::vector<PageMessage> messages;
  DWORD errorToSet = 0;

 private:
  static LRESULT CALLBACK PluginProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Page* page = current_;
    if (page != nullptr &&
        (message == page->post_ || message == page->submit_ || message == page->openUrl_)) {
      PageMessage m;
      m.wParam = wParam;
      if (message == page->post_) {
        m.name = L"Post Message to HTML!";
      } else {
        m.name = message == page->submit_ ? L"Post Message to HTML Submit!"
                                          : L"Post Message to HTML Open URL!";
        if (wParam) m.first = reinterpret_cast<const wchar_t*>(wParam);
        if (lParam) m.second = reinterpret_cast<const wchar_t*>(lParam);
      }
      page->messages.push_back(m);
      if (page->errorToSet) SetLastError(page->errorToSet);
      return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  inline static Page* current_ = nullptr;
  HWND top_ = nullptr;
  HWND plugin_ = nullptr;
  UINT post_ = 0, submit_ = 0, openUrl_ = 0;
};

// ------------------------------------------------------------ VARIANT builders

// An owned VARIANT.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  VARIANT* operator&() { return &v; }
};

// A one-dimensional array of BSTRs (null entries stay null BSTRs).
inline void MakeBstrArray(VARIANT* out, LONG lowerBound, const std::vector<const wchar_t*>& texts) {
  SAFEARRAYBOUND bound = {static_cast<ULONG>(texts.size()), lowerBound};
  SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 1, &bound);
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    if (texts[i] == nullptr) continue;
    LONG index = lowerBound + i;
    BSTR text = SysAllocString(texts[i]);
    SafeArrayPutElement(array, &index, text);
    SysFreeString(text);
  }
  V_VT(out) = VT_ARRAY | VT_BSTR;
  V_ARRAY(out) = array;
}

// ------------------------------------------------------------ a recording server object

// An in-process stand-in for the server's object: it records the commands
// it gets, counts its references, and can refuse, fail or throw.
// Nothing of its IOleObject is used by the sending procedure.
class RecordingObject : public qztest::StubOleObject, public IOleCommandTarget {
 public:
  enum class Throw { kNever, kInQueryStatus, kInExec };

  LONG refs = 1;
  bool offersCommandTarget = true;
  HRESULT statusResult = S_OK;
  DWORD statusFlags = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
  Throw throwAt = Throw::kNever;
  std::vector<std::string> calls;

  std::vector<std::string> TakeCalls() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject))
      *out = static_cast<IOleObject*>(this);
    else if (IsEqualIID(iid, IID_IOleCommandTarget) && offersCommandTarget)
      *out = static_cast<IOleCommandTarget*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }

  // IOleCommandTarget
  STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD commands[],
                           OLECMDTEXT* text) override {
    calls.push_back("QueryStatus group=" + std::string(group ? "set" : "null") +
                    " count=" + std::to_string(count) + " id=" + std::to_string(commands[0].cmdID) +
                    " flags=" + std::to_string(commands[0].cmdf) +
                    " text=" + (text ? "set" : "null"));
    if (throwAt == Throw::kInQueryStatus) AfxThrowMemoryException();
    commands[0].cmdf = statusFlags;
    return statusResult;
  }
  STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in,
                    VARIANT* out) override {
    calls.push_back("Exec group=" + std::string(group ? "set" : "null") + " id=" +
                    std::to_string(id) + " opt=" + std::to_string(option) +
                    " in=" + VariantToText(in) + " out=" + VariantToText(out));
    if (throwAt == Throw::kInExec) AfxThrowMemoryException();
    return S_OK;
  }
};

inline std::string RecordedStatus(int id) {
  return "QueryStatus group=null count=1 id=" + std::to_string(id) + " flags=0 text=null";
}
inline std::string RecordedExec(int id, const std::string& in, const std::string& out = "VT_EMPTY") {
  return "Exec group=null id=" + std::to_string(id) + " opt=0 in=" + in + " out=" + out;
}

// ------------------------------------------------------------ fixture: container with a recording object

// A container in the page's plug-in window whose document holds one item
// with the recording object. The frame's 200 ms timer is stopped: each
// test drives its ticks itself.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory_ = CInstanceFactory::CreateFactory(page_.plugin());
    ASSERT_NE(factory_, nullptr);
    frame_ = factory_->m_pFrame;
    ASSERT_NE(frame_, nullptr);
    doc_ = DYNAMIC_DOWNCAST(COleDocument, frame_->GetActiveDocument());
    ASSERT_NE(doc_, nullptr);
    KillTimer(frame_->m_hWnd, CMainFrame::kIdleTimer);
  }

  void TearDown() override {
    DetachObject();
    factory_->DestroyFrame();
    CInstanceFactory::DeleteFactory(factory_);
    EXPECT_EQ(object_.refs, 1) << "every reference the container took went back";
  }

  void AttachObject() {
    item_ = new CAXDocConCntrItem(doc_, factory_);
    object_.AddRef();
    item_->m_lpObject = &object_;
    factory_->m_pItem = item_;
  }

  void DetachObject() {
    if (item_ == nullptr) return;
    item_->m_lpObject = nullptr;
    object_.Release();
    item_->Delete(TRUE);
    item_ = nullptr;
  }

  bool ItemInDocument(COleClientItem* item) const {
    POSITION pos = doc_->GetStartPosition();
    while (COleClientItem* each = doc_->GetNextClientItem(pos))
      if (each == item) return true;
    return false;
  }

  void Tick(UINT_PTR id = CMainFrame::kIdleTimer) {
    SendMessageW(frame_->m_hWnd, WM_TIMER, id, 0);
  }

  Page page_;
  RecordingObject object_;
  CInstanceFactory* factory_ = nullptr;
  CMainFrame* frame_ = nullptr;
  COleDocument* doc_ = nullptr;
  CAXDocConCntrItem* item_ = nullptr;
};

// ------------------------------------------------------------ fixture: the stand-in server

// A small document file in the temporary folder; its path.
inline std::wstring WriteTempDocument(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = std::wstring(temp) + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  DWORD written = 0;
  WriteFile(file, "%PDF-1.4", 8, &written, nullptr);
  CloseHandle(file);
  return path;
}

// Removes the container and waits until every server it started has ended.
inline void EndContainer(CInstanceFactory* factory) {
  if (factory != nullptr) {
    factory->DestroyFrame();
    CInstanceFactory::DeleteFactory(factory);
  }
  for (const std::string& line : docserver::ReadLog()) {
    if (!docserver::GlobMatch(line, "* Server::Start *")) continue;
    DWORD pid = docserver::LinePid(line);
    EXPECT_TRUE(PumpUntil([&] { return docserver::WaitForProcessExit(pid, 0); }, 15000)) << pid;
  }
}

// A container in the page's plug-in window showing a document in the
// stand-in server, as the plug-in would open it.
class ServerFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(docserver::Reset());
    path_ = WriteTempDocument(L"container_frame_test.pdf");
    ASSERT_FALSE(path_.empty());

    factory_ = CInstanceFactory::CreateFactory(page_.plugin());
    ASSERT_NE(factory_, nullptr);
    factory_->SetMimeType(L"application/pdf");
    factory_->SetDocumentURL(L"http://example.test/doc.pdf");
    ASSERT_TRUE(factory_->OpenItemFile(CString(path_.c_str()) + L"|||http://example.test/doc.pdf"));
    item_ = factory_->m_pItem;
    ASSERT_NE(item_, nullptr);
    ASSERT_TRUE(item_->IsInPlaceActive());
    ASSERT_NE(item_->m_pInPlaceFrame, nullptr);
    ASSERT_NE(pid_ = LatestServer(), 0u);
  }

  // The process of the server started last.
  static DWORD LatestServer() {
    DWORD pid = 0;
    for (const std::string& line : docserver::ReadLog())
      if (docserver::GlobMatch(line, "* Server::Start *")) pid = docserver::LinePid(line);
    return pid;
  }

  void TearDown() override {
    if (target_ != nullptr) target_->Release();
    EndContainer(factory_);
    DeleteFileW(path_.c_str());
  }

  // Our own reference to the IOleCommandTarget of the hook the server has.
  IOleCommandTarget* HeldHookTarget() {
    if (target_ == nullptr) {
      target_ = reinterpret_cast<IOleCommandTarget*>(
          item_->m_pInPlaceFrame->GetInterface(&IID_IOleCommandTarget));
      target_->AddRef();
    }
    return target_;
  }

  // The server calls its frame's Exec; the line it logs for the call.
  std::string ServerRequest(DWORD id, const std::string& in, const std::string& out) {
    if (!docserver::RequestCallback(id, in, out, nullptr, pid_)) return "not delivered";
    std::string line;
    if (!log_.WaitFor("* >IOleCommandTarget::Exec id=" + std::to_string(id) + " *", 5000, &line))
      return "no call";
    return line;
  }

  Page page_;
  std::wstring path_;
  CInstanceFactory* factory_ = nullptr;
  CAXDocConCntrItem* item_ = nullptr;
  IOleCommandTarget* target_ = nullptr;
  DWORD pid_ = 0;
  docserver::LogCursor log_;
};

inline constexpr char kOpenInput[] = "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"http://example.test/next\",\"_self\"}";

}  // namespace frametest
