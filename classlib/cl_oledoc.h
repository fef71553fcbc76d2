// OLE container documents.
//
// Classes in this file:
//   CDocItem      an item of a document's item list
//   COleDocument  a document holding client items, with an optional root
//                 storage (compound file) in which each item keeps its storage
//
// Ownership: the document owns its items; an item joins the list when it is
// constructed with the document and leaves it when it is deleted or Delete()d.
// With EnableCompoundFile, OnNewDocument makes a temporary root storage
// (deleted on release) that lives until the document is deleted.
// The OLE editing commands (paste, links, convert) are disabled: this library
// has no OLE user-interface dialogs.
#pragma once

#include <ole2.h>

#include "cl_doc.h"

class COleDocument;
class COleClientItem;
class CWnd;

class CDocItem : public CCmdTarget {
  DECLARE_DYNAMIC(CDocItem)
 public:
  ~CDocItem() override;
  COleDocument* GetDocument() const { return m_pDocument; }

  COleDocument* m_pDocument = nullptr;

 protected:
  CDocItem() = default;
};

class COleDocument : public CDocument {
  DECLARE_DYNAMIC(COleDocument)
 public:
  COleDocument();
  ~COleDocument() override;

  void EnableCompoundFile(BOOL bEnable = TRUE) { m_bCompoundFile = bEnable; }

  virtual POSITION GetStartPosition() const { return m_docItemList.GetHeadPosition(); }
  virtual CDocItem* GetNextItem(POSITION& rPosition) const;
  // The next client item at or after rPosition (other items are skipped); null at the end.
  COleClientItem* GetNextClientItem(POSITION& rPosition) const;
  virtual void AddItem(CDocItem* pItem);
  virtual void RemoveItem(CDocItem* pItem);
  // The item active in place in pWnd (a view of this document, or its frame); null when none.
  virtual COleClientItem* GetInPlaceActiveItem(CWnd* pWnd);
  DWORD GetNewItemNumber() { return m_dwNextItemNumber++; }

  BOOL OnNewDocument() override;
  // Deletes every item (client items release their objects first).
  void DeleteContents() override;
  void RemoveView(CView* pView) override;

  // The library's OLE command handlers (the commands stay disabled).
  void OnUpdatePasteMenu(CCmdUI* pCmdUI);
  void OnUpdatePasteLinkMenu(CCmdUI* pCmdUI);
  void OnUpdateObjectVerbMenu(CCmdUI* pCmdUI);
  void OnUpdateEditLinksMenu(CCmdUI* pCmdUI);
  void OnEditConvert();
  void OnEditLinks();

  CPtrList m_docItemList;
  LPSTORAGE m_lpRootStg = nullptr;
  BOOL m_bCompoundFile = FALSE;
  DWORD m_dwNextItemNumber = 1;
};
