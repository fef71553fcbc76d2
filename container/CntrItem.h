// The container's client item.
//
// Classes in this file:
//   CAXDocConCntrItem  the client item of the document server's object: the
//                      object is made by class identifier as a local server
//                      and asked for IOleObject directly (no storage-based
//                      creation); the frame hooks the server gets are
//                      CAXDocContFrameHook objects, so that its requests
//                      reach the command bridge
//
// Invariants: m_pFactory is the factory that made the item while the item
// is in that factory's document; it is cleared when the item leaves the
// document, so nothing reaches a factory through an item it let go.
// m_pViewParent is the frame holding the view, set after the show verb.
#pragma once

#include "classlib.h"

class CInstanceFactory;

class CAXDocConCntrItem : public COleDocObjectItem {
  DECLARE_SERIAL(CAXDocConCntrItem)
 public:
  explicit CAXDocConCntrItem(COleDocument* pContainer = nullptr,
                             CInstanceFactory* pFactory = nullptr);
  ~CAXDocConCntrItem() override;

  // A new server object of clsid as a local server with the item's client
  // site; TRUE only when the creation answered exactly S_OK.
  BOOL CreateServerObject(REFCLSID clsid, OLERENDER render, CLIPFORMAT cfFormat,
                          LPFORMATETC lpFormatEtc);
  // A server object made from a file (OleCreateFromFile) in the item's storage.
  BOOL CreateServerObjectFromFile(LPCWSTR lpszFileName, REFCLSID clsid, OLERENDER render,
                                  CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc);
  // lpFormatEtc, or (for a clip format) the spare record filled for it.
  static LPFORMATETC PrepareFormatEtc(LPFORMATETC lpFormatEtc, CLIPFORMAT cfFormat,
                                      LPFORMATETC lpSpare);

  void Serialize(CArchive& ar) override;
  void Delete(BOOL bAutoDelete = TRUE) override;
  void OnChange(OLE_NOTIFICATION nCode, DWORD dwParam) override;
  void OnDeactivateUI(BOOL bUndoable) override;
  void OnActivate() override;
  BOOL OnChangeItemPosition(const CRect& rectPos) override;
  BOOL OnShowControlBars(CFrameWnd* pFrameWnd, BOOL bShow) override;
  COleFrameHook* CreateFrameHook(CFrameWnd* pFrameWnd) override;

  CWnd* m_pViewParent;
  CInstanceFactory* m_pFactory;

  DECLARE_OLECMD_MAP()
};
