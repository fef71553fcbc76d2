/*
 * Runs a modal dialog around a C++ object. DoModal passes the object's address to the system,
 * DialogProc binds the window to it at WM_INITDIALOG, and from then on messages reach the message
 * map. DoDataExchange copies values both ways through the DDX functions: into the controls at
 * initialisation, back into the variables on OK, before the window closes.
 */
#include "cl_dialog.h"

#include "cl_app.h"
#include "cl_except.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

namespace {

bool IsRadioButton(HWND hWnd) {
  return (::SendMessageW(hWnd, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

}  // namespace

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND first = pDX->PrepareCtrl(nIDC);
  if (first == nullptr) return;
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND hWnd = first; hWnd != nullptr; hWnd = ::GetWindow(hWnd, GW_HWNDNEXT)) {
    // The first button normally carries WS_GROUP itself, so it is exempt; otherwise the walk would
    // end before it began.
    if (hWnd != first && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_GROUP) != 0) break;
    if (!IsRadioButton(hWnd)) continue;
    if (pDX->m_bSaveAndValidate) {
      if (::SendMessageW(hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(hWnd, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Reached for radio buttons only, so other controls take no index: with radio, label, checked
    // radio the saved value is 1. Loading -1 matches no index and clears the group.
    ++index;
  }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWnd = pDX->PrepareCtrl(nIDC);
  if (hWnd == nullptr) return;
  if (pDX->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessageW(hWnd, BM_GETCHECK, 0, 0));
  else
    ::SendMessageW(hWnd, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) {
  if (IS_INTRESOURCE(lpszTemplateName)) {
    m_lpszTemplateName = lpszTemplateName;
  } else {
    // Text is copied because the caller's buffer may not last until DoModal; a numeric id is not
    // an address and must never be read as a string.
    m_strTemplateName = lpszTemplateName;
    m_lpszTemplateName = m_strTemplateName.GetString();
  }
}

CDialog::~CDialog() = default;

INT_PTR CALLBACK CDialog::DialogProc(HWND hDlg, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
  if (dialog == nullptr || !dialog->SubclassWindow(hDlg)) return TRUE;
  // An exception must not unwind through the system code that called this procedure, so it becomes
  // a -1 result from DoModal.
  try {
    return dialog->OnInitDialog();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  // A failed initialisation ends the dialog at once.
  ::EndDialog(hDlg, -1);
  return FALSE;
}

INT_PTR CDialog::DoModal() {
  // A dialog already on screen cannot be run again, and a default-constructed one has no template
  // until m_lpszTemplateName is set.
  if (m_hWnd != nullptr || m_lpszTemplateName == nullptr) return -1;
  HINSTANCE module = AfxGetResourceHandle() ? AfxGetResourceHandle() : ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceW(module, m_lpszTemplateName, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  if (resource == nullptr) return -1;
  HGLOBAL loaded = ::LoadResource(module, resource);
  auto dialogTemplate = static_cast<LPCDLGTEMPLATEW>(loaded ? ::LockResource(loaded) : nullptr);
  if (dialogTemplate == nullptr) return -1;
  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : AfxGetMainWnd()->GetSafeHwnd();
  INT_PTR result = ::DialogBoxIndirectParamW(module, dialogTemplate, parent, DialogProc,
                                             reinterpret_cast<LPARAM>(this));
  // The window is destroyed; an object still bound (no WM_NCDESTROY seen) lets go.
  if (m_hWnd != nullptr) UnsubclassWindow();
  return result;
}

void CDialog::EndDialog(int nResult) {
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

CDialogEx::~CDialogEx() = default;
