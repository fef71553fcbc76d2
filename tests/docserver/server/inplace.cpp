// In-place activation of the stand-in document object: the calls into the
// container's in-place site and frame, IOleInPlaceObject and IOleInPlaceActiveObject.
#include "document_object.h"

#include "docserver_protocol.h"
#include "docserver_text.h"
#include "document_window.h"
#include "server_module.h"

namespace standin {

namespace {

// Window handles carry at most 32 significant bits, so the cut to unsigned long loses nothing on
// 64-bit Windows.
std::string Hwnd(HWND window) {
  return docserver::HexText(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
}

}  // namespace

// Works in two stages, each guarded by its own flag. After INPLACEACTIVATE a SHOW therefore runs
// just the UI stage, and a repeated SHOW only shows the window again. Failures in the first stage
// end the call; results of the UI calls are logged and do not change the S_OK at the end.
HRESULT DocumentObject::ActivateInPlace(bool uiActivate) {
  if (!inPlaceActive_) {
    if (!site_) {
      Log("Server::Activate result=" + Hr(E_UNEXPECTED) + " reason=nosite");
      return E_UNEXPECTED;
    }
    HRESULT hr;
    // The in-place site outlives a deactivation and is queried again only after SetClientSite has
    // dropped it.
    if (!inPlaceSite_) {
      hr = site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_));
      Log(">IUnknown::QueryInterface iid=IOleInPlaceSite result=" + Hr(hr));
      if (FAILED(hr)) {
        inPlaceSite_ = nullptr;
        return hr;
      }
    }
    HWND parent = nullptr;
    hr = inPlaceSite_->GetWindow(&parent);
    Log(">IOleInPlaceSite::GetWindow result=" + Hr(hr) + " hwnd=" + Hwnd(parent));
    if (FAILED(hr)) return hr;
    hr = inPlaceSite_->CanInPlaceActivate();
    Log(">IOleInPlaceSite::CanInPlaceActivate result=" + Hr(hr));
    // S_FALSE is how a container refuses, and it is a success code, so a FAILED test would let the
    // refusal through.
    if (hr != S_OK) return E_FAIL;
    hr = inPlaceSite_->OnInPlaceActivate();
    Log(">IOleInPlaceSite::OnInPlaceActivate result=" + Hr(hr));
    if (FAILED(hr)) return hr;
    // From here on the container counts the object as active, so each failure below has to be
    // answered with OnInPlaceDeactivate.
    inPlaceActive_ = true;

    ReleaseFrame();  // a frame kept from an earlier activation is stale now
    OLEINPLACEFRAMEINFO frameInfo = {};
    // The caller fills in cb so that the container knows which size of structure it may write.
    frameInfo.cb = sizeof(frameInfo);
    RECT position = {}, clip = {};
    // The frame and document window come back with a reference that this object now owns and
    // ReleaseFrame gives up. The document window may be null when it is the same as the frame.
    hr = inPlaceSite_->GetWindowContext(&frame_, &uiWindow_, &position, &clip, &frameInfo);
    Log(">IOleInPlaceSite::GetWindowContext result=" + Hr(hr) + " frame=" + Ptr(frame_) +
        " doc=" + Ptr(uiWindow_) + " pos=" + docserver::RectText(&position) +
        " clip=" + docserver::RectText(&clip) + " cb=" + std::to_string(frameInfo.cb) +
        " mdi=" + std::to_string(frameInfo.fMDIApp) + " hwndFrame=" + Hwnd(frameInfo.hwndFrame) +
        " accels=" + std::to_string(frameInfo.cAccelEntries));
    // No document window exists yet and the UI stage has not run, so clearing the flag and telling
    // the site is the whole rollback.
    if (FAILED(hr)) {
      frame_ = nullptr;
      uiWindow_ = nullptr;
      inPlaceActive_ = false;
      HRESULT deact = inPlaceSite_->OnInPlaceDeactivate();
      Log(">IOleInPlaceSite::OnInPlaceDeactivate result=" + Hr(deact));
      return hr;
    }
    // A container that names no position gets the document over its whole
    // visible area.
    hr = CreateDocumentWindow(parent, IsRectEmpty(&position) ? clip : position);
    if (FAILED(hr)) {
      // Here the full teardown fits: it skips the UI part because uiActive_ is false, finds no
      // window, calls OnInPlaceDeactivate and deals with the frame.
      DeactivateInPlace();
      return hr;
    }
  }
  if (uiActivate && !uiActive_) {
    // Set before the calls, so a container that deactivates the UI from inside one of them finds a
    // state that DeactivateUI will act on.
    uiActive_ = true;
    HRESULT hr = inPlaceSite_->OnUIActivate();
    Log(">IOleInPlaceSite::OnUIActivate result=" + Hr(hr));
    if (frame_) {
      hr = frame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this),
                                   L"Stand-in document");
      Log(">IOleInPlaceFrame::SetActiveObject object=nonnull name=\"Stand-in document\" result=" +
          Hr(hr));
    }
    if (uiWindow_) {
      hr = uiWindow_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this),
                                      L"Stand-in document");
      Log(">IOleInPlaceUIWindow::SetActiveObject object=nonnull name=\"Stand-in document\" result=" +
          Hr(hr));
    }
    // A null width tells the frame that the object wants no room for toolbars. The call is made
    // unless the configured value is 0.
    if (frame_ && ConfigDword(docserver::kValueBorderSpace, 1)) {
      hr = frame_->SetBorderSpace(nullptr);
      Log(">IOleInPlaceFrame::SetBorderSpace widths=null result=" + Hr(hr));
    }
  }
  // Shows the window without taking the activation. It also undoes an earlier Hide, which leaves
  // the object in-place active with its window hidden.
  if (window_) ShowWindow(window_, SW_SHOWNA);
  return S_OK;
}

