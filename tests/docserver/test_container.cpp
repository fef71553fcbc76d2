/*
 * Acts as the OLE container that a document server is activated in, and checks each site and frame
 * call the server makes against what the test announced. A test announces names with ExpectCall,
 * runs an action, and the server's calls reach Site or Frame, whose methods report to CheckCall
 * before they answer. Two globals carry the state: g_calls keeps the recorded names in order, and
 * g_expectations keeps an expected and a called flag per name. Site and Frame read their answers
 * from the owning TestContainer and leave what they saw there, so Create must have made the
 * windows before the server is activated.
 */
#include "test_container.h"

#include "docserver_text.h"

#include <oleauto.h>

#include <map>

namespace {

// Recorded names in order of arrival. They pile up until TakeCalls empties the list.
std::vector<std::string> g_calls;

// {ECC8691B-C1DB-4DC0-855E-65F6C551AF49}
const IID kIID_INoMarshal = {0xECC8691B, 0xC1DB, 0x4DC0, {0x85, 0x5E, 0x65, 0xF6, 0xC5, 0x51, 0xAF, 0x49}};
// {94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90}
const IID kIID_IAgileObject = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

// Queries COM makes of a local object while marshalling it; never the server's.
bool IsMarshallingQuery(REFIID iid) {
  // A match makes QueryInterface answer E_NOINTERFACE quietly. Another unknown interface gets the
  // same answer but also fails the test.
  return IsEqualIID(iid, IID_IMarshal) || IsEqualIID(iid, IID_IStdMarshalInfo) ||
         IsEqualIID(iid, IID_IExternalConnection) || IsEqualIID(iid, kIID_INoMarshal) ||
         IsEqualIID(iid, kIID_IAgileObject);
}

std::string IidText(REFIID iid) {
  // A GUID in braces takes 38 characters plus the terminating null, so 40 is enough.
  wchar_t text[40];
  StringFromGUID2(iid, text, 40);
  return docserver::Utf8FromWide(text);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void RecordCall(const char* name) { g_calls.emplace_back(name); }

std::vector<std::string> TakeCalls() {
  std::vector<std::string> calls;
  // Swapping with an empty vector returns the log and clears it in one step, so the next
  // comparison starts from nothing.
  calls.swap(g_calls);
  return calls;
}

namespace {

// Per-name state. "expected" permits a call and "called" remembers that one came; CheckCalled sets
// both back to false.
struct CallState {
  bool expected = false;
  bool called = false;
};
std::map<std::string, CallState> g_expectations;

}  // namespace

void ExpectCall(const std::string& name) { g_expectations[name].expected = true; }

// Judges one incoming call. A failure is only noted, and the method that was called still goes on
// to give its answer, so the server's sequence runs to its end.
void CheckCall(const std::string& name, bool once, bool record) {
  if (record) RecordCall(name.c_str());
  // operator[] creates a missing entry with expected false, so a name never announced is reported
  // as unexpected.
  CallState& state = g_expectations[name];
  if (!state.expected) ADD_FAILURE() << "unexpected call " << name;
  state.called = true;
  // With "once" the permission is used up, and a second call of the same name fails until
  // ExpectCall is repeated.
  if (once) state.expected = false;
}

void CheckCalled(const std::string& name) {
  CallState& state = g_expectations[name];
  EXPECT_TRUE(state.called) << "expected call " << name;
  // The reset makes each expectation good for one check; a later test step has to announce the
  // name again.
  state = CallState();
}

// Runs the action and demands exactly these calls in this order. Queries must happen too, but
// their position is not compared, so they have to be checked without being recorded. A name may
// stand only once in the two lists, because the first CheckCalled resets it and a second would
// find it not called.
void ExpectCallSequence(const std::vector<std::string>& calls, const std::function<void()>& action,
                        const std::vector<std::string>& queries) {
  for (const std::string& name : queries) ExpectCall(name);
  for (const std::string& name : calls) ExpectCall(name);
  action();
  for (const std::string& name : queries) CheckCalled(name);
  for (const std::string& name : calls) CheckCalled(name);
  // The log is not emptied before the action, so names recorded earlier and not yet taken would
  // show up in this comparison.
  EXPECT_EQ(TakeCalls(), calls);
}

struct TestContainer::Site final : IOleClientSite, IOleInPlaceSite {
  explicit Site(TestContainer* owner) : owner(owner) {}
  TestContainer* owner;
  LONG refs = 1;

  // IUnknown is answered with the IOleClientSite pointer each time, as COM identity requires one
  // stable IUnknown pointer per object.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow)) {
      // IOleWindow is a base of IOleInPlaceSite and shares its pointer, but only the query for the
      // derived interface needs an expectation.
      if (IsEqualIID(iid, IID_IOleInPlaceSite)) {
        CHECK_QUERY(Site_QI_IOleInPlaceSite);
      }
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (!IsMarshallingQuery(iid)) {
      ADD_FAILURE() << "unexpected query of the site for " << IidText(iid);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  // Reaching zero frees nothing. The container owns the object and looks at the count in its
  // destructor.
  STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { CHECK_EXPECT(Site_SaveObject); return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    CHECK_EXPECT(Site_GetMoniker);
    *moniker = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    CHECK_EXPECT(Site_GetContainer);
    *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { CHECK_EXPECT(Site_ShowObject); return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { CHECK_EXPECT(Site_OnShowWindow); return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override {
    CHECK_EXPECT(Site_RequestNewObjectLayout);
    return E_NOTIMPL;
  }

  // IOleWindow
  STDMETHODIMP GetWindow(HWND* window) override {
    CHECK_EXPECT(Site_GetWindow);
    EXPECT_NE(window, nullptr);
    *window = owner->viewWindow_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override {
    CHECK_EXPECT(Site_ContextSensitiveHelp);
    return E_NOTIMPL;
  }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override {
    CHECK_EXPECT(Site_CanInPlaceActivate);
    // The test picks the answer through the options, so a refusal such as S_FALSE can be tried
    // without another site class.
    return owner->options.canInPlaceActivate;
  }
  STDMETHODIMP OnInPlaceActivate() override {
    CHECK_EXPECT(Site_OnInPlaceActivate);
    return S_OK;
  }
  STDMETHODIMP OnUIActivate() override {
    CHECK_EXPECT(Site_OnUIActivate);
    return S_OK;
  }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    CHECK_EXPECT(Site_GetWindowContext);
    EXPECT_NE(frame, nullptr);
    EXPECT_NE(doc, nullptr);
    EXPECT_NE(position, nullptr);
    EXPECT_NE(clip, nullptr);
    EXPECT_NE(info, nullptr);
    // The EXPECT lines above only note a failure and do not return, so this check is what prevents
    // writing through a null pointer.
    if (!frame || !doc || !position || !clip || !info) return E_INVALIDARG;
    EXPECT_EQ(info->cb, sizeof(OLEINPLACEFRAMEINFO));
    *frame = owner->frame();
    (*frame)->AddRef();
    *doc = nullptr;
    *position = *clip = owner->viewRect();
    // The frame is passed with a reference that the caller must release, and the null document
    // window means there is none apart from the frame. No accelerators are offered.
    info->fMDIApp = FALSE;
    info->hwndFrame = owner->frameWindow_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { CHECK_EXPECT(Site_Scroll); return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL undoable) override {
    CHECK_EXPECT(Site_OnUIDeactivate);
    EXPECT_FALSE(undoable);
    // The test must have set "object" for this step; with null the site only answers S_OK.
    if (owner->options.hideInsideOutOnUIDeactivate && owner->object) {
      DWORD status = 0;
      EXPECT_EQ(owner->object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
      owner->miscStatusSeen = status;
      // An inside-out object may stay in-place active after losing its UI, so it is hidden
      // explicitly. DoVerb goes back into the object while its own OnUIDeactivate call is still
      // waiting for the answer.
      if (status & OLEMISC_INSIDEOUT) {
        EXPECT_EQ(owner->object->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
      }
    }
    return S_OK;
  }
  STDMETHODIMP OnInPlaceDeactivate() override {
    CHECK_EXPECT(Site_OnInPlaceDeactivate);
    if (owner->options.disconnectFrameOnInPlaceDeactivate) {
      // Cuts the remote connections to the frame, so proxies still held elsewhere fail from here
      // on although the Frame object itself lives on.
      EXPECT_EQ(CoDisconnectObject(static_cast<IOleInPlaceFrame*>(owner->frame()), 0), S_OK);
    }
    return S_OK;
  }
  STDMETHODIMP DiscardUndoState() override { CHECK_EXPECT(Site_DiscardUndoState); return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { CHECK_EXPECT(Site_DeactivateAndUndo); return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { CHECK_EXPECT(Site_OnPosRectChange); return S_OK; }
};

struct TestContainer::Frame final : IOleInPlaceFrame, IOleCommandTarget {
  explicit Frame(TestContainer* owner) : owner(owner) {}
  TestContainer* owner;
  LONG refs = 1;

  // The three window interfaces form one inheritance chain and share a pointer. IOleCommandTarget
  // is a separate base and needs its own cast.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow) ||
        IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(iid, IID_IOleCommandTarget)) {
      // The server's proxy may answer later queries from its own cache.
      CHECK_QUERY(Frame_QI_IOleCommandTarget);
      *out = static_cast<IOleCommandTarget*>(this);
    } else if (!IsMarshallingQuery(iid)) {
      ADD_FAILURE() << "unexpected query of the frame for " << IidText(iid);
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }

  STDMETHODIMP GetWindow(HWND* window) override {
    CHECK_EXPECT(Frame_GetWindow);
    *window = owner->frameWindow_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override {
    CHECK_EXPECT(Frame_ContextSensitiveHelp);
    return E_NOTIMPL;
  }
  STDMETHODIMP GetBorder(LPRECT) override { CHECK_EXPECT(Frame_GetBorder); return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override {
    CHECK_EXPECT(Frame_RequestBorderSpace);
    return E_NOTIMPL;
  }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override {
    CHECK_EXPECT(Frame_SetBorderSpace);
    // The server is expected to pass null, which asks for no toolbar space in the frame.
    EXPECT_EQ(widths, nullptr);
    return S_OK;
  }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override {
    CHECK_EXPECT2(Frame_SetActiveObject);
    // Object and name belong together: both set on activation, both null on clearing. The server
    // must clear the old object before it sets another one.
    if (object) {
      EXPECT_EQ(owner->activeObject, nullptr) << "active object set twice";
      EXPECT_NE(name, nullptr);
      owner->activeObjectName = name ? name : L"";
      // The new reference is taken before the old one is released below, so setting the same
      // object again cannot drop its last reference.
      object->AddRef();
    } else {
      EXPECT_EQ(name, nullptr);
      owner->activeObjectName.clear();
    }
    if (owner->activeObject) owner->activeObject->Release();
    owner->activeObject = object;
    return S_OK;
  }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override {
    CHECK_EXPECT(Frame_InsertMenus);
    return E_NOTIMPL;
  }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { CHECK_EXPECT(Frame_SetMenu); return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { CHECK_EXPECT(Frame_RemoveMenus); return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { CHECK_EXPECT(Frame_SetStatusText); return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { CHECK_EXPECT(Frame_EnableModeless); return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override {
    CHECK_EXPECT(Frame_TranslateAccelerator);
    return S_FALSE;
  }

  // IOleCommandTarget
  STDMETHODIMP QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override {
    CHECK_EXPECT(Frame_QueryStatus);
    return E_NOTIMPL;
  }
  STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    CHECK_EXPECT2(Frame_Exec);
    ExecRecord record;
    if (group) {
      wchar_t text[40];
      StringFromGUID2(*group, text, 40);
      record.group = docserver::Utf8FromWide(text);
    } else {
      record.group = "null";
    }
    record.id = id;
    record.option = option;
    // Both arguments are turned into text before the output array is filled below, so the record
    // shows what the server sent and not the answer.
    record.in = docserver::VariantToText(in);
    record.out = docserver::VariantToText(out);
    owner->execs.push_back(record);
    // The container answers a submit request in the output array it was given.
    if (id == 72 && out && V_VT(out) == (VT_ARRAY | VT_BSTR) && V_ARRAY(out) &&
        SafeArrayGetDim(V_ARRAY(out)) == 1) {
      // These starting values describe an empty array. If reading the bounds fails, upper - lower
      // is -1 and nothing is written.
      LONG lower = 0, upper = -1;
      SafeArrayGetLBound(V_ARRAY(out), 1, &lower);
      SafeArrayGetUBound(V_ARRAY(out), 1, &upper);
      // Two elements are needed: bounds 0 and 1 give a difference of 1 and pass, a single element
      // gives 0 and is left alone.
      if (upper - lower >= 1) {
        BSTR empty = SysAllocString(L""), two = SysAllocString(L"2");
        LONG index = lower;
        SafeArrayPutElement(V_ARRAY(out), &index, empty);
        ++index;
        SafeArrayPutElement(V_ARRAY(out), &index, two);
        // SafeArrayPutElement stores its own copy of a BSTR, so both strings are still owned here
        // and must be freed.
        SysFreeString(empty);
        SysFreeString(two);
      }
    }
    // The listed result is looked up after the array was filled, so a test can combine an error
    // code with a filled answer.
    auto answer = owner->options.execResults.find(id);
    return answer == owner->options.execResults.end() ? S_OK : answer->second;
  }
};

TestContainer::TestContainer() : site_(new Site(this)), frame_(new Frame(this)) {}

TestContainer::~TestContainer() {
  if (activeObject) activeObject->Release();
  // The view goes first. Destroying the frame would destroy its child window too and leave
  // viewWindow_ naming a dead window.
  if (viewWindow_) DestroyWindow(viewWindow_);
  if (frameWindow_) DestroyWindow(frameWindow_);
  // Freed only when no proxy elsewhere still counts on them.
  if (site_->refs <= 1) delete site_;
  if (frame_->refs <= 1) delete frame_;
}

bool TestContainer::Create() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlainWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  wc.lpszClassName = L"TestContainerWindow";
  RegisterClassW(&wc);  // fails harmlessly when registered before
  frameWindow_ = CreateWindowExW(0, L"TestContainerWindow", L"Test container",
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, 680,
                                 520, nullptr, nullptr, wc.hInstance, nullptr);
  viewWindow_ = CreateWindowExW(0, L"TestContainerWindow", L"view",
                                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 10, 10,
                                600, 400, frameWindow_, nullptr, wc.hInstance, nullptr);
  // On failure a window that was made stays in its member, and the destructor destroys it.
  return frameWindow_ && viewWindow_;
}

RECT TestContainer::viewRect() const {
  // Client coordinates start at 0, 0, and the borderless view gives 600 by 400. The rectangle
  // stays all zero if the call fails.
  RECT rect = {};
  GetClientRect(viewWindow_, &rect);
  return rect;
}

IOleClientSite* TestContainer::site() { return static_cast<IOleClientSite*>(site_); }
IOleInPlaceFrame* TestContainer::frame() { return static_cast<IOleInPlaceFrame*>(frame_); }
// A value of 1 means that nobody but the container holds a reference.
LONG TestContainer::siteRefs() const { return site_->refs; }
LONG TestContainer::frameRefs() const { return frame_->refs; }
