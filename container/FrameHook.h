// The in-place frame the document server talks to.
//
// Classes in this file:
//   CAXDocContFrameHook  the library's frame hook with its own
//                        IOleCommandTarget: commands the item's OLE command
//                        map does not know become the server's requests to
//                        the page (71 post a message, 72 submit form data,
//                        73 open a URL), handled by the factory
//
// Requests are taken only while the hook's item is the container's current
// item, still in its document and active in place, and the hook is the one
// that item hands out: a hook the server keeps after deactivation, or after
// its item is gone, answers E_UNEXPECTED and touches nothing.
#pragma once

#include "classlib.h"

class CAXDocContFrameHook : public COleFrameHook {
 public:
  CAXDocContFrameHook(CFrameWnd* pFrameWnd, COleClientItem* pItem);
  ~CAXDocContFrameHook() override;

  enum Requests { kPostMessage = 71, kSubmitForm = 72, kOpenUrl = 73 };

  BEGIN_INTERFACE_PART(OleCommandTarget, IOleCommandTarget)
    INIT_INTERFACE_PART(CAXDocContFrameHook, OleCommandTarget)
    STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[],
                           OLECMDTEXT* pCmdText) override;
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                    VARIANT* pvaOut) override;
  END_INTERFACE_PART(OleCommandTarget)

  DECLARE_INTERFACE_MAP()

 private:
  // The item's request handler for id, or the answer for an item that is
  // not the container's own.
  HRESULT HandleRequest(DWORD nCmdID, VARIANT* pvaIn, VARIANT* pvaOut);
  bool IsStale() const;
};