// Only a configured mode of 1 selects the SetParent route; other values create a plain child. The
// window gets the address of info_, so it has to be destroyed before this object is.
HRESULT DocumentObject::CreateDocumentWindow(HWND parent, const RECT& position) {
  bool setParent = ConfigDword(docserver::kValueWindowMode, 0) == 1;
  window_ = DocumentWindow_Create(parent, position, setParent, &info_);
  if (!window_) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    // A last error of 0 turns into S_OK, which would report success without a window, so it is
    // replaced by E_FAIL.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    Log("Server::Window result=" + Hr(hr) + " parent=" + Hwnd(parent));
    return hr;
  }
  Log("Server::Window hwnd=" + Hwnd(window_) + " parent=" + Hwnd(GetParent(window_)) +
      " mode=" + (setParent ? "setparent" : "child") + " pos=" + docserver::RectText(&position));
  return S_OK;
}

// A second call, or one nested in a container callback, returns at once. The active object is
// withdrawn from frame and document window before the site hears of it, and failures there are
// only logged: the object ends up UI-inactive either way.
HRESULT DocumentObject::DeactivateUI() {
  if (!uiActive_) return S_OK;
  // Left first: the container may call DoVerb(HIDE) from inside OnUIDeactivate.
  uiActive_ = false;
  HRESULT hr;
  if (frame_) {
    hr = frame_->SetActiveObject(nullptr, nullptr);
    Log(">IOleInPlaceFrame::SetActiveObject object=null name=null result=" + Hr(hr));
  }
  if (uiWindow_) {
    hr = uiWindow_->SetActiveObject(nullptr, nullptr);
    Log(">IOleInPlaceUIWindow::SetActiveObject object=null name=null result=" + Hr(hr));
  }
  hr = inPlaceSite_ ? inPlaceSite_->OnUIDeactivate(FALSE) : E_UNEXPECTED;
  Log(">IOleInPlaceSite::OnUIDeactivate undoable=0 result=" + Hr(hr));
  return S_OK;
}

// Shared by the InPlaceDeactivate method, Close, SetClientSite(null) and a failed activation. The
// UI goes first because DeactivateUI still needs the frame, which is released last. Clearing
// inPlaceActive_ before the window and site calls makes nested deactivation a no-op.
HRESULT DocumentObject::DeactivateInPlace() {
  if (!inPlaceActive_) return S_OK;
  DeactivateUI();
  inPlaceActive_ = false;
  if (window_) {
    HWND window = window_;
    // Cleared before DestroyWindow, so a call that arrives while the window is going away sees no
    // window.
    window_ = nullptr;
    DestroyWindow(window);
    Log("Server::WindowDestroyed hwnd=" + Hwnd(window));
  }
  HRESULT hr = inPlaceSite_ ? inPlaceSite_->OnInPlaceDeactivate() : E_UNEXPECTED;
  Log(">IOleInPlaceSite::OnInPlaceDeactivate result=" + Hr(hr));
  // A kept frame is released by the next activation, by SetClientSite(null) or by the destructor.
  if (ConfigDword(docserver::kValueKeepFrame, 0)) {
    Log("Server::FrameKept frame=" + Ptr(frame_));
  } else {
    ReleaseFrame();
  }
  return S_OK;
}

