#include "AXDocConView.h"

#include <commctrl.h>

#include <algorithm>

#include "AXDocConDoc.h"

IMPLEMENT_DYNCREATE(CAXDocConView, CView)

BEGIN_MESSAGE_MAP(CAXDocConView, CView)
  ON_WM_DESTROY()
  ON_WM_SETFOCUS()
  ON_WM_SIZE()
  ON_WM_CREATE()
  ON_COMMAND(ID_FILE_PRINT, &CView::OnFilePrint)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, &CView::OnFilePrint)
  ON_COMMAND(ID_FILE_PRINT_PREVIEW, &CView::OnFilePrintPreview)
END_MESSAGE_MAP()

namespace {
// Sizes of the progress display.
const int kBarWidth = 355, kBarHeight = 22;
const int kPictureWidth = 73, kPictureHeight = 61;

// Moves a progress control's own position to `position` unless it already
// stands where the move would leave it (its range holds every position in
// [low, high]). The control repaints itself at once for each PBM_SETPOS, even
// one that changes nothing; past the first block the position is held at the
// top of the range, so a block then costs no paint of its own: the bar is
// drawn from the invalidation that follows, once per pass of the message loop.
void MoveNativePosition(CProgressCtrl& bar, int position) {
  PBRANGE range = {};
  bar.SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  const int held = std::min(std::max(position, range.iLow), range.iHigh);
  if (held != bar.GetPos()) bar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(position), 0);
}
}  // namespace

CAXDocConView::CAXDocConView() : m_pSelection(nullptr) {}

CAXDocConView::~CAXDocConView() = default;

CAXDocConDoc* CAXDocConView::GetDocument() const {
  return static_cast<CAXDocConDoc*>(m_pDocument);
}

CRect CAXDocConView::ProgressBarRect(const CRect& c) {
  int x = (c.left + c.right) / 2 - 187;
  int y = c.bottom / 2 - 50;
  return CRect(x, y, x + kBarWidth, y + kBarHeight);
}

CRect CAXDocConView::PictureRect(const CRect& c) {
  int x = (c.left + c.right) / 2 - 36;
  int y = c.bottom / 2 - 115;
  return CRect(x, y, x + kPictureWidth, y + kPictureHeight);
}

void CAXDocConView::PlaceProgressBar(const CRect& client) {
  CRect r = ProgressBarRect(client);
  m_progress.SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_FRAMECHANGED);
}

void CAXDocConView::PlacePicture(const CRect& client) {
  CRect r = PictureRect(client);
  m_picture.SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_FRAMECHANGED);
}

void CAXDocConView::ShowProgress(int received, int total) {
  if (total == 0) return;
  if (m_progress.m_hWnd == nullptr) {
    CRect client;
    GetClientRect(&client);
    m_progress.Create(WS_VISIBLE | PBS_SMOOTH, CRect(0, 0, 0, 0), this, kProgressId);
    if (m_progress.m_hWnd != nullptr) PlaceProgressBar(client);
    if (m_picture.m_hWnd == nullptr &&
        m_picture.Create(L"", WS_CHILD | WS_VISIBLE, client, this, kPictureId)) {
      PlacePicture(client);
      if (m_picture.LoadFromResource(MAKEINTRESOURCEW(kPictureResource), L"GIF"))
        m_picture.Display();
    }
  }
  if (m_progress.m_hWnd != nullptr) {
    m_progress.m_nRange = static_cast<UINT>(total);
    m_progress.m_nPos = static_cast<UINT>(received);
    // The native position is kept in step too, although the drawing uses the counts.
    MoveNativePosition(m_progress, static_cast<int>(static_cast<UINT>(received) * 100u));
    m_progress.Invalidate(TRUE);
    if (received < total && !m_progress.IsWindowVisible()) m_progress.ShowWindow(SW_SHOW);
  }
}

void CAXDocConView::HideProgress(BOOL flag) {
  if (!flag || m_progress.m_hWnd == nullptr || !m_progress.IsWindowVisible()) return;
  // The animation is told to end first, so that its thread winds down while
  // the bar is hidden; ClearPicture then waits for it as before.
  m_picture.RequestStop();
  m_progress.ShowWindow(SW_HIDE);
  m_picture.ClearPicture();
}

BOOL CAXDocConView::PreCreateWindow(CREATESTRUCTW& cs) {
  cs.style &= ~WS_BORDER;
  cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  return CView::PreCreateWindow(cs);
}

BOOL CAXDocConView::IsSelected(const CObject* pDocItem) const {
  return pDocItem == m_pSelection;
}

void CAXDocConView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  m_pSelection = nullptr;
  COleDocument* doc = GetDocument();
  if (doc == nullptr) return;
  POSITION pos = doc->GetStartPosition();
  if (pos == nullptr) return;
  CDocItem* first = doc->GetNextItem(pos);
  if (first != nullptr && first->IsKindOf(RUNTIME_CLASS(COleDocObjectItem)))
    static_cast<COleDocObjectItem*>(first)->DoVerb(OLEIVERB_SHOW, this);
}

void CAXDocConView::OnDraw(CDC*) {}

BOOL CAXDocConView::OnPreparePrinting(CPrintInfo* pInfo) {
  if (!DoPreparePrinting(pInfo)) return FALSE;
  return COleDocObjectItem::OnPreparePrinting(this, pInfo, TRUE);
}

void CAXDocConView::OnBeginPrinting(CDC*, CPrintInfo*) {}

void CAXDocConView::OnPrint(CDC* pDC, CPrintInfo* pInfo) {
  if (pInfo != nullptr && pInfo->m_bDocObject)
    COleDocObjectItem::OnPrint(this, pInfo, TRUE);
  else
    CView::OnPrint(pDC, pInfo);
}

void CAXDocConView::OnEndPrinting(CDC*, CPrintInfo*) {}

int CAXDocConView::OnCreate(LPCREATESTRUCTW lpCreateStruct) {
  return CView::OnCreate(lpCreateStruct) == -1 ? -1 : 0;
}

void CAXDocConView::OnDestroy() {
  CView::OnDestroy();
  COleDocument* doc = GetDocument();
  if (doc == nullptr) return;
  COleClientItem* active = doc->GetInPlaceActiveItem(this);
  if (active != nullptr && active->GetActiveView() == this) active->Deactivate();
}

void CAXDocConView::OnSetFocus(CWnd* pOldWnd) {
  COleDocument* doc = GetDocument();
  COleClientItem* active = doc ? doc->GetInPlaceActiveItem(this) : nullptr;
  if (active != nullptr && active->GetItemState() == COleClientItem::activeUIState) {
    HWND inPlace = active->GetInPlaceWindow();
    if (inPlace != nullptr) {
      ::SetFocus(inPlace);
      return;
    }
  }
  CView::OnSetFocus(pOldWnd);
}

void CAXDocConView::OnSize(UINT nType, int cx, int cy) {
  CView::OnSize(nType, cx, cy);
  CRect client;
  GetClientRect(&client);
  if (m_progress.m_hWnd != nullptr && m_progress.IsWindowVisible()) {
    PlaceProgressBar(client);
    m_progress.Invalidate(TRUE);
    m_progress.UpdateWindow();
  }
  if (m_picture.m_hWnd != nullptr) PlacePicture(client);
  COleDocument* doc = GetDocument();
  COleClientItem* active = doc ? doc->GetInPlaceActiveItem(this) : nullptr;
  // The view's real rectangles: the server's window fills the view.
  if (active != nullptr) active->SetItemRects(&client, &client);
}
