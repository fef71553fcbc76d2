// Modal dialogs from the module's dialog templates, and dialog data exchange.
//
// Classes in this file:
//   CDataExchange  the direction of one exchange between a dialog's controls
//                  and its member variables, and the dialog it belongs to
//   CDialog        a dialog made from an RT_DIALOG template of the current
//                  resource module and run modally (DoModal)
//   CDialogEx      CDialog under the name the newer dialog classes derive from
//
// Functions: DDX_Radio (a radio-button group and an int index), DDX_Check
// (a check box and an int state). Message-map entry: ON_BN_CLICKED.
//
// Modal run and binding:
//   - DoModal finds the template (m_lpszTemplateName, a name or a number) in
//     AfxGetResourceHandle() (the EXE when none is set) and runs the system's
//     modal loop on it; -1 when the template is missing or the dialog could
//     not be made, else the value given to EndDialog.
//   - At WM_INITDIALOG the dialog window is bound to the object and
//     subclassed (AfxWndProc, so the message map sees every later message,
//     and the system's dialog procedure gets what the map does not handle);
//     then OnInitDialog runs and its result is the WM_INITDIALOG answer.
//   - The window is gone when DoModal returns; the object stays the caller's.
//   - The parent is the window given to the constructor, else the thread's
//     main window; the modal loop disables it while the dialog runs.
//   - IDOK and IDCANCEL reach OnOK and OnCancel unless a derived map handles
//     them; Escape and the close box arrive as IDCANCEL.
#pragma once

#include <windows.h>

#include "cl_wnd.h"

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  // The control nIDC of the dialog; null when it has none.
  HWND PrepareCtrl(int nIDC) const { return ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), nIDC); }

  BOOL m_bSaveAndValidate;  // TRUE: controls -> variables; FALSE: variables -> controls
  CWnd* m_pDlgWnd;
};

// The radio group that starts at control nIDC (the first button and every
// following sibling up to the next WS_GROUP window): saving gives the index
// of the checked radio button among the group's radio buttons, -1 when none
// is checked; loading checks the button at that index and clears the others.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// A check box: BM_GETCHECK when saving (0, 1 or 2), BM_SETCHECK when loading.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog();
  CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  // Runs DoDataExchange in the given direction; TRUE.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual BOOL OnInitDialog();  // UpdateData(FALSE); TRUE (focus to the first control)
  virtual void OnOK();          // UpdateData(TRUE), then EndDialog(IDOK)
  virtual void OnCancel();      // EndDialog(IDCANCEL)

  LPCWSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX) {}

 private:
  static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  CString m_strTemplateName;  // holds a template name given as text

  DECLARE_MESSAGE_MAP()
};

class CDialogEx : public CDialog {
  DECLARE_DYNAMIC(CDialogEx)
 public:
  CDialogEx() = default;
  CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr) : CDialog(nIDTemplate, pParentWnd) {}
  CDialogEx(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr) : CDialog(lpszTemplateName, pParentWnd) {}
  ~CDialogEx() override;

  DECLARE_MESSAGE_MAP()
};

// A button's BN_CLICKED notification (code 0, routed as a command).
#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)