// Leaves inPlaceActive_ and the window in place, so a later SHOW needs no new window or frame.
HRESULT DocumentObject::Hide() {
  if (uiActive_) DeactivateUI();
  if (window_) ShowWindow(window_, SW_HIDE);
  return S_OK;
}

void DocumentObject::SaveSnapshot(const std::wstring& path) {
  SIZE size = {};
  // Without a window the log line shows E_UNEXPECTED and a size of 0 by 0.
  HRESULT hr = window_ ? DocumentWindow_SaveBitmap(window_, &info_, path, &size) : E_UNEXPECTED;
  Log("Server::Snapshot path=" + docserver::QuoteText(path) + " result=" + Hr(hr) +
      " width=" + std::to_string(size.cx) + " height=" + std::to_string(size.cy));
}

// Clears both pointers, so repeated calls do not release a reference twice.
void DocumentObject::ReleaseFrame() {
  if (frame_) frame_->Release();
  if (uiWindow_) uiWindow_->Release();
  frame_ = nullptr;
  uiWindow_ = nullptr;
}

// Only marks the window as dirty; the drawing happens when WM_PAINT is dispatched.
void DocumentObject::Repaint() {
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

STDMETHODIMP DocumentObject::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = window_;
  HRESULT hr = window_ ? S_OK : E_FAIL;
  Log("IOleWindow::GetWindow result=" + Hr(hr) + " hwnd=" + Hwnd(window_));
  return hr;
}

STDMETHODIMP DocumentObject::ContextSensitiveHelp(BOOL enter) {
  Log("IOleWindow::ContextSensitiveHelp enter=" + std::to_string(enter) + " result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::InPlaceDeactivate() {
  // The lines before and after the work bracket the outgoing calls in the log, which shows that
  // they were made inside this one.
  Log("IOleInPlaceObject::InPlaceDeactivate");
  HRESULT hr = DeactivateInPlace();
  Log("IOleInPlaceObject::InPlaceDeactivate.end result=" + Hr(hr));
  return hr;
}

STDMETHODIMP DocumentObject::UIDeactivate() {
  Log("IOleInPlaceObject::UIDeactivate");
  HRESULT hr = DeactivateUI();
  Log("IOleInPlaceObject::UIDeactivate.end result=" + Hr(hr));
  return hr;
}

// The rectangle is in the parent's client coordinates and is turned into a size: left 10 and right
// 210 give a width of 200. The clip rectangle is only logged. Before activation a valid position
// returns S_OK and is not remembered, as the next activation asks the site for one.
STDMETHODIMP DocumentObject::SetObjectRects(LPCRECT position, LPCRECT clip) {
  HRESULT hr = position ? S_OK : E_INVALIDARG;
  if (position && window_)
    MoveWindow(window_, position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  Log("IOleInPlaceObject::SetObjectRects pos=" + docserver::RectText(position) +
      " clip=" + docserver::RectText(clip) + " result=" + Hr(hr));
  return hr;
}

// No undo state is kept, which matches the FALSE passed to OnUIDeactivate.
STDMETHODIMP DocumentObject::ReactivateAndUndo() {
  Log("IOleInPlaceObject::ReactivateAndUndo result=" + Hr(INPLACE_E_NOTUNDOABLE));
  return INPLACE_E_NOTUNDOABLE;
}

STDMETHODIMP DocumentObject::TranslateAccelerator(LPMSG msg) {
  Log("IOleInPlaceActiveObject::TranslateAccelerator message=" +
      (msg ? docserver::HexText(msg->message) : std::string("null")) + " result=0x00000001");
  // S_FALSE says the key was not used, so the container goes on handling the message.
  return S_FALSE;
}

STDMETHODIMP DocumentObject::OnFrameWindowActivate(BOOL activate) {
  Log("IOleInPlaceActiveObject::OnFrameWindowActivate activate=" + std::to_string(activate) +
      " result=0x00000000");
  return S_OK;
}

STDMETHODIMP DocumentObject::OnDocWindowActivate(BOOL activate) {
  Log("IOleInPlaceActiveObject::OnDocWindowActivate activate=" + std::to_string(activate) +
      " result=0x00000000");
  return S_OK;
}

STDMETHODIMP DocumentObject::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) {
  Log("IOleInPlaceActiveObject::ResizeBorder border=" + docserver::RectText(border) +
      " window=" + Ptr(window) + " frame=" + std::to_string(frame) + " result=0x00000000");
  return S_OK;
}

STDMETHODIMP DocumentObject::EnableModeless(BOOL enable) {
  Log("IOleInPlaceActiveObject::EnableModeless enable=" + std::to_string(enable) +
      " result=0x00000000");
  return S_OK;
}

}  // namespace standin
