// The stand-in document server's one document object.
//
// Classes in this file:
//   DocumentInfo     what the object shows: the loaded file and the container's texts
//   DocumentObject   the OLE object: IOleObject, IPersistFile, IOleCommandTarget,
//                    IOleInPlaceObject, IOleInPlaceActiveObject
//
// In-place activation (DoVerb SHOW, PRIMARY, UIACTIVATE; INPLACEACTIVATE stops
// before the UI steps), each outgoing call logged after it returns:
//   client site QueryInterface(IOleInPlaceSite) (once per site), GetWindow,
//   CanInPlaceActivate (anything but S_OK ends the verb with E_FAIL),
//   OnInPlaceActivate, GetWindowContext, the document window made a child of
//   the site's window (created as a child, or as a pop-up moved in with
//   SetParent), OnUIActivate, frame SetActiveObject(this), document window
//   SetActiveObject(this) when the container gave one, frame SetBorderSpace(null)
//   (switchable).
// UI deactivation: frame (and document window) SetActiveObject(null),
//   OnUIDeactivate(FALSE). The UI-active state is left before the call, so the
//   container may call DoVerb(HIDE) from inside OnUIDeactivate.
// In-place deactivation: UI deactivation, the document window destroyed,
//   OnInPlaceDeactivate, the frame and document window released unless the
//   behaviour value KeepFrameAfterDeactivate holds them for a later callback.
//
// Ownership: the object holds one reference on the client site, the in-place
// site, the frame and the container's document window while it uses them; all
// are released at SetClientSite(null) and at the latest in the destructor.
// g_object is a weak pointer to the one live object, cleared by its destructor.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleidl.h>
#include <docobj.h>
#include <string>

namespace standin {

struct DocumentInfo {
  std::wstring path;
  ULONGLONG size = 0;
  std::wstring header;   // the file's first line, as read (Latin-1)
  bool loaded = false;
  std::wstring url;      // command 49
  std::wstring params;   // command 50, input
  std::wstring mimeType; // command 50, output
  LONG frameWindow = 0;  // command 51
  LONG visible = -1;     // command 52, -1 before the first
};

class DocumentObject final : public IOleObject,
                       public IPersistFile,
                       public IOleCommandTarget,
                       public IOleInPlaceObject,
                       public IOleInPlaceActiveObject {
 public:
  DocumentObject();
  DocumentObject(const DocumentObject&) = delete;
  DocumentObject& operator=(const DocumentObject&) = delete;

  // Makes the frame's Exec call that a test asked for (docserver_control.h).
  void RunCallback(const std::string& request);
  // Writes a BMP of what the document window shows.
  void SaveSnapshot(const std::wstring& path);
  const DocumentInfo& info() const { return info_; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
  STDMETHODIMP Close(DWORD saveOption) override;
  STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
  STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                      LPCRECT rect) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* clsid) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
  STDMETHODIMP Unadvise(DWORD connection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

  // IPersistFile
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPCOLESTR name, DWORD mode) override;
  STDMETHODIMP Save(LPCOLESTR name, BOOL remember) override;
  STDMETHODIMP SaveCompleted(LPCOLESTR name) override;
  STDMETHODIMP GetCurFile(LPOLESTR* name) override;

  // IOleCommandTarget
  STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD commands[],
                           OLECMDTEXT* text) override;
  STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;

  // IOleWindow (shared by both in-place interfaces)
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
  // IOleInPlaceObject
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override;
  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
  STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
  STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
  STDMETHODIMP EnableModeless(BOOL enable) override;

 private:
  ~DocumentObject();

  HRESULT ActivateInPlace(bool uiActivate);
  HRESULT DeactivateUI();
  HRESULT DeactivateInPlace();
  HRESULT Hide();
  HRESULT CreateDocumentWindow(HWND parent, const RECT& position);
  void ReleaseFrame();
  void Repaint();

  LONG refs_ = 1;
  IOleClientSite* site_ = nullptr;
  IOleInPlaceSite* inPlaceSite_ = nullptr;
  IOleInPlaceFrame* frame_ = nullptr;
  IOleInPlaceUIWindow* uiWindow_ = nullptr;
  IOleAdviseHolder* adviseHolder_ = nullptr;
  HWND window_ = nullptr;
  bool inPlaceActive_ = false;
  bool uiActive_ = false;
  SIZEL extent_ = {21590, 27940};  // HIMETRIC, a letter page
  DocumentInfo info_;
};

// Pointer of the live object, or null (at most one per server process).
extern DocumentObject* g_object;

// Shared by the object's sources.
std::string IidName(REFIID iid);
std::string GuidOrNull(const GUID* guid);
std::string Ptr(const void* p);
std::string Quote(const wchar_t* text);

}  // namespace standin
