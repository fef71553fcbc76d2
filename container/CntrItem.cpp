/*
 * Creates the server object behind a client item, either from a class identifier or from a file,
 * and adjusts the item's reactions to the server's notifications. Both creation paths take an item
 * number and storage first and leave the object in m_lpObject, which the later callbacks use. Most
 * overrides run the base class and add one step: refreshing views, hiding the object or scheduling
 * a frame layout.
 */
#include "CntrItem.h"

#include <cstdio>

#include "DiagLog.h"
#include "FrameHook.h"
#include "InstanceFactory.h"
#include "MainFrame.h"

IMPLEMENT_SERIAL(CAXDocConCntrItem, COleDocObjectItem, 0)

BEGIN_OLECMD_MAP(CAXDocConCntrItem, COleDocObjectItem)
END_OLECMD_MAP()

CAXDocConCntrItem::CAXDocConCntrItem(COleDocument* pContainer, CInstanceFactory* pFactory)
    : COleDocObjectItem(pContainer), m_pViewParent(nullptr), m_pFactory(pFactory) {}

CAXDocConCntrItem::~CAXDocConCntrItem() = default;

LPFORMATETC CAXDocConCntrItem::PrepareFormatEtc(LPFORMATETC lpFormatEtc, CLIPFORMAT cfFormat,
                                                LPFORMATETC lpSpare) {
  // The caller's own format wins; with no format and cfFormat 0 the result is null. Otherwise the
  // result points into lpSpare, which must outlive its use.
  if (lpFormatEtc != nullptr || cfFormat == 0) return lpFormatEtc;
  lpSpare->cfFormat = cfFormat;
  lpSpare->ptd = nullptr;
  lpSpare->dwAspect = DVASPECT_CONTENT;
  lpSpare->lindex = -1;
  // All bits set, so no storage medium is ruled out.
  lpSpare->tymed = static_cast<DWORD>(-1);
  return lpSpare;
}

BOOL CAXDocConCntrItem::CreateServerObject(REFCLSID clsid, OLERENDER, CLIPFORMAT cfFormat,
                                           LPFORMATETC lpFormatEtc) {
  GetNewItemNumber();
  GetItemStorage();
  FORMATETC spare;
  PrepareFormatEtc(lpFormatEtc, cfFormat, &spare);
  LPOLECLIENTSITE site = GetClientSite();

  HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(&m_lpObject));
  wchar_t line[64];
  std::swprintf(line, 64, L"::CoCreateInstance: HRESULT is %lx", static_cast<unsigned long>(hr));
  DiagLog_Write(line);
  if (FAILED(hr)) m_lpObject = nullptr;
  // CoCreateInstance takes no client site, unlike OleCreateFromFile below, so the site is handed
  // over here.
  if (m_lpObject != nullptr) m_lpObject->SetClientSite(site);
  return hr == S_OK;
}

BOOL CAXDocConCntrItem::CreateServerObjectFromFile(LPCWSTR lpszFileName, REFCLSID clsid,
                                                   OLERENDER render, CLIPFORMAT cfFormat,
                                                   LPFORMATETC lpFormatEtc) {
  GetNewItemNumber();
  GetItemStorage();
  FORMATETC spare;
  LPFORMATETC format = PrepareFormatEtc(lpFormatEtc, cfFormat, &spare);
  HRESULT hr = ::OleCreateFromFile(clsid, lpszFileName, IID_IUnknown, render, format,
                                   GetClientSite(), m_lpStorage,
                                   reinterpret_cast<void**>(&m_lpObject));
  return FinishCreate(hr);
}

void CAXDocConCntrItem::Serialize(CArchive& ar) { COleDocObjectItem::Serialize(ar); }

void CAXDocConCntrItem::Delete(BOOL bAutoDelete) {
  // Only a factory still pointing at this item is cleared; one that already holds another item
  // keeps it. This comes before the base call, which may destroy the item.
  if (m_pFactory != nullptr && m_pFactory->m_pItem == this) m_pFactory->m_pItem = nullptr;
  m_pFactory = nullptr;
  COleDocObjectItem::Delete(bAutoDelete);
}

void CAXDocConCntrItem::OnChange(OLE_NOTIFICATION nCode, DWORD dwParam) {
  COleDocObjectItem::OnChange(nCode, dwParam);
  if (COleDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, 0, nullptr);
}

void CAXDocConCntrItem::OnDeactivateUI(BOOL bUndoable) {
  COleDocObjectItem::OnDeactivateUI(bUndoable);
  // Starting from 0 means a missing object or a failed query shows no flags, and no hide verb is
  // sent.
  DWORD status = 0;
  if (m_lpObject != nullptr) m_lpObject->GetMiscStatus(GetDrawAspect(), &status);
  // An inside-out object goes back to its hidden state with the UI.
  if (status & OLEMISC_INSIDEOUT) DoVerb(OLEIVERB_HIDE, nullptr, nullptr);
}

// The object is neither locked running nor marked active here.
void CAXDocConCntrItem::OnActivate() {}

BOOL CAXDocConCntrItem::OnChangeItemPosition(const CRect& rectPos) {
  return COleDocObjectItem::OnChangeItemPosition(rectPos) ? TRUE : FALSE;
}

BOOL CAXDocConCntrItem::OnShowControlBars(CFrameWnd* pFrameWnd, BOOL bShow) {
  // The frame redoes its layout a little later, once the server's tools settled.
  if (m_pViewParent != nullptr && m_pViewParent->m_hWnd != nullptr)
    m_pViewParent->SetTimer(CMainFrame::kLayoutTimer, 50, nullptr);
  return COleDocObjectItem::OnShowControlBars(pFrameWnd, bShow);
}

COleFrameHook* CAXDocConCntrItem::CreateFrameHook(CFrameWnd* pFrameWnd) {
  return new CAXDocContFrameHook(pFrameWnd, this);
}
