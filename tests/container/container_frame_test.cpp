// The container's frame, its sending procedure and its frame hook, in
// process: the factory is made inside a window of this program, and the
// cases reach what the module's exports cannot (an object that records or
// throws, the frame's ticks one by one, a hook held after its item went,
// open-URL forwarding switched on, crafted SAFEARRAYs).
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
#include "docserver_control.h"

namespace {

using docserver::LineField;
using docserver::VariantToText;

// ------------------------------------------------------------ environment

std::vector<std::wstring> g_boxes;

int RecordBox(void*, LPCWSTR text, UINT, UINT) {
  g_boxes.push_back(text ? text : L"");
  return IDOK;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(AfxWinInit());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    AfxSetMessageBoxSink(RecordBox, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(g_boxes.empty()) << "a message box was shown";
    CoUninitialize();
  }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

using qztest::PumpUntil;

std::string Hex(HRESULT hr) { return docserver::HexText(static_cast<unsigned long>(hr)); }

std::string Join(const std::vector<std::string>& items) {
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

  static Page* current_;
  HWND top_ = nullptr;
  HWND plugin_ = nullptr;
  UINT post_ = 0, submit_ = 0, openUrl_ = 0;
};
Page* Page::current_ = nullptr;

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
void MakeBstrArray(VARIANT* out, LONG lowerBound, const std::vector<const wchar_t*>& texts) {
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
class RecordingObject : public IOleObject, public IOleCommandTarget {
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

  // IOleObject: nothing of it is used by the sending procedure.
  STDMETHODIMP SetClientSite(IOleClientSite*) override { return S_OK; }
  STDMETHODIMP GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override { return S_OK; }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
    *status = 0;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
};

std::string RecordedStatus(int id) {
  return "QueryStatus group=null count=1 id=" + std::to_string(id) + " flags=0 text=null";
}
std::string RecordedExec(int id, const std::string& in, const std::string& out = "VT_EMPTY") {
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

// --- the sending procedure ------------------------------------------------------------

TEST_F(FrameTest, SendingProcedureTakesAndGivesBackTheCommandTargetOnEveryPath) {
  AttachObject();
  const std::string frameValue =
      "VT_I4:" + std::to_string(static_cast<LONG>(reinterpret_cast<LONG_PTR>(frame_->m_hWnd)));
  struct Case {
    const char* name;
    std::function<void(RecordingObject&)> prepare;
    std::function<BOOL(CInstanceFactory&)> send;
    BOOL result;
    std::vector<std::string> calls;
  };
  auto standard = [](RecordingObject&) {};
  VARIANT number;
  V_VT(&number) = VT_I4;
  V_I4(&number) = 5;
  VARIANT uncopyable;  // a type no VARIANT may hold: the copy fails
  V_VT(&uncopyable) = 0x7FFF;
  V_I4(&uncopyable) = 0;
  const Case cases[] = {
      {"visibility", standard, [](CInstanceFactory& f) { return f.SendVisibility(1); }, TRUE,
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}},
      {"visibility 0", standard, [](CInstanceFactory& f) { return f.SendVisibility(0); }, TRUE,
       {RecordedStatus(52), RecordedExec(52, "VT_I4:0")}},
      {"frame window", standard, [&](CInstanceFactory& f) { return f.SendFrameWindow(frame_); },
       TRUE, {RecordedStatus(51), RecordedExec(51, frameValue)}},
      {"no frame window", standard, [](CInstanceFactory& f) { return f.SendFrameWindow(nullptr); },
       TRUE, {RecordedStatus(51), RecordedExec(51, "VT_I4:0")}},
      {"parameters", standard,
       [](CInstanceFactory& f) { return f.SendParams(L"a=1&b=\u00e9", L"application/pdf"); }, TRUE,
       {RecordedStatus(50),
        RecordedExec(50, "VT_BSTR:\"a=1&b=\u00e9\"", "VT_BSTR:\"application/pdf\"")}},
      {"empty parameters", standard, [](CInstanceFactory& f) { return f.SendParams(L"", L""); },
       TRUE, {RecordedStatus(50), RecordedExec(50, "VT_BSTR:\"\"", "VT_BSTR:\"\"")}},
      {"document URL", standard,
       [](CInstanceFactory& f) { return f.SendDocumentURL(L"http://example.test/a.pdf"); }, TRUE,
       {RecordedStatus(49), RecordedExec(49, "VT_BSTR:\"http://example.test/a.pdf\"")}},
      {"empty document URL", standard, [](CInstanceFactory& f) { return f.SendDocumentURL(L""); },
       FALSE, {}},
      {"print", standard, [](CInstanceFactory& f) { return f.PrintDocument(); }, TRUE,
       {RecordedStatus(6), RecordedExec(6, "VT_EMPTY")}},
      {"print not enabled", [](RecordingObject& o) { o.statusFlags = OLECMDF_SUPPORTED; },
       [](CInstanceFactory& f) { return f.PrintDocument(); }, TRUE, {RecordedStatus(6)}},
      {"print status refused", [](RecordingObject& o) { o.statusResult = OLECMDERR_E_NOTSUPPORTED; },
       [](CInstanceFactory& f) { return f.PrintDocument(); }, TRUE, {RecordedStatus(6)}},
      {"command 4", standard, [](CInstanceFactory& f) { return f.SendCommand4(); }, TRUE,
       {RecordedStatus(4), RecordedExec(4, "VT_EMPTY")}},
      {"command 4 not enabled", [](RecordingObject& o) { o.statusFlags = OLECMDF_SUPPORTED; },
       [](CInstanceFactory& f) { return f.SendCommand4(); }, TRUE, {RecordedStatus(4)}},
      // Visibility needs no enabled flag, only a successful status.
      {"visibility not enabled", [](RecordingObject& o) { o.statusFlags = 0; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, TRUE,
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}},
      {"visibility status refused", [](RecordingObject& o) { o.statusResult = E_FAIL; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, TRUE, {RecordedStatus(52)}},
      {"command 70", standard, [&](CInstanceFactory& f) { return f.SendCommand70(number); }, FALSE,
       {RecordedStatus(70), RecordedExec(70, "VT_I4:5")}},
      {"no command target", [](RecordingObject& o) { o.offersCommandTarget = false; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, FALSE, {}},
      // Exceptions lose the command and keep the document.
      {"status throws", [](RecordingObject& o) { o.throwAt = RecordingObject::Throw::kInQueryStatus; },
       [](CInstanceFactory& f) { return f.SendVisibility(1); }, FALSE, {RecordedStatus(52)}},
      {"exec throws", [](RecordingObject& o) { o.throwAt = RecordingObject::Throw::kInExec; },
       [](CInstanceFactory& f) { return f.PrintDocument(); }, FALSE,
       {RecordedStatus(6), RecordedExec(6, "VT_EMPTY")}},
      {"input cannot be copied", standard,
       [&](CInstanceFactory& f) { return f.SendCommand70(uncopyable); }, FALSE,
       {RecordedStatus(70)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    object_.offersCommandTarget = true;
    object_.statusResult = S_OK;
    object_.statusFlags = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    object_.throwAt = RecordingObject::Throw::kNever;
    c.prepare(object_);
    const LONG refsBefore = object_.refs;
    EXPECT_EQ(c.send(*factory_), c.result);
    std::vector<std::string> calls = object_.TakeCalls();
    EXPECT_EQ(calls, c.calls) << Join(calls);
    EXPECT_EQ(object_.refs, refsBefore);
    EXPECT_TRUE(ItemInDocument(item_));
    EXPECT_EQ(factory_->m_pItem, item_);
    EXPECT_EQ(item_->m_lpObject, &object_);
  }
}

TEST_F(FrameTest, CommandsGoToTheItemAddedLast) {
  AttachObject();
  RecordingObject second;
  auto* last = new CAXDocConCntrItem(doc_, factory_);
  second.AddRef();
  last->m_lpObject = &second;
  EXPECT_TRUE(factory_->SendVisibility(1));
  EXPECT_TRUE(object_.TakeCalls().empty());
  EXPECT_EQ(second.TakeCalls(), (std::vector<std::string>{RecordedStatus(52),
                                                          RecordedExec(52, "VT_I4:1")}));
  // An item without an object yet, added last: nothing can be sent.
  auto* empty = new CAXDocConCntrItem(doc_, nullptr);
  EXPECT_FALSE(factory_->SendVisibility(1));
  EXPECT_TRUE(second.TakeCalls().empty());
  empty->Delete(TRUE);
  last->m_lpObject = nullptr;
  second.Release();
  last->Delete(TRUE);
  EXPECT_EQ(second.refs, 1);
}

TEST_F(FrameTest, CommandsWithoutADocumentAreNotSent) {
  CInstanceFactory bare(CInstanceFactory::kResourceId, RUNTIME_CLASS(CAXDocConDoc),
                        RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CAXDocConView), nullptr);
  EXPECT_FALSE(bare.SendVisibility(1));
  EXPECT_FALSE(bare.PrintDocument());
  EXPECT_FALSE(bare.SendDocumentURL(L"http://example.test/"));
  // The requests need the plug-in window.
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"x");
  Var form;
  MakeBstrArray(&form, 0, {L"u", L"x", L"f"});
  VARIANT* noOut = nullptr;
  EXPECT_EQ(bare.PostMessageToHtml(&text), E_FAIL);
  EXPECT_EQ(bare.PostMessageToHtmlSubmit(&form, &noOut), E_FAIL);
  EXPECT_EQ(bare.PostMessageToHtmlOpenUrl(&form), E_FAIL);
  EXPECT_TRUE(page_.messages.empty());
}

// --- the watches ------------------------------------------------------------------------

TEST_F(FrameTest, WatchesKeepTheirStateUntilTheReportIsDelivered) {
  HWND plugin = page_.plugin();
  HWND top = page_.top();
  CAXDocConCntrItem* empty = nullptr;
  struct Step {
    const char* name;
    std::function<void()> apply;
    std::vector<std::string> reports;
    int lastVisible, lastEnabled;
  };
  const Step steps[] = {
      {"no item yet", [] {}, {}, 0, 0},
      {"an item without its object",
       [&] { empty = new CAXDocConCntrItem(doc_, factory_); }, {}, 0, 0},
      {"the frame does not know its factory yet",
       [&] {
         empty->Delete(TRUE);
         empty = nullptr;
         frame_->m_pFactory = nullptr;
       },
       {}, 0, 0},
      {"the object is there: both reports",
       [&] {
         frame_->m_pFactory = factory_;
         AttachObject();
       },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1"), RecordedStatus(52),
        RecordedExec(52, "VT_I4:1")},
       1, 1},
      {"nothing changed", [] {}, {}, 1, 1},
      {"hidden and disabled while the last item has no object",
       [&] {
         empty = new CAXDocConCntrItem(doc_, nullptr);
         ShowWindow(plugin, SW_HIDE);
         EnableWindow(top, FALSE);
       },
       {}, 1, 1},
      {"that item gone: both told",
       [&] {
         empty->Delete(TRUE);
         empty = nullptr;
       },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:0"), RecordedStatus(52),
        RecordedExec(52, "VT_I4:0")},
       0, 0},
      {"shown", [&] { ShowWindow(plugin, SW_SHOW); },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}, 1, 0},
      {"enabled", [&] { EnableWindow(top, TRUE); },
       {RecordedStatus(52), RecordedExec(52, "VT_I4:1")}, 1, 1},
      // A server that answers the status with a failure was reached: the
      // report counts as made.
      {"hidden, status refused",
       [&] {
         object_.statusResult = E_FAIL;
         ShowWindow(plugin, SW_HIDE);
       },
       {RecordedStatus(52)}, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply();
    Tick();
    std::vector<std::string> calls = object_.TakeCalls();
    EXPECT_EQ(calls, step.reports) << Join(calls);
    EXPECT_EQ(frame_->m_bLastVisible, step.lastVisible);
    EXPECT_EQ(frame_->m_nLastParentState, step.lastEnabled);
  }
  ShowWindow(plugin, SW_SHOW);
}

TEST_F(FrameTest, RestoreFromMinimisedArmsTheHiddenFrameCheck) {
  AttachObject();
  Tick();  // frame shown, browser window enabled: both told
  object_.TakeCalls();
  HWND frame = frame_->m_hWnd;

  ShowWindow(page_.top(), SW_MINIMIZE);
  Tick();
  EXPECT_EQ(frame_->m_bLastIconic, 1);
  EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer)) << "not armed while minimised";

  const struct {
    const char* name;
    bool hidden;
    std::vector<std::string> check;  // what the check sends
  } cases[] = {
      {"frame shown", false, {}},
      {"frame hidden", true, {RecordedStatus(52), RecordedExec(52, "VT_I4:0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowWindow(page_.top(), SW_MINIMIZE);
    Tick();
    if (c.hidden) ShowWindow(frame, SW_HIDE);
    ShowWindow(page_.top(), SW_RESTORE);
    Tick();
    EXPECT_EQ(frame_->m_bLastIconic, 0);
    if (c.hidden) {
      EXPECT_EQ(object_.TakeCalls(),
                (std::vector<std::string>{RecordedStatus(52), RecordedExec(52, "VT_I4:0")}))
          << "the visibility watch";
    }
    // The check runs once, from its own 50 ms timer.
    EXPECT_TRUE(KillTimer(frame, CMainFrame::kRestoreTimer)) << "armed by the restore";
    Tick(CMainFrame::kRestoreTimer);
    EXPECT_EQ(object_.TakeCalls(), c.check);
    EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer)) << "the check stops its timer";
    if (c.hidden) {
      ShowWindow(frame, SW_SHOW);
      Tick();
      object_.TakeCalls();
    }
  }

  // Without a minimised window before, a tick arms nothing.
  Tick();
  EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer));

