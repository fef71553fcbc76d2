// The open-link preference dialog for protected documents.
//
// Classes in this file:
//   CRMSOpenTypeDlg  the modal dialog 152 ("Open Link") that asks whether
//                    links inside a protected document open in the browser
//                    or in the installed application, localised through
//                    the language module; OK stores the answer as the
//                    open-link preference, Cancel stores nothing
//
// Lifetime: construction sets up the language module (the editor, the
// component "BrowserPlugin", under the install folder) and destruction
// releases its language file; one object serves one modal run, on the
// user-interface thread.
#pragma once

#include "classlib.h"
#include "openlink_ids.h"

class CRMSOpenTypeDlg : public CDialogEx {
  DECLARE_DYNAMIC(CRMSOpenTypeDlg)
 public:
  explicit CRMSOpenTypeDlg(CWnd* pParent = nullptr);
  ~CRMSOpenTypeDlg() override;

  enum { IDD = IDD_RMS_OPEN_TYPE };

  BOOL OnInitDialog() override;
  void OnBnClickedOk();
  void OnBnClickedCancel();

  int m_nOpenMode;  // 0: open in the browser; 1: open in the installed application

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  DECLARE_MESSAGE_MAP()
};
