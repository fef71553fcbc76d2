// IUnknown and IOleObject of the stand-in document object.
#include "document_object.h"

#include "docserver_protocol.h"
#include "docserver_text.h"
#include "server_module.h"

#include <objidl.h>

namespace standin {

DocumentObject* g_object = nullptr;

// Known interfaces log by name, others in the braced GUID form. That form has 38 characters and a
// terminator, so a buffer of 40 holds it.
std::string IidName(REFIID iid) {
  struct Known { const IID* iid; const char* name; };
  static const Known kKnown[] = {
      {&IID_IUnknown, "IUnknown"},
      {&IID_IOleObject, "IOleObject"},
      {&IID_IPersistFile, "IPersistFile"},
      {&IID_IPersist, "IPersist"},
      {&IID_IOleCommandTarget, "IOleCommandTarget"},
      {&IID_IOleWindow, "IOleWindow"},
      {&IID_IOleInPlaceObject, "IOleInPlaceObject"},
      {&IID_IOleInPlaceActiveObject, "IOleInPlaceActiveObject"},
      {&IID_IOleInPlaceSite, "IOleInPlaceSite"},
      {&IID_IOleInPlaceFrame, "IOleInPlaceFrame"},
      {&IID_IOleInPlaceUIWindow, "IOleInPlaceUIWindow"},
      {&IID_IOleClientSite, "IOleClientSite"},
      {&IID_IDataObject, "IDataObject"},
      {&IID_IViewObject, "IViewObject"},
      {&IID_IViewObject2, "IViewObject2"},
      {&IID_IOleDocument, "IOleDocument"},
      {&IID_IOleDocumentView, "IOleDocumentView"},
      {&IID_IRunnableObject, "IRunnableObject"},
      {&IID_IPersistStorage, "IPersistStorage"},
      {&IID_IOleLink, "IOleLink"},
      {&IID_IMarshal, "IMarshal"},
      {&IID_IStdMarshalInfo, "IStdMarshalInfo"},
      {&IID_IExternalConnection, "IExternalConnection"},
      {&IID_IOleCache, "IOleCache"},
      {&IID_IDispatch, "IDispatch"},
  };
  for (const Known& k : kKnown)
    if (IsEqualIID(iid, *k.iid)) return k.name;
  wchar_t text[40];
  StringFromGUID2(iid, text, 40);
  return docserver::Utf8FromWide(text);
}

std::string GuidOrNull(const GUID* guid) {
  if (!guid) return "null";
  wchar_t text[40];
  StringFromGUID2(*guid, text, 40);
  return docserver::Utf8FromWide(text);
}

// Addresses change from run to run; only whether a pointer is null goes into the log.
std::string Ptr(const void* p) { return p ? "nonnull" : "null"; }

// A null text gives the bare word null, while an empty one still goes through QuoteText.
std::string Quote(const wchar_t* text) {
  return text ? docserver::QuoteText(text, lstrlenW(text)) : std::string("null");
}

namespace {

std::string Hwnd(HWND window) {
  return docserver::HexText(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
}

// Verbs without a name here are logged as their number, so verb 5 appears as "5".
std::string VerbName(LONG verb) {
  switch (verb) {
    case OLEIVERB_PRIMARY: return "PRIMARY";
    case OLEIVERB_SHOW: return "SHOW";
    case OLEIVERB_OPEN: return "OPEN";
    case OLEIVERB_HIDE: return "HIDE";
    case OLEIVERB_UIACTIVATE: return "UIACTIVATE";
    case OLEIVERB_INPLACEACTIVATE: return "INPLACEACTIVATE";
    case OLEIVERB_DISCARDUNDOSTATE: return "DISCARDUNDOSTATE";
    default: return std::to_string(verb);
  }
}

}  // namespace

// The count starts at 1, so whoever creates the object owns that reference and must release it.
DocumentObject::DocumentObject() {
  ObjectCreated();
  g_object = this;
  Log("Server::ObjectCreated");
}

// The window goes first because its paint code reads info_, which disappears with the object. The
// other references are dropped without any deactivation calls to the container.
DocumentObject::~DocumentObject() {
  if (window_) DestroyWindow(window_);
  ReleaseFrame();
  if (inPlaceSite_) inPlaceSite_->Release();
  if (site_) site_->Release();
  if (adviseHolder_) adviseHolder_->Release();
  // The comparison keeps a newer object's pointer from being cleared by an older one.
  if (g_object == this) g_object = nullptr;
  Log("Server::ObjectDestroyed");
  ObjectDestroyed();
}

// The casts matter: each base interface has its own vtable, so the pointer returned must be that
// of the interface asked for. IUnknown is always answered with the IOleObject base, as COM
// compares that pointer to decide whether two interfaces belong to one object. IOleWindow is a
// base of both in-place interfaces, and the IOleInPlaceObject one is used.
STDMETHODIMP DocumentObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject))
    *out = static_cast<IOleObject*>(this);
  else if (IsEqualIID(iid, IID_IPersistFile) || IsEqualIID(iid, IID_IPersist))
    *out = static_cast<IPersistFile*>(this);
  else if (IsEqualIID(iid, IID_IOleCommandTarget))
    *out = static_cast<IOleCommandTarget*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceObject) || IsEqualIID(iid, IID_IOleWindow))
    *out = static_cast<IOleInPlaceObject*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject))
    *out = static_cast<IOleInPlaceActiveObject*>(this);
  HRESULT hr = *out ? S_OK : E_NOINTERFACE;
  // The COM runtime's own queries for IUnknown are many and say nothing.
  if (!IsEqualIID(iid, IID_IUnknown))
    Log("IUnknown::QueryInterface iid=" + IidName(iid) + " result=" + Hr(hr));
  if (*out) AddRef();
  return hr;
}