  // The real timer: the hidden frame is reported once, 50 ms after the restore.
  ShowWindow(page_.top(), SW_MINIMIZE);
  Tick();
  ShowWindow(frame, SW_HIDE);
  ShowWindow(page_.top(), SW_RESTORE);
  Tick();
  object_.TakeCalls();
  ASSERT_TRUE(PumpUntil([&] { return !object_.calls.empty(); }));
  EXPECT_EQ(object_.TakeCalls(),
            (std::vector<std::string>{RecordedStatus(52), RecordedExec(52, "VT_I4:0")}));
  EXPECT_FALSE(KillTimer(frame, CMainFrame::kRestoreTimer));
}

// --- the frame's idle work ---------------------------------------------------------------

TEST_F(FrameTest, LayoutTimerLeavesTheLayoutToTheNextIdleTick) {
  CView* view = frame_->GetActiveView();
  ASSERT_NE(view, nullptr);
  auto viewTop = [&] {
    RECT rect;
    GetWindowRect(view->m_hWnd, &rect);
    MapWindowPoints(nullptr, frame_->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect.top;
  };
  ASSERT_EQ(viewTop(), 0);
  frame_->m_rectBorder = CRect(0, 30, 0, 0);  // as a server's tools would take

  ASSERT_NE(SetTimer(frame_->m_hWnd, CMainFrame::kLayoutTimer, 50, nullptr), 0u);
  Tick(CMainFrame::kLayoutTimer);
  EXPECT_TRUE(frame_->m_nIdleFlags & CFrameWnd::idleLayout);
  EXPECT_EQ(viewTop(), 0) << "no layout yet";
  EXPECT_FALSE(KillTimer(frame_->m_hWnd, CMainFrame::kLayoutTimer)) << "killed at its tick";

  Tick();
  EXPECT_EQ(viewTop(), 30);
  EXPECT_FALSE(frame_->m_nIdleFlags & CFrameWnd::idleLayout);
  frame_->m_rectBorder = CRect(0, 0, 0, 0);
  frame_->RecalcLayout();
  EXPECT_EQ(viewTop(), 0);
}

TEST_F(FrameTest, IdleTickAppliesTheDelayedShowCommand) {
  const struct {
    int delay;
    bool visibleAfter;
  } cases[] = {{SW_HIDE, false}, {SW_SHOWNA, true}, {-1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    frame_->m_nShowDelay = c.delay;
    Tick();
    EXPECT_EQ(IsWindowVisible(frame_->m_hWnd) != FALSE, c.visibleAfter);
    EXPECT_EQ(frame_->m_nShowDelay, -1);
  }
}

// While the frame's window is being destroyed its view still exists: a
// progress report then must not build the progress display in it.
struct DestroyWatch {
  static WNDPROC original;
  static CInstanceFactory* factory;
  static HWND view;
  static bool barMade;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = CallWindowProcW(original, hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) {
      factory->ShowProgress(10, 100);
      barMade = GetDlgItem(view, CAXDocConView::kProgressId) != nullptr;
    }
    return result;
  }
};
WNDPROC DestroyWatch::original = nullptr;
CInstanceFactory* DestroyWatch::factory = nullptr;
HWND DestroyWatch::view = nullptr;
bool DestroyWatch::barMade = false;

TEST_F(FrameTest, ClosingTheFrameRemovesItsDocument) {
  HWND frame = frame_->m_hWnd;
  DestroyWatch::factory = factory_;
  DestroyWatch::view = frame_->GetActiveView()->m_hWnd;
  DestroyWatch::original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DestroyWatch::Proc)));
  SendMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(DestroyWatch::barMade) << "progress reached a frame being destroyed";
  EXPECT_EQ(factory_->m_pFrame, nullptr) << "the frame's destructor let the factory know";
  factory_->ShowProgress(10, 100);  // nothing left to show it
  factory_->HideProgress(TRUE);
  EXPECT_FALSE(factory_->SendVisibility(1)) << "no document any more";
}

