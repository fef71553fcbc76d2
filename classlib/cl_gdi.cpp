/*
 * Implements the owning wrappers for GDI objects and device contexts, plus temporary wrappers for
 * handles owned elsewhere. Temporary ones live in per-thread maps keyed by handle and are detached
 * before deletion, so the handle survives them. The SelectObject overloads return the previous
 * object through those maps, which lets a caller select it back. CPaintDC and CClientDC give their
 * context back in their own destructors and detach it, so that the CDC destructor finds nothing to
 * delete.
 */
#include "cl_gdi.h"

#include "cl_app.h"
#include "cl_except.h"
#include "cl_wnd.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)

namespace {

void DeleteTempGdiObject(CObject* p) {
  // Without the detach, the destructor would destroy a handle that the wrapper does not own.
  static_cast<CGdiObject*>(p)->Detach();
  delete p;
}

void DeleteTempDC(CObject* p) {
  static_cast<CDC*>(p)->Detach();
  delete p;
}

// The thread's temporary wrapper of type T for hObject, made when missing.
template <typename T>
T* TempGdiWrapper(HGDIOBJ hObject) {
  if (hObject == nullptr) return nullptr;
  AFX_THREAD_STATE* state = AfxGetThreadState();
  auto it = state->m_temporaryGdiObjects.find(hObject);
  if (it != state->m_temporaryGdiObjects.end()) {
    // A handle may be cached under another type. A cached CPen serves a CGdiObject request, but a
    // cached plain CGdiObject cannot serve a CPen request and is replaced below.
    if (T* same = dynamic_cast<T*>(it->second)) return same;
  }
  // Allocated before the old wrapper is deleted, so running out of memory leaves the map entry
  // valid.
  T* wrapper = new (std::nothrow) T;
  if (wrapper == nullptr) AfxThrowMemoryException();
  wrapper->m_hObject = hObject;
  // Pointers to the replaced wrapper become invalid here.
  if (it != state->m_temporaryGdiObjects.end()) DeleteTempGdiObject(it->second);
  state->m_temporaryGdiObjects[hObject] = wrapper;
  state->m_pfnDeleteTempGdiObject = DeleteTempGdiObject;
  return wrapper;
}

}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject) { return TempGdiWrapper<CGdiObject>(hObject); }
CPen* CPen::FromHandle(HPEN hPen) { return TempGdiWrapper<CPen>(hPen); }
CBrush* CBrush::FromHandle(HBRUSH hBrush) { return TempGdiWrapper<CBrush>(hBrush); }
CFont* CFont::FromHandle(HFONT hFont) { return TempGdiWrapper<CFont>(hFont); }
CBitmap* CBitmap::FromHandle(HBITMAP hBitmap) { return TempGdiWrapper<CBitmap>(hBitmap); }

// A null handle leaves the current object in place, so a failed creation call returns FALSE and
// keeps the old object. The handle passed must not be the one already held, which is deleted
// first.
BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  if (hObject == nullptr) return FALSE;
  DeleteObject();
  m_hObject = hObject;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  // Detaching first leaves the wrapper empty whatever GDI returns.
  return ::DeleteObject(Detach());
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  // Pass a window or screen context for a colour bitmap: a new memory context holds a monochrome
  // one, and the result would match that.
  return Attach(::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, nWidth, nHeight));
}

// ---------------------------------------------------------------------- CDC

CDC::~CDC() {
  if (m_hDC != nullptr) ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC hDC) {
  if (hDC == nullptr) return nullptr;
  AFX_THREAD_STATE* state = AfxGetThreadState();
  auto it = state->m_temporaryDCs.find(hDC);
  if (it != state->m_temporaryDCs.end()) return static_cast<CDC*>(it->second);
  CDC* dc = new (std::nothrow) CDC;
  if (dc == nullptr) AfxThrowMemoryException();
  dc->m_hDC = dc->m_hAttribDC = hDC;
  state->m_temporaryDCs[hDC] = dc;
  state->m_pfnDeleteTempDC = DeleteTempDC;
  return dc;
}

// Unlike CGdiObject::Attach, this does not delete a context already held; detach or delete that
// one first.
BOOL CDC::Attach(HDC hDC) {
  if (hDC == nullptr) return FALSE;
  m_hDC = m_hAttribDC = hDC;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  return ::DeleteDC(Detach());
}

// Returns null when the selection fails, as it does for a null object. Select the returned object
// back before deleting the new one.
CGdiObject* CDC::SelectObject(CGdiObject* pObject) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, pObject ? pObject->m_hObject : nullptr));
}
CPen* CDC::SelectObject(CPen* pPen) {
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pPen ? pPen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* pBrush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush ? pBrush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* pFont) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, pFont ? pFont->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap ? pBitmap->m_hObject : nullptr)));
}
CGdiObject* CDC::SelectStockObject(int nIndex) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
}

// ETO_OPAQUE paints the rectangle in the background colour even with no characters, so no brush
// has to be created.
void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
  ::SetBkColor(m_hDC, clr);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
  // Right and bottom are exclusive: 10, 20, 30, 40 becomes the rectangle 10, 20, 40, 60.
  CRect rect(x, y, x + cx, y + cy);
  FillSolidRect(&rect, clr);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT previous = {};
  ::MoveToEx(m_hDC, x, y, &previous);
  return CPoint(previous);
}

CSize CDC::GetTextExtent(LPCWSTR lpszString, int nCount) const {
  SIZE size = {};
  ::GetTextExtentPoint32W(m_hDC, lpszString, nCount, &size);
  return CSize(size);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) {
  // For use while handling WM_PAINT: BeginPaint validates the update region, and m_ps must stay
  // intact for EndPaint.
  Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  Detach();  // the paint context is not ours to delete
}

// A null window gives the context of the whole screen. The handle is kept because ReleaseDC needs
// the same window.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() {
  if (m_hDC != nullptr) ::ReleaseDC(m_hWnd, Detach());
}
