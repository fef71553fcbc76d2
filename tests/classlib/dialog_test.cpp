// Modal dialogs from templates and dialog data exchange, driven from a
// timer of the modal loop.
#include <gtest/gtest.h>

#include <classlib.h>

#include <string>
#include <vector>

#include "ModalDriver.h"

namespace {

using qztest::ClickButton;
using qztest::IsChecked;
using qztest::ModalDriver;

// A dialog that logs each step in the order it happens and then hands on to the base class. The
// members are the variables exchanged with the controls; both start at 1, so a test can tell an
// untouched value from a saved 0.
class CProbeDialog : public CDialog {
 public:
  CProbeDialog() : CDialog(200u, nullptr) {}
  explicit CProbeDialog(LPCWSTR name) : CDialog(name, nullptr) {}

  // An index within the radio group, not a control id: 1 stands for button 1001.
  int m_mode = 1;
  int m_check = 1;
  std::vector<std::string> calls;
  bool handleOkHere = false;

  BOOL OnInitDialog() override {
    // Logged before the base call, because the base runs the loading exchange. The log then reads
    // init, load.
    calls.push_back("init");
    return CDialog::OnInitDialog();
  }
  void OnOther() { calls.push_back("other"); }
  void OnOK() override {
    // The base saves the controls and ends the dialog, so ok comes before save in the log.
    calls.push_back("ok");
    CDialog::OnOK();
  }

 protected:
  // Serves both directions: the flag in pDX decides whether the controls are filled from the
  // members or read back into them.
  void DoDataExchange(CDataExchange* pDX) override {
    calls.push_back(pDX->m_bSaveAndValidate ? "save" : "load");
    // 1000 is the first button of the group, and the index counts radio buttons from there: 1000
    // is 0, 1001 is 1, 1006 is 2.
    DDX_Radio(pDX, 1000, m_mode);
    DDX_Check(pDX, 1002, m_check);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeDialog, CDialog)
  ON_BN_CLICKED(1003, &CProbeDialog::OnOther)
END_MESSAGE_MAP()

// A derived map that takes IDOK itself: the base OnOK never runs.
class COwnOkDialog : public CProbeDialog {
 public:
  void OnOwnOk() {
    calls.push_back("own ok");
    // Ends the loop directly without a saving exchange; DoModal returns the 7.
    EndDialog(7);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COwnOkDialog, CProbeDialog)
  ON_BN_CLICKED(IDOK, &COwnOkDialog::OnOwnOk)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
};

// Each row sets the members, lets the driver act inside the modal loop and checks the members once
// DoModal has returned. In the third row, index 1 and a checked box are loaded, button 1000 is
// clicked and the box toggled, so 0 and 0 are saved.
TEST_F(DialogTest, LoadsTheVariablesIntoTheControlsAndSavesThemOnOk) {
  struct Case {
    int mode, check;       // loaded
    int clickRadio;        // 0: none
    bool toggleCheck;
    int wantMode, wantCheck;
    std::vector<int> checkedAtInit;
  };
  const Case cases[] = {
      {1, 1, 0, false, 1, 1, {1001, 1002}},
      {0, 0, 1001, true, 1, 1, {1000}},
      {1, 1, 1000, true, 0, 0, {1001, 1002}},
      // The third radio button of the group counts as index 2 (the static
      // between is no radio button).
      {2, 0, 0, false, 2, 0, {1006}},
      {0, 1, 1006, false, 2, 1, {1000, 1002}},
      // An index outside the group checks nothing; saving gives -1.
      {5, 0, 0, false, -1, 0, {}},
  };
  for (const Case& c : cases) {
    // A new dialog for each row, so its log starts empty.
    CProbeDialog dialog;
    dialog.m_mode = c.mode;
    dialog.m_check = c.check;
    std::vector<int> checked;
    // Must be set up before DoModal, which does not return until the dialog has ended.
    ModalDriver driver([&](HWND hDlg) {
      // The probing order matters, since the expected lists are compared element by element: radio
      // buttons first, the check box last.
      for (int id : {1000, 1001, 1006, 1002})
        if (IsChecked(hDlg, id)) checked.push_back(id);
      if (c.clickRadio) ClickButton(hDlg, c.clickRadio);
      if (c.toggleCheck) ClickButton(hDlg, 1002);
      ClickButton(hDlg, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(checked, c.checkedAtInit) << c.mode;
    EXPECT_EQ(dialog.m_mode, c.wantMode) << c.mode;
    EXPECT_EQ(dialog.m_check, c.wantCheck) << c.mode;
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"init", "load", "ok", "save"}));
    // Once the dialog has ended, neither the object nor the library's handle map may keep the old
    // window handle.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(driver.Dialog()), nullptr);
  }
}

// Both controls are changed before each way of ending, so a save by mistake would show as 0 and 0
// instead of the initial 1 and 1, and as an extra entry in the log.
TEST_F(DialogTest, CancelEscapeAndCloseEndWithoutSaving) {
  struct Case {
    const char* name;
    std::function<void(HWND)> end;
  };
  const Case cases[] = {
      {"cancel button", [](HWND hDlg) { ClickButton(hDlg, IDCANCEL); }},
      {"close box", [](HWND hDlg) { SendMessageW(hDlg, WM_CLOSE, 0, 0); }},
      {"escape", [](HWND hDlg) {
         // Sends the command the dialog manager makes from the Escape key, not the key itself.
         SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
       }},
  };
  for (const Case& c : cases) {
    CProbeDialog dialog;
    ModalDriver driver([&](HWND hDlg) {
      ClickButton(hDlg, 1000);
      ClickButton(hDlg, 1002);
      c.end(hDlg);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.name;
    EXPECT_EQ(dialog.m_mode, 1) << c.name;
    EXPECT_EQ(dialog.m_check, 1) << c.name;
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"init", "load"})) << c.name;
  }
}

TEST_F(DialogTest, MessageMapSeesControlNotificationsAndDerivedMapsWin) {
  COwnOkDialog dialog;
  ModalDriver driver([&](HWND hDlg) {
    ClickButton(hDlg, 1003);
    ClickButton(hDlg, IDOK);
  });
  // The log has own ok but neither ok nor save, so the derived entry replaced the base handling of
  // IDOK completely.
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"init", "load", "other", "own ok"}));
}