// --- the request handlers on crafted input -----------------------------------------------

// A one-dimensional BSTR array whose descriptor points at our own slots, so
// that a write past its end would show in the guard slots behind it.
class GuardedArray {
 public:
  explicit GuardedArray(ULONG elements, LONG lowerBound = 0) {
    SafeArrayAllocDescriptorEx(VT_BSTR, 1, &array_);
    array_->fFeatures |= FADF_BSTR | FADF_STATIC;
    array_->rgsabound[0].cElements = elements;
    array_->rgsabound[0].lLbound = lowerBound;
    array_->pvData = slots_;
    for (ULONG i = elements; i < kSlots; ++i) slots_[i] = kGuard;
  }
  ~GuardedArray() {
    for (ULONG i = 0; i < array_->rgsabound[0].cElements; ++i) SysFreeString(slots_[i]);
    SafeArrayDestroyDescriptor(array_);
  }
  SAFEARRAY* array() const { return array_; }
  BSTR slot(ULONG i) const { return slots_[i]; }
  bool GuardsIntact() const {
    for (ULONG i = array_->rgsabound[0].cElements; i < kSlots; ++i)
      if (slots_[i] != kGuard) return false;
    return true;
  }

 private:
  static constexpr ULONG kSlots = 4;
  BSTR const kGuard = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x5A5A5A5A));
  BSTR slots_[kSlots] = {};
  SAFEARRAY* array_ = nullptr;
};

