// The container of one document stream.
//
// Classes in this file:
//   CInstanceFactory  a single-document template whose document, frame and
//                     view are made at once inside the browser's plug-in
//                     window; it opens the finished file in the document
//                     server's object, sends the server its commands and
//                     turns the server's requests into messages to the
//                     plug-in window
//
// Functions: IsWindowsServer2003 (the system test that suppresses command 51).
//
// Ownership and lifetime: the plug-in instance owns the factory; frame,
// document, view and items follow the class library's frame life cycle and
// all go with the frame window (DestroyFrame). Delete a factory with
// DeleteFactory after DestroyFrame, never while it waits in a call.
//
// Re-entrancy: while the container waits in a call to the server, COM
// dispatches incoming calls and window messages on this thread. A frame
// destruction or a deletion requested then is carried out when the
// outermost such call has returned, and every pointer is checked again
// after each call that can dispatch; an opening that learns of such a
// request stops there and fails, deleting its item.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "classlib.h"

class CMainFrame;
class CAXDocConCntrItem;

class CInstanceFactory : public CSingleDocTemplate {
 public:
  CInstanceFactory(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                   CRuntimeClass* pViewClass, CWnd* pParentWnd);
  ~CInstanceFactory() override;

  // The container for a plug-in window; null when no frame could be made.
  static CInstanceFactory* CreateFactory(HWND hPluginWnd);
  // Deletes the factory, or marks it for deletion while it waits in a call.
  static void DeleteFactory(CInstanceFactory* factory);

  CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) override;

  // Opens the file of a hand-over text ("<path>|||<parameters>") in the
  // document server's object, in place in the view.
  BOOL OpenItemFile(CString strHandOver);
  void MoveFrame(const RECT& rect);
  void ShowProgress(int received, int total);
  void HideProgress(BOOL flag);
  void DestroyFrame();
  void SetMimeType(CString strMimeType) { m_strMimeType = strMimeType; }
  void SetParams(CString strParams) { m_strParams = strParams; }
  void SetDocumentURL(CString strURL) { m_strDocURL = strURL; }
  void DeleteItem();

  // Commands to the server (see CommandBridge.cpp).
  BOOL PrintDocument();
  BOOL SendDocumentURL(CString strURL);
  BOOL SendParams(CString strParams, CString strMimeType);
  BOOL SendFrameWindow(CMainFrame* pFrame);
  BOOL SendVisibility(int visible);
  BOOL SendCommand4();
  BOOL SendCommand70(const VARIANT& value);

  // The server's requests to the page, from the frame hook.
  HRESULT PostMessageToHtml(VARIANT* pvaIn);
  HRESULT PostMessageToHtmlSubmit(VARIANT* pvaIn, VARIANT** ppvaOut);
  HRESULT PostMessageToHtmlOpenUrl(VARIANT* pvaIn);

  bool IsInOutgoingCall() const { return m_nOutgoingCalls > 0; }

  // Asks, unless the user chose not to be asked again, how links inside
  // protected documents open (CRMSOpenTypeDlg, parented to the frame), and
  // reports the stored choice: true when they open in the installed
  // application. Nothing in the plug-in calls it.
  bool AskOpenLinkMode();

  CMainFrame* m_pFrame;
  CWnd* m_pParentWnd;
  CString m_strParams;
  CString m_strMimeType;
  CString m_strDocURL;
  CAXDocConCntrItem* m_pItem;
  int m_bAllowOpenURL;

  enum { kResourceId = 150 };

 protected:
  // FALSE: the frame is a child of the browser's window, never the main window.
  BOOL CanFrameBecomeMainWnd(CFrameWnd* pFrame) override;

 private:
  // OpenItemFile and SendCommand count themselves as calls to the server in
  // progress; the last one to end carries out what was asked for meanwhile
  // (EndOutgoingCall, which may delete the factory).
  BOOL OpenItemFileCore(CString strHandOver);
  BOOL SendCommand(DWORD nCmdID, const VARIANT* pvaIn, const VARIANT* pvaOut, bool needsEnabled);
  BOOL SendCommandCore(COleDocument* doc, DWORD nCmdID, const VARIANT* pvaIn,
                       const VARIANT* pvaOut, bool needsEnabled);
  void DestroyFrameNow();
  void EndOutgoingCall();
  bool OwnsDocument(CDocument* pDoc) const { return pDoc != nullptr && m_pOnlyDoc == pDoc; }

  int m_nOutgoingCalls;
  bool m_bDestroyFramePending;
  bool m_bDeletePending;
  bool m_bComInitialized;
  // The factory's own object for a parent window that has no permanent one:
  // a temporary object from FromHandle lives only until the class library
  // frees its temporaries, and m_pParentWnd is used for the factory's life.
  CWnd m_parentWindow;
};

// True on NT 5.2 (Windows Server 2003 and XP x64).
bool IsWindowsServer2003();
