// The in-place frame an OLE server sees.
//
// Classes in this file:
//   COleFrameHook  the container's IOleInPlaceFrame (and IOleInPlaceUIWindow,
//                  IOleWindow) for one frame window, and its IOleCommandTarget,
//                  which routes OLE commands through the active item's OLE
//                  command map when the item is a document-object item
//
// Lifetime: made by the client item when the server asks for its window
// context, with the item's reference (m_dwRef 1); each interface handed to
// the server adds one. The item gives its reference back at in-place
// deactivation; the hook is deleted at the last release. The hook hooks
// itself into its frame (m_pNotifyHook) for layout notifications; a frame
// destroyed first clears m_pFrameWnd, and an item that goes first clears
// m_pActiveItem. Every COM method switches to the hook's module state and
// lets no exception out.
#pragma once

#include <ole2.h>
#include <docobj.h>

#include "cl_cmdtarget.h"
#include "cl_string.h"

class CFrameWnd;
class COleClientItem;

class COleFrameHook : public CCmdTarget {
  DECLARE_DYNAMIC(COleFrameHook)
 public:
  COleFrameHook(CFrameWnd* pFrameWnd, COleClientItem* pItem);
  ~COleFrameHook() override;

  // The frame's layout changed: the active object fits its tools again.
  virtual void OnRecalcLayout();
  // m_pFrameWnd while its window still belongs to it; null once it is gone.
  CFrameWnd* LiveFrame() const;

  CFrameWnd* m_pFrameWnd;
  HWND m_hWnd;
  COleClientItem* m_pActiveItem;
  LPOLEINPLACEACTIVEOBJECT m_lpActiveObject = nullptr;  // from SetActiveObject; owned reference
  CString m_strObjName;
  HACCEL m_hAccelTable = nullptr;

  BEGIN_INTERFACE_PART(OleInPlaceFrame, IOleInPlaceFrame)
    INIT_INTERFACE_PART(COleFrameHook, OleInPlaceFrame)
    STDMETHOD(GetWindow)(HWND* lphwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;
    STDMETHOD(GetBorder)(LPRECT lprectBorder) override;
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS pborderwidths) override;
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS pborderwidths) override;
    STDMETHOD(SetActiveObject)(LPOLEINPLACEACTIVEOBJECT pActiveObject, LPCOLESTR pszObjName) override;
    STDMETHOD(InsertMenus)(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths) override;
    STDMETHOD(SetMenu)(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) override;
    STDMETHOD(RemoveMenus)(HMENU hmenuShared) override;
    STDMETHOD(SetStatusText)(LPCOLESTR pszStatusText) override;
    STDMETHOD(EnableModeless)(BOOL fEnable) override;
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg, WORD wID) override;
  END_INTERFACE_PART(OleInPlaceFrame)

  BEGIN_INTERFACE_PART(OleCommandTarget, IOleCommandTarget)
    INIT_INTERFACE_PART(COleFrameHook, OleCommandTarget)
    STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) override;
  END_INTERFACE_PART(OleCommandTarget)

  DECLARE_INTERFACE_MAP()
};