STDMETHODIMP_(ULONG) DocumentObject::AddRef() { return InterlockedIncrement(&refs_); }

// The count is held in a local variable because refs_ is gone after the delete.
STDMETHODIMP_(ULONG) DocumentObject::Release() {
  LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return refs;
}

STDMETHODIMP DocumentObject::SetClientSite(IOleClientSite* site) {
  Log("IOleObject::SetClientSite site=" + Ptr(site));
  // Deactivation comes before the site is swapped, because it still calls through inPlaceSite_ and
  // the frame.
  if (!site && inPlaceActive_) DeactivateInPlace();
  // The new site gets its reference before the old one loses its own; otherwise setting the same
  // site again could free it in between.
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  // This pointer came from the previous client site, so it is dropped and the next activation
  // queries the new one.
  if (inPlaceSite_) {
    inPlaceSite_->Release();
    inPlaceSite_ = nullptr;
  }
  // Also gives up a frame that the deactivation above kept.
  if (!site) ReleaseFrame();
  Log("IOleObject::SetClientSite.end result=" + Hr(S_OK));
  return S_OK;
}

STDMETHODIMP DocumentObject::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = site_;
  // The caller receives a reference of its own and must release it; with no site set it gets null
  // and S_OK.
  if (site_) site_->AddRef();
  Log("IOleObject::GetClientSite result=0x00000000 site=" + Ptr(site_));
  return S_OK;
}

STDMETHODIMP DocumentObject::SetHostNames(LPCOLESTR app, LPCOLESTR object) {
  Log("IOleObject::SetHostNames app=" + Quote(app) + " object=" + Quote(object) +
      " result=0x00000000");
  return S_OK;
}

// The save option is only logged and nothing is saved. Advise sinks hear of the close after the
// window is gone, and the client site stays set until SetClientSite changes it.
STDMETHODIMP DocumentObject::Close(DWORD saveOption) {
  Log("IOleObject::Close save=" + std::to_string(saveOption));
  HRESULT hr = DeactivateInPlace();
  if (adviseHolder_) adviseHolder_->SendOnClose();
  Log("IOleObject::Close.end result=" + Hr(hr));
  return hr;
}

STDMETHODIMP DocumentObject::SetMoniker(DWORD which, IMoniker* moniker) {
  Log("IOleObject::SetMoniker which=" + std::to_string(which) + " result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) {
  // COM expects output pointers to be null on failure, since a marshalled call or a careless
  // caller may still look at them.
  if (moniker) *moniker = nullptr;
  Log("IOleObject::GetMoniker assign=" + std::to_string(assign) + " which=" +
      std::to_string(which) + " result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::InitFromData(IDataObject*, BOOL, DWORD) {
  Log("IOleObject::InitFromData result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  Log("IOleObject::GetClipboardData result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

// The site, parent and rectangle arguments are only logged: activation uses the site from
// SetClientSite and the position from GetWindowContext. A configured failure replaces the
// activating verbs alone, so HIDE still works then.
STDMETHODIMP DocumentObject::DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index,
                                    HWND parent, LPCRECT rect) {
  Log("IOleObject::DoVerb verb=" + VerbName(verb) + " msg=" + Ptr(msg) + " site=" + Ptr(site) +
      " index=" + std::to_string(index) + " hwndParent=" + Hwnd(parent) +
      " rect=" + docserver::RectText(rect));
  HoldDispatching(docserver::kValueHoldDoVerb, "IOleObject::DoVerb");
  bool activates = verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW ||
                   verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_INPLACEACTIVATE;
  // The stored DWORD is read as a signed HRESULT, so 0x80004005 counts as a failure and ends the
  // verb. A success code such as 1 is ignored and the verb runs normally.
  HRESULT configured = static_cast<HRESULT>(ConfigDword(docserver::kValueDoVerbResult, S_OK));
  if (activates && FAILED(configured)) {
    Log("IOleObject::DoVerb.end result=" + Hr(configured) + " reason=configured");
    return configured;
  }
  HRESULT hr;
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
      hr = ActivateInPlace(true);
      break;
    case OLEIVERB_INPLACEACTIVATE:
      hr = ActivateInPlace(false);
      break;
    case OLEIVERB_HIDE:
      hr = Hide();
      break;
    case OLEIVERB_DISCARDUNDOSTATE:
      hr = S_OK;
      break;
    case OLEIVERB_OPEN:
      hr = E_NOTIMPL;  // the stand-in has no window of its own outside a container
      break;
    default:
      // This is a success code: a caller that tests with FAILED sees no error for an unknown verb.
      hr = OLEOBJ_S_INVALIDVERB;
      break;
  }
  Log("IOleObject::DoVerb.end result=" + Hr(hr));
  return hr;
}

STDMETHODIMP DocumentObject::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs) *verbs = nullptr;
  Log("IOleObject::EnumVerbs result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::Update() {
  Log("IOleObject::Update result=0x00000000");
  return S_OK;
}

STDMETHODIMP DocumentObject::IsUpToDate() {
  Log("IOleObject::IsUpToDate result=0x00000000");
  return S_OK;
}

STDMETHODIMP DocumentObject::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = docserver::kStandinClsid;
  Log("IOleObject::GetUserClassID result=0x00000000");
  return S_OK;
}