// The bytes of a VARIANT and, for an array, of its descriptor and elements:
// what a write of any kind would change.
std::string RawVariant(const VARIANT* v) {
  std::string raw(reinterpret_cast<const char*>(v), sizeof(VARIANT));
  if (!(V_VT(v) & VT_ARRAY) || V_ARRAY(v) == nullptr) return raw;
  const SAFEARRAY* array = V_ARRAY(v);
  ULONG elements = 1;
  for (USHORT d = 0; d < array->cDims; ++d) elements *= array->rgsabound[d].cElements;
  raw.append(reinterpret_cast<const char*>(array), sizeof(SAFEARRAY));
  raw.append(static_cast<const char*>(array->pvData), elements * array->cbElements);
  return raw;
}

std::wstring Text(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : L"(null)"; }

TEST_F(FrameTest, SubmitWritesOnlyTheSlotsTheOutputHas) {
  const struct {
    ULONG elements;
    LONG lowerBound;
    std::vector<std::wstring> after;
  } cases[] = {
      {0, 0, {}},
      {1, 0, {L""}},
      {2, 0, {L"", L"2"}},
      {3, 7, {L"", L"2", L"old"}},
  };
  Var form;
  MakeBstrArray(&form, 0, {L"http://example.test/form", L"x", L"a=1"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    page_.messages.clear();
    GuardedArray out(c.elements, c.lowerBound);
    for (ULONG i = 0; i < c.elements; ++i) {
      LONG index = c.lowerBound + static_cast<LONG>(i);
      BSTR text = SysAllocString(L"old");
      ASSERT_EQ(SafeArrayPutElement(out.array(), &index, text), S_OK);
      SysFreeString(text);
    }
    VARIANT outVariant;
    V_VT(&outVariant) = VT_ARRAY | VT_BSTR;
    V_ARRAY(&outVariant) = out.array();
    VARIANT* outPointer = &outVariant;
    EXPECT_EQ(factory_->PostMessageToHtmlSubmit(&form, &outPointer), S_OK);
    ASSERT_EQ(page_.messages.size(), 1u);
    EXPECT_EQ(page_.messages[0].first, L"http://example.test/form");
    EXPECT_EQ(page_.messages[0].second, L"a=1");
    EXPECT_TRUE(out.GuardsIntact()) << "nothing written past the array's end";
    for (ULONG i = 0; i < c.elements; ++i) EXPECT_EQ(Text(out.slot(i)), c.after[i]) << i;
  }
}

TEST_F(FrameTest, RequestsRefuseWhatIsNotAOneDimensionalBstrArray) {
  auto twoDimensions = [](VARIANT* v) {
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 0}};
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreate(VT_BSTR, 2, bounds);
  };
  auto variantsLabelledBstr = [](VARIANT* v) {
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  };
  auto numbersLabelledBstr = [](VARIANT* v) {
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreateVector(VT_I4, 0, 3);
  };
  auto byReference = [](VARIANT* v) {
    static BSTR text = SysAllocString(L"x");
    V_VT(v) = VT_BSTR | VT_BYREF;
    V_BSTRREF(v) = &text;
  };
  auto shortArray = [](VARIANT* v) { MakeBstrArray(v, 0, {L"u", L"t"}); };
  auto form = [](VARIANT* v) { MakeBstrArray(v, -2, {L"u", nullptr, L"f"}); };
  auto twoSlots = [](VARIANT* v) { MakeBstrArray(v, 0, {nullptr, nullptr}); };
  auto nothing = [](VARIANT*) {};
  // Texts by their type, but without the flag that makes the array's own
  // element functions treat them as texts.
  auto unflaggedTexts = [](VARIANT* v) {
    V_VT(v) = VT_ARRAY | VT_BSTR;
    V_ARRAY(v) = SafeArrayCreateVector(VT_BSTR, 0, 3);
    V_ARRAY(v)->fFeatures &= ~FADF_BSTR;
  };
  const struct {
    const char* name;
    DWORD request;
    void (*in)(VARIANT*);
    void (*out)(VARIANT*);
    HRESULT result;
    std::vector<std::wstring> sent;  // URL and second text of the message, or nothing
  } cases[] = {
      {"submit: two dimensions", 72, twoDimensions, twoSlots, E_INVALIDARG, {}},
      {"submit: variants labelled as texts", 72, variantsLabelledBstr, twoSlots, E_INVALIDARG, {}},
      {"submit: numbers labelled as texts", 72, numbersLabelledBstr, twoSlots, E_INVALIDARG, {}},
      {"submit: a text by reference", 72, byReference, twoSlots, E_INVALIDARG, {}},
      {"submit: two elements", 72, shortArray, twoSlots, E_INVALIDARG, {}},
      {"submit: output of two dimensions", 72, form, twoDimensions, E_INVALIDARG, {}},
      {"submit: output of numbers", 72, form, numbersLabelledBstr, E_INVALIDARG, {}},
      {"submit: unflagged texts", 72, unflaggedTexts, twoSlots, E_INVALIDARG, {}},
      {"submit: output of unflagged texts", 72, form, unflaggedTexts, E_INVALIDARG, {}},
      {"submit: from lower bound -2, a null text", 72, form, twoSlots, S_OK, {L"u", L"f"}},
      {"submit: no output", 72, form, nothing, S_OK, {L"u", L"f"}},
      {"open: two dimensions", 73, twoDimensions, nothing, E_INVALIDARG, {}},
      {"open: variants labelled as texts", 73, variantsLabelledBstr, nothing, E_INVALIDARG, {}},
      {"open: one element", 73, [](VARIANT* v) { MakeBstrArray(v, 0, {L"u"}); }, nothing,
       E_INVALIDARG, {}},
      {"open: URL and null target", 73, [](VARIANT* v) { MakeBstrArray(v, 3, {L"u", nullptr}); },
       nothing, S_OK, {L"u", L""}},
      {"open: no input", 73, nothing, nothing, S_OK, {}},
  };
  ASSERT_EQ(factory_->m_bAllowOpenURL, 1) << "forwarding is on until the plug-in turns it off";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page_.messages.clear();
    Var in, out;
    c.in(&in);
    c.out(&out);
    // Only a real array of texts can be read back as text.
    const std::string outBefore = RawVariant(&out);
    VARIANT* outPointer = &out;
    HRESULT hr = c.request == 72 ? factory_->PostMessageToHtmlSubmit(&in, &outPointer)
                                 : factory_->PostMessageToHtmlOpenUrl(&in);
    EXPECT_EQ(Hex(hr), Hex(c.result));
    if (c.sent.empty()) {
      EXPECT_TRUE(page_.messages.empty());
      EXPECT_EQ(RawVariant(&out), outBefore) << "the output is left as it was";
    } else {
      ASSERT_EQ(page_.messages.size(), 1u);
      EXPECT_EQ(page_.messages[0].first, c.sent[0]);
      EXPECT_EQ(page_.messages[0].second, c.sent[1]);
    }
    if (V_VT(&in) == (VT_BSTR | VT_BYREF)) V_VT(&in) = VT_EMPTY;  // the text is not ours to free
  }
}

