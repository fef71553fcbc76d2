/*
 * Lets the user choose whether links in a protected document open in the browser or the local
 * application, and keeps the answer under HKEY_CURRENT_USER. AskOpenLinkMode runs the dialog only
 * when ShouldAskOpenType says so, then queries the preference again instead of using the DoModal
 * result, so Cancel leaves the earlier choice in force.
 */
#include "RMSOpenTypeDlg.h"

#include "InstanceFactory.h"
#include "LangFiles.h"
#include "LangLocalize.h"
#include "LangRegister.h"
#include "MainFrame.h"

IMPLEMENT_DYNAMIC(CRMSOpenTypeDlg, CDialogEx)

BEGIN_MESSAGE_MAP(CRMSOpenTypeDlg, CDialogEx)
  ON_BN_CLICKED(IDOK, &CRMSOpenTypeDlg::OnBnClickedOk)
  ON_BN_CLICKED(IDCANCEL, &CRMSOpenTypeDlg::OnBnClickedCancel)
END_MESSAGE_MAP()

namespace {

const int kEditorMode = 0;
const wchar_t kModulePrefix[] = L"BrowserPlugin";

}  // namespace

CRMSOpenTypeDlg::CRMSOpenTypeDlg(CWnd* pParent)
    : CDialogEx(static_cast<UINT>(IDD), pParent), m_nOpenMode(IsOpenInBrowserChosen() ? 0 : 1) {
  Lang_Init(kEditorMode, CQZ_WideText(kModulePrefix), 1, 1);
}

CRMSOpenTypeDlg::~CRMSOpenTypeDlg() { Lang_Unload(); }

void CRMSOpenTypeDlg::DoDataExchange(CDataExchange* pDX) {
  CDialogEx::DoDataExchange(pDX);
  // The radio group is transferred as a zero-based index from this button on, so the browser
  // button must stay first for 0 to mean browser.
  DDX_Radio(pDX, IDC_RMS_OPEN_IN_BROWSER, m_nOpenMode);
}

BOOL CRMSOpenTypeDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  Lang_LocalizeDialog(CQZ_ByteText(), m_hWnd, MAKEINTRESOURCEW(IDD), 1);
  return TRUE;
}

void CRMSOpenTypeDlg::OnBnClickedOk() {
  // Must come before the registry writes, which use the m_nOpenMode it fills.
  UpdateData(TRUE);
  const int check = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_RMS_NO_SHOW_AGAIN, BM_GETCHECK, 0, 0));
  RMS_WriteRegString(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue,
                     m_nOpenMode != 0 ? kRmsOpenInLocal : kRmsOpenInBrowser);
  RMS_WriteRegDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue, static_cast<uint32_t>(check));
  CDialogEx::OnOK();
}

void CRMSOpenTypeDlg::OnBnClickedCancel() { CDialogEx::OnCancel(); }

bool CInstanceFactory::AskOpenLinkMode() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (ShouldAskOpenType()) {
    CRMSOpenTypeDlg dialog(m_pFrame);
    dialog.DoModal();
  }
  return !IsOpenInBrowserChosen();
}