// The text is the same for each form asked for. It is allocated with CoTaskMemAlloc because the
// caller frees it with CoTaskMemFree.
STDMETHODIMP DocumentObject::GetUserType(DWORD form, LPOLESTR* type) {
  if (!type) return E_POINTER;
  static const wchar_t kType[] = L"Stand-in document";
  *type = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(kType)));
  if (!*type) return E_OUTOFMEMORY;
  CopyMemory(*type, kType, sizeof(kType));
  Log("IOleObject::GetUserType form=" + std::to_string(form) + " result=0x00000000");
  return S_OK;
}

// One extent is kept for all aspects, and setting it does not resize the window; SetObjectRects
// does that.
STDMETHODIMP DocumentObject::SetExtent(DWORD aspect, SIZEL* size) {
  HRESULT hr = size ? S_OK : E_INVALIDARG;
  if (size) extent_ = *size;
  Log("IOleObject::SetExtent aspect=" + std::to_string(aspect) + " cx=" +
      (size ? std::to_string(size->cx) : "null") + " cy=" +
      (size ? std::to_string(size->cy) : "null") + " result=" + Hr(hr));
  return hr;
}

// Until SetExtent is called this gives 21590 by 27940 HIMETRIC, which at 2540 units per inch is
// 8.5 by 11 inches.
STDMETHODIMP DocumentObject::GetExtent(DWORD aspect, SIZEL* size) {
  HRESULT hr = size ? S_OK : E_INVALIDARG;
  if (size) *size = extent_;
  Log("IOleObject::GetExtent aspect=" + std::to_string(aspect) + " result=" + Hr(hr) +
      " cx=" + std::to_string(extent_.cx) + " cy=" + std::to_string(extent_.cy));
  return hr;
}

STDMETHODIMP DocumentObject::Advise(IAdviseSink* sink, DWORD* connection) {
  // The holder is created by the first Advise and then reused until the destructor releases it. It
  // keeps the sinks and hands out the connection numbers.
  HRESULT hr = adviseHolder_ ? S_OK : CreateOleAdviseHolder(&adviseHolder_);
  if (SUCCEEDED(hr)) hr = adviseHolder_->Advise(sink, connection);
  Log("IOleObject::Advise sink=" + Ptr(sink) + " result=" + Hr(hr));
  return hr;
}

STDMETHODIMP DocumentObject::Unadvise(DWORD connection) {
  // With no holder no connection was ever given out, so the number cannot be valid.
  HRESULT hr = adviseHolder_ ? adviseHolder_->Unadvise(connection) : OLE_E_NOCONNECTION;
  Log("IOleObject::Unadvise connection=" + std::to_string(connection) + " result=" + Hr(hr));
  return hr;
}

STDMETHODIMP DocumentObject::EnumAdvise(IEnumSTATDATA** advise) {
  if (!advise) return E_POINTER;
  *advise = nullptr;
  // Before the first Advise there is nothing to list, and the caller gets E_NOTIMPL with a null
  // enumerator.
  HRESULT hr = adviseHolder_ ? adviseHolder_->EnumAdvise(advise) : E_NOTIMPL;
  Log("IOleObject::EnumAdvise result=" + Hr(hr));
  return hr;
}

STDMETHODIMP DocumentObject::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (!status) return E_POINTER;
  *status = ConfigDword(docserver::kValueMiscStatus, 0);
  Log("IOleObject::GetMiscStatus aspect=" + std::to_string(aspect) +
      " result=0x00000000 status=" + docserver::HexText(*status));
  return S_OK;
}

STDMETHODIMP DocumentObject::SetColorScheme(LOGPALETTE*) {
  Log("IOleObject::SetColorScheme result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

}  // namespace standin