TEST_F(FrameTest, OpenUrlFollowsTheLastErrorOfTheSendOnly) {
  const struct {
    const char* name;
    int allow;
    DWORD errorBefore;  // set by an unrelated earlier call
    DWORD errorInSend;  // set while the message is handled
    HRESULT result;
    bool sent;
  } cases[] = {
      {"delivered", 1, 0, 0, S_OK, true},
      {"delivered after an earlier error", 1, ERROR_ACCESS_DENIED, 0, S_OK, true},
      {"not delivered", 1, 0, ERROR_INVALID_WINDOW_HANDLE, E_FAIL, true},
      {"forwarding off", 0, 0, 0, E_FAIL, false},
  };
  Var in;
  MakeBstrArray(&in, 0, {L"http://example.test/next", L"_blank"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page_.messages.clear();
    factory_->m_bAllowOpenURL = c.allow;
    page_.errorToSet = c.errorInSend;
    SetLastError(c.errorBefore);
    EXPECT_EQ(Hex(factory_->PostMessageToHtmlOpenUrl(&in)), Hex(c.result));
    page_.errorToSet = 0;
    ASSERT_EQ(page_.messages.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(page_.messages[0].name, L"Post Message to HTML Open URL!");
      EXPECT_EQ(page_.messages[0].first, L"http://example.test/next");
      EXPECT_EQ(page_.messages[0].second, L"_blank");
    }
  }
}

// --- the frame hook on items of every kind -------------------------------------------------

// An item whose OLE command map takes request 72 itself.
class MappedItem : public CAXDocConCntrItem {
 public:
  MappedItem() : CAXDocConCntrItem(nullptr, nullptr) {}
  DECLARE_OLECMD_MAP()
};
BEGIN_OLECMD_MAP(MappedItem, CAXDocConCntrItem)
  ON_OLECMD(nullptr, 72, 0xE150)
END_OLECMD_MAP()

TEST_F(FrameTest, HookAnswersByWhatItsItemIs) {
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"x");
  Var form;
  MakeBstrArray(&form, 0, {L"u", L"x", L"f"});
  struct Case {
    const char* name;
    std::function<COleClientItem*()> make;
    HRESULT post, submit, open, other;
  };
  const Case cases[] = {
      {"not a document-object item", [] { return new COleClientItem(nullptr); },
       OLECMDERR_E_UNKNOWNGROUP, OLECMDERR_E_UNKNOWNGROUP, OLECMDERR_E_UNKNOWNGROUP,
       OLECMDERR_E_UNKNOWNGROUP},
      {"another container's item", [] { return new COleDocObjectItem(nullptr); }, S_OK, E_FAIL,
       E_FAIL, OLECMDERR_E_NOTSUPPORTED},
      {"our item without a factory", [] { return new CAXDocConCntrItem(nullptr, nullptr); }, S_OK,
       E_FAIL, E_FAIL, OLECMDERR_E_NOTSUPPORTED},
      // The item's own command map takes 72 first; with no view to route it
      // to, it is disabled, and the request handler is never reached.
      {"an item that maps 72", [] { return new MappedItem(); }, S_OK, OLECMDERR_E_DISABLED, E_FAIL,
       OLECMDERR_E_NOTSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_.messages.clear();
    COleClientItem* item = c.make();
    auto* hook = new CAXDocContFrameHook(nullptr, item);
    auto* target = reinterpret_cast<IOleCommandTarget*>(hook->GetInterface(&IID_IOleCommandTarget));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Hex(target->Exec(nullptr, 71, 0, &text, nullptr)), Hex(c.post));
    EXPECT_EQ(Hex(target->Exec(nullptr, 72, 0, &form, nullptr)), Hex(c.submit));
    EXPECT_EQ(Hex(target->Exec(nullptr, 73, 0, &form, nullptr)), Hex(c.open));
    EXPECT_EQ(Hex(target->Exec(nullptr, 74, 0, &text, nullptr)), Hex(c.other));
    EXPECT_TRUE(page_.messages.empty());
    OLECMD command = {71, 0};
    HRESULT status = target->QueryStatus(nullptr, 1, &command, nullptr);
    EXPECT_EQ(Hex(status), Hex(c.other == OLECMDERR_E_UNKNOWNGROUP ? OLECMDERR_E_UNKNOWNGROUP : S_OK));
    EXPECT_EQ(command.cmdf, 0u);
    target->Release();  // the hook's own reference: the hook goes
    item->InternalRelease();
  }
}