TEST_F(DialogTest, TemplatesByNameAndMissingTemplates) {
  {
    CProbeDialog dialog(L"NAMED_PROBE");
    ModalDriver driver([](HWND hDlg) { ClickButton(hDlg, IDOK); }, L"Named");
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(driver.Ran());
  }
  CProbeDialog missingName(L"NO_SUCH_DIALOG");
  // With no template no modal loop starts, so these calls return -1 at once and need no driver to
  // end them.
  EXPECT_EQ(missingName.DoModal(), -1);
  CDialog missingNumber(4711u, nullptr);
  EXPECT_EQ(missingNumber.DoModal(), -1);
  CDialog none;
  EXPECT_EQ(none.DoModal(), -1);
}

TEST_F(DialogTest, ParentWindowIsDisabledWhileTheDialogRuns) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                              nullptr, nullptr));
  CProbeDialog dialog;
  // Set directly, because the constructors of CProbeDialog pass a null parent.
  dialog.m_pParentWnd = &parent;
  // Starts as true, so the test fails if the callback never runs.
  bool parentEnabled = true;
  HWND owner = nullptr;
  ModalDriver driver([&](HWND hDlg) {
    // Has to be read while the dialog is up; the parent is enabled again by the time DoModal
    // returns.
    parentEnabled = parent.IsWindowEnabled();
    owner = GetWindow(hDlg, GW_OWNER);
    ClickButton(hDlg, IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(parentEnabled);
  EXPECT_EQ(owner, parent.m_hWnd);
  EXPECT_TRUE(parent.IsWindowEnabled());
  parent.DestroyWindow();
}

}  // namespace