// ------------------------------------------------------------ fixture: the stand-in server

// A small document file in the temporary folder; its path.
std::wstring WriteTempDocument(const wchar_t* name) {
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
void EndContainer(CInstanceFactory* factory) {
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

const char kOpenInput[] = "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"http://example.test/next\",\"_self\"}";

TEST_F(ServerFrameTest, OpenUrlReachesThePageWhileForwardingIsOn) {
  std::string line = ServerRequest(73, kOpenInput, "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(S_OK)) << line;
  ASSERT_EQ(page_.messages.size(), 1u);
  EXPECT_EQ(page_.messages[0].name, L"Post Message to HTML Open URL!");
  EXPECT_EQ(page_.messages[0].first, L"http://example.test/next");
  EXPECT_EQ(page_.messages[0].second, L"_self");

  factory_->m_bAllowOpenURL = 0;
  line = ServerRequest(73, kOpenInput, "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(E_FAIL)) << line;
  EXPECT_EQ(page_.messages.size(), 1u);
}

TEST_F(ServerFrameTest, HookPassesTheServersOwnVariantAndKeepsTheLastErrorRule) {
  IOleCommandTarget* target = HeldHookTarget();
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"to the page");
  EXPECT_EQ(target->Exec(nullptr, 71, 0, &text, nullptr), S_OK);
  ASSERT_EQ(page_.messages.size(), 1u);
  EXPECT_EQ(page_.messages[0].name, L"Post Message to HTML!");
  EXPECT_EQ(page_.messages[0].wParam, reinterpret_cast<WPARAM>(&text.v)) << "not a copy";

  Var open;
  MakeBstrArray(&open, 0, {L"http://example.test/next", L"_top"});
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(target->Exec(nullptr, 73, 0, &open, nullptr), S_OK);
  ASSERT_EQ(page_.messages.size(), 2u);
  EXPECT_EQ(page_.messages[1].second, L"_top");
}

TEST_F(ServerFrameTest, HookAnswersUnexpectedOnceItsItemIsNoLongerShown) {
  IOleCommandTarget* target = HeldHookTarget();
  Var text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"late");
  Var form;
  MakeBstrArray(&form, 0, {L"u", L"x", L"f"});
  auto requestsAreRefused = [&] {
    for (DWORD id : {71u, 72u, 73u}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(Hex(target->Exec(nullptr, id, 0, id == 71 ? &text : &form, nullptr)),
                Hex(E_UNEXPECTED));
    }
    EXPECT_TRUE(page_.messages.empty());
  };

  // The item is not the container's current one.
  factory_->m_pItem = nullptr;
  requestsAreRefused();
  factory_->m_pItem = item_;
  EXPECT_EQ(target->Exec(nullptr, 71, 0, &text, nullptr), S_OK);
  page_.messages.clear();

  // Deactivated in place while the server keeps its frame.
  ASSERT_TRUE(docserver::SetKeepFrameAfterDeactivate(true));
  item_->Deactivate();
  ASSERT_TRUE(log_.WaitFor("* Server::FrameKept frame=nonnull*", 5000));
  EXPECT_FALSE(item_->IsInPlaceActive());
  std::string line = ServerRequest(71, "VT_BSTR:\"late\"", "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(E_UNEXPECTED)) << line;
  line = ServerRequest(72, "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"u\",\"x\",\"f\"}",
                       "VT_ARRAY|VT_BSTR:{lb=0,n=2,null,null}");
  EXPECT_EQ(LineField(line, "result"), Hex(E_UNEXPECTED)) << line;
  EXPECT_EQ(LineField(line, "out_after"), "VT_ARRAY|VT_BSTR:{lb=0,n=2,null,null}");
  requestsAreRefused();

  // The item gone: the hook we hold outlives it.
  factory_->DeleteItem();
  EXPECT_EQ(factory_->m_pItem, nullptr);
  requestsAreRefused();
  OLECMD command = {71, 0};
  EXPECT_EQ(Hex(target->QueryStatus(nullptr, 1, &command, nullptr)), Hex(OLECMDERR_E_UNKNOWNGROUP));
  target_->Release();
  target_ = nullptr;
  // The container goes on: a new document opens in it.
  ASSERT_TRUE(factory_->OpenItemFile(CString(path_.c_str()) + L"|||http://example.test/doc.pdf"));
  item_ = factory_->m_pItem;
  pid_ = LatestServer();
  line = ServerRequest(71, "VT_BSTR:\"again\"", "VT_EMPTY");
  EXPECT_EQ(LineField(line, "result"), Hex(S_OK)) << line;
  EXPECT_EQ(page_.messages.size(), 1u);
}

// The three requests, with forwarding of open-URL requests left on, reach
// the stand-in browser's plug-in window under their registered names.
TEST(ServerRequests, AllThreeReachTheBrowserWhileForwardingIsOn) {
  ASSERT_TRUE(docserver::Reset());
  StandinBrowser browser;
  ASSERT_TRUE(browser.CreateWindows(480, 360));
  const std::wstring path = WriteTempDocument(L"container_frame_requests.pdf");
  ASSERT_FALSE(path.empty());

  CInstanceFactory* factory = CInstanceFactory::CreateFactory(browser.PluginWindow());
  ASSERT_NE(factory, nullptr);
  ASSERT_TRUE(factory->OpenItemFile(CString(path.c_str()) + L"|||http://example.test/r.pdf"));
  docserver::LogCursor log;
  const struct {
    DWORD id;
    const char* in;
    const wchar_t* name;
    const wchar_t* first;
    const wchar_t* second;
  } requests[] = {
      {71, "VT_BSTR:\"note\"", L"Post Message to HTML!", L"note", L""},
      {72, "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"http://example.test/f\",\"x\",\"q=1\"}",
       L"Post Message to HTML Submit!", L"http://example.test/f", L"q=1"},
      {73, "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"http://example.test/o\",\"_blank\"}",
       L"Post Message to HTML Open URL!", L"http://example.test/o", L"_blank"},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.id);
    ASSERT_TRUE(docserver::RequestCallback(r.id, r.in, "VT_EMPTY"));
    std::string line;
    ASSERT_TRUE(log.WaitFor("* >IOleCommandTarget::Exec id=" + std::to_string(r.id) + " *", 5000,
                            &line));
    EXPECT_EQ(LineField(line, "result"), Hex(S_OK));
  }
  ASSERT_EQ(browser.Messages().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(browser.Messages()[i].name, requests[i].name);
    EXPECT_EQ(browser.Messages()[i].first, requests[i].first);
    EXPECT_EQ(browser.Messages()[i].second, requests[i].second);
  }
  EXPECT_EQ(browser.Messages()[0].variantType, VT_BSTR);

  EndContainer(factory);
  DeleteFileW(path.c_str());
}

// ------------------------------------------------------------ the system test

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(SystemVersion, OnlyVersion52CountsAsServer2003) {
  if (!UnderWine()) GTEST_SKIP() << "the version is chosen through Wine's per-program setting";
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, n);
  folder.resize(folder.find_last_of(L'\\') + 1);
  const std::wstring probe = folder + L"container_osver_probe.exe";
  const wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\container_osver_probe.exe";
  // The setting goes with the test, however it ends.
  struct KeyRemoval {
    const wchar_t* key;
    ~KeyRemoval() { RegDeleteTreeW(HKEY_CURRENT_USER, key); }
  } removal{kKey};
  const struct {
    const wchar_t* version;
    DWORD major, minor;
    bool server2003;
  } cases[] = {
      {L"winxp", 5, 1, false}, {L"winxp64", 5, 2, true}, {L"win2003", 5, 2, true},
      {L"vista", 6, 0, false}, {L"win7", 6, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.version)));
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Version", REG_SZ, c.version,
                              static_cast<DWORD>((wcslen(c.version) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    std::wstring command = L"\"" + probe + L"\"";
    ASSERT_TRUE(CreateProcessW(probe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code >> 16, c.major);
    EXPECT_EQ((code >> 8) & 0xFF, c.minor);
    EXPECT_EQ((code & 1) != 0, c.server2003);
  }
}

}  // namespace
