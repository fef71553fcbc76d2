#include "PictureEx.h"

#include <climits>
#include <cstring>
#include <new>
#include <atomic>

#include "cl_except.h"
#include "cl_file.h"

BEGIN_MESSAGE_MAP(CPictureEx, CStatic)
  ON_WM_PAINT()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

const DWORD kStopWaitMs = 5000;
// A frame without a delay, or with one below 5 hundredths, shows this long.
const DWORD kShortFrameMs = 100;
const COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
const UINT kScreenEnd = 13;  // header (6) + logical screen descriptor (7)

// Renders the whole picture into dc at (x, y) with size cx x cy. OLE
// pictures are addressed in HIMETRIC with the origin at the bottom, hence
// the source starting at the height with a negative height.
bool RenderPicture(IPicture* picture, HDC dc, int x, int y, int cx, int cy) {
  // A picture selects its bitmap into a device context of its own while it
  // renders: two renders of one shared picture at once would collide.
  static struct RenderLock {
    CRITICAL_SECTION section;
    RenderLock() { ::InitializeCriticalSection(&section); }
  } lock;  // never deleted: a drawing thread past the stop wait may still use it
  struct Hold {
    CRITICAL_SECTION* s;
    ~Hold() { ::LeaveCriticalSection(s); }
  };
  ::EnterCriticalSection(&lock.section);
  Hold hold{&lock.section};
  OLE_XSIZE_HIMETRIC hmWidth = 0;
  OLE_YSIZE_HIMETRIC hmHeight = 0;
  if (FAILED(picture->get_Width(&hmWidth)) || FAILED(picture->get_Height(&hmHeight))) return false;
  RECT bounds = {0, 0, 0, 0};
  return SUCCEEDED(picture->Render(dc, x, y, cx, cy, 0, hmHeight, hmWidth, -hmHeight, &bounds));
}

void FillWithColor(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  if (!brush) return;
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

RECT FrameRect(const CPictureEx::GifFrame& frame) {
  return RECT{frame.left, frame.top, frame.left + frame.width, frame.top + frame.height};
}

void DeleteMemoryBitmap(HDC* dc, HBITMAP* bitmap, HGDIOBJ* oldBitmap) {
  if (*dc && *oldBitmap) ::SelectObject(*dc, *oldBitmap);
  if (*bitmap) ::DeleteObject(*bitmap);
  if (*dc) ::DeleteDC(*dc);
  *dc = nullptr;
  *bitmap = nullptr;
  *oldBitmap = nullptr;
}

// A critical section held for a scope.
struct SurfaceHold {
  CRITICAL_SECTION* section;
  explicit SurfaceHold(CRITICAL_SECTION* s) : section(s) { ::EnterCriticalSection(section); }
  ~SurfaceHold() { ::LeaveCriticalSection(section); }
  SurfaceHold(const SurfaceHold&) = delete;
  SurfaceHold& operator=(const SurfaceHold&) = delete;
};

}  // namespace

// What the drawing thread works on. The control and the thread each hold a
// reference; the last Release frees it. The thread never reaches the
// control, so a thread that outlives the stop wait, or the control itself,
// still finds everything it uses here.
struct CPictureEx::AnimationRun {
  std::atomic<LONG> refs{2};
  std::atomic<int> bExitRequest{0};
  std::atomic<int> bRunning{0};
  std::atomic<COLORREF> crBack{kWhite};
  HANDLE hStopEvent = nullptr;  // a duplicate of the control's event
  HWND hWnd = nullptr;
  std::vector<GifFrame> frames;  // each picture holds a reference of the run's own
  int width = 0, height = 0;
  int nCurFrame = 0;  // the control reads it only after the thread has ended
  // The control's surface, lent for drawing; the run owns it (and deletes
  // it last) only once bOwnsSurface is set, when the control gave up waiting.
  HDC hMemDC = nullptr;
  HBITMAP hMemBitmap = nullptr;
  HGDIOBJ hMemOldBitmap = nullptr;
  bool bOwnsSurface = false;
  // The background saved under a frame with disposal 3; the run's while it
  // lives, handed back to the control when the thread ended in time.
  HDC hSaveDC = nullptr;
  HBITMAP hSaveBitmap = nullptr;
  HGDIOBJ hSaveOldBitmap = nullptr;
  // Held by the thread while it draws on the surface, and by the control
  // while it reads or fills the surface: a device context used by two
  // threads at once fails the calls of one of them (a lost frame or paint).
  CRITICAL_SECTION surfaceLock;

  AnimationRun() { ::InitializeCriticalSection(&surfaceLock); }

  void Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  ~AnimationRun() {
    for (GifFrame& frame : frames)
      if (frame.picture) frame.picture->Release();
    if (hStopEvent) ::CloseHandle(hStopEvent);
    DeleteMemoryBitmap(&hSaveDC, &hSaveBitmap, &hSaveOldBitmap);
    if (bOwnsSurface) DeleteMemoryBitmap(&hMemDC, &hMemBitmap, &hMemOldBitmap);
    ::DeleteCriticalSection(&surfaceLock);
  }

  void ApplyDisposal(const GifFrame& frame) {
    if (frame.disposal == 2) {
      FillWithColor(hMemDC, FrameRect(frame), crBack.load());
    } else if (frame.disposal == 3 && hSaveDC) {
      ::BitBlt(hMemDC, frame.left, frame.top, frame.width, frame.height, hSaveDC, 0, 0, SRCCOPY);
      DeleteMemoryBitmap(&hSaveDC, &hSaveBitmap, &hSaveOldBitmap);
    }
  }

  void SaveBackground(const GifFrame& frame) {
    DeleteMemoryBitmap(&hSaveDC, &hSaveBitmap, &hSaveOldBitmap);
    hSaveDC = ::CreateCompatibleDC(hMemDC);
    hSaveBitmap = ::CreateCompatibleBitmap(hMemDC, frame.width, frame.height);
    if (!hSaveDC || !hSaveBitmap) {
      DeleteMemoryBitmap(&hSaveDC, &hSaveBitmap, &hSaveOldBitmap);
      return;
    }
    hSaveOldBitmap = ::SelectObject(hSaveDC, hSaveBitmap);
    ::BitBlt(hSaveDC, 0, 0, frame.width, frame.height, hMemDC, frame.left, frame.top, SRCCOPY);
  }

  DWORD FrameWait(const GifFrame& frame) const {
    return frame.delay >= 5 ? static_cast<DWORD>(frame.delay) * 10 : kShortFrameMs;
  }

  // Plays the frames until asked to stop; the data's loop count is not used.
  void Run() {
    const int count = static_cast<int>(frames.size());
    if (count == 0) return;
    if (nCurFrame < 0 || nCurFrame >= count) nCurFrame = 0;
    {
      SurfaceHold hold(&surfaceLock);
      ApplyDisposal(frames[nCurFrame]);
    }
    while (!bExitRequest.load()) {
      const GifFrame& frame = frames[nCurFrame];
      if (frame.picture) {
        bool drawn;
        {
          SurfaceHold hold(&surfaceLock);
          if (frame.disposal == 3) SaveBackground(frame);
          drawn = RenderPicture(frame.picture, hMemDC, frame.left, frame.top, frame.width, frame.height);
        }
        if (drawn) ::InvalidateRect(hWnd, nullptr, FALSE);
        if (bExitRequest.load()) break;
        ::WaitForSingleObject(hStopEvent, FrameWait(frame));
        if (bExitRequest.load()) break;
        SurfaceHold hold(&surfaceLock);
        ApplyDisposal(frame);
      }
      if (++nCurFrame >= count) {
        nCurFrame = 0;
        SurfaceHold hold(&surfaceLock);
        FillWithColor(hMemDC, RECT{0, 0, width, height}, crBack.load());
      }
    }
  }
};

CPictureEx::CPictureEx()
    : m_rcDisplay{0, 0, 0, 0},
      m_nWidth(0),
      m_nHeight(0),
      m_crBack(kWhite),
      m_nCurFrame(0),
      m_nDataSize(0),
      m_nOffset(0),
      m_nColorTableSize(0),
      m_bIsGIF(FALSE),
      m_bMemDCReady(FALSE),
      m_hMemDC(nullptr),
      m_hSaveDC(nullptr),
      m_hSaveBitmap(nullptr),
      m_hSaveOldBitmap(nullptr),
      m_hMemBitmap(nullptr),
      m_hMemOldBitmap(nullptr),
      m_hThread(nullptr),
      m_hStopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_nStopWaitMs(kStopWaitMs),
      m_pPicture(nullptr),
      m_pHeader(nullptr),
      m_pData(nullptr),
      m_pScreenDesc(nullptr),
      m_pRun(nullptr) {}

CPictureEx::~CPictureEx() {
  ClearPicture();
  if (m_hStopEvent) ::CloseHandle(m_hStopEvent);
}

// ------------------------------------------------------------------ loading

BOOL CPictureEx::LoadFromResource(LPCWSTR lpszResourceName, LPCWSTR lpszResourceType) {
  if (!lpszResourceName || !lpszResourceType) return FALSE;
  HINSTANCE hModule = AfxGetResourceHandle();
  HRSRC hResource = ::FindResourceW(hModule, lpszResourceName, lpszResourceType);
  if (!hResource) return FALSE;
  HGLOBAL hLoaded = ::LoadResource(hModule, hResource);
  DWORD nSize = ::SizeofResource(hModule, hResource);
  const void* pResource = hLoaded ? ::LockResource(hLoaded) : nullptr;
  if (!pResource || nSize == 0) return FALSE;
  BOOL bLoaded = FALSE;
  if (LoadDecodedResource(pResource, nSize, &bLoaded)) return bLoaded;

  HGLOBAL hCopy = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, nSize);
  if (!hCopy) return FALSE;
  void* pCopy = ::GlobalLock(hCopy);
  if (!pCopy) {
    ::GlobalFree(hCopy);
    return FALSE;
  }
  std::memcpy(pCopy, pResource, nSize);
  ::GlobalUnlock(hCopy);
  const bool bFresh = m_frames.empty();
  bLoaded = LoadFromMemory(hCopy, nSize);
  ::GlobalFree(hCopy);
  if (bLoaded && bFresh) KeepDecodedResource(pResource, nSize);
  return bLoaded;
}

BOOL CPictureEx::LoadFromFile(LPCWSTR lpszFileName) {
  CFile file;
  if (!file.Open(lpszFileName, CFile::modeRead | CFile::shareDenyWrite)) return FALSE;
  HGLOBAL hData = nullptr;
  BOOL bLoaded = FALSE;
  TRY
    const ULONGLONG nLength = file.GetLength();
    if (nLength <= 0xFFFFFFFFull) {
      const DWORD nSize = static_cast<DWORD>(nLength);
      hData = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, nSize);
      void* pData = hData ? ::GlobalLock(hData) : nullptr;
      if (pData) {
        const UINT nRead = file.Read(pData, nSize);
        ::GlobalUnlock(hData);
        file.Close();
        if (nRead == nSize) bLoaded = LoadFromMemory(hData, nSize);
      }
    }
  CATCH(CFileException, e)
    file.Abort();
    bLoaded = FALSE;
  END_CATCH
  if (hData) ::GlobalFree(hData);
  return bLoaded;
}

BOOL CPictureEx::LoadFromMemory(HGLOBAL hGlobal, DWORD nSize) {
  // A load expects an empty control; with a drawing thread it would have to
  // replace the surface under that thread.
  if (!hGlobal || m_hThread || nSize > ::GlobalSize(hGlobal)) return FALSE;
  const BYTE* pData = static_cast<const BYTE*>(::GlobalLock(hGlobal));
  if (!pData) return FALSE;
  m_pData = m_pHeader = pData;
  m_nDataSize = nSize;
  m_nOffset = 0;

  const bool bGif = nSize >= 6 && std::memcmp(pData, "GIF", 3) == 0 &&
                    (std::memcmp(pData + 3, "87a", 3) == 0 || std::memcmp(pData + 3, "89a", 3) == 0);
  // The pointers into the caller's block are valid only while it is locked.
  // A failure after the parse ends must not unlock the caller's block twice.
  bool locked = true;
  auto endParse = [&]() {
    if (locked) ::GlobalUnlock(hGlobal);
    locked = false;
    m_pData = nullptr;
    m_pHeader = nullptr;
    m_pScreenDesc = nullptr;
  };
  auto failGif = [&]() {
    endParse();
    m_bIsGIF = FALSE;
    m_nColorTableSize = 0;
    return FALSE;
  };

  if (!bGif) {
    endParse();
    if (!LoadStillPicture(hGlobal, nSize)) return FALSE;
    // The picture's size in pixels at the control's resolution.
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    HDC hDC = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
    BOOL bSized = hDC && SUCCEEDED(m_pPicture->get_Width(&hmWidth)) &&
                  SUCCEEDED(m_pPicture->get_Height(&hmHeight));
    if (hDC) {
      m_nWidth = ::MulDiv(hmWidth, ::GetDeviceCaps(hDC, LOGPIXELSX), 2540);
      m_nHeight = ::MulDiv(hmHeight, ::GetDeviceCaps(hDC, LOGPIXELSY), 2540);
      ::ReleaseDC(m_hWnd, hDC);
    }
    if (!bSized || !CreateSurface(m_nWidth, m_nHeight)) {
      m_pPicture->Release();
      m_pPicture = nullptr;
      return FALSE;
    }
    return TRUE;
  }

  m_bIsGIF = TRUE;
  m_pScreenDesc = pData + 6;
  if (nSize < kScreenEnd) return failGif();
  const BYTE packed = pData[10];
  m_nColorTableSize = 0;
  COLORREF crBack = m_crBack;
  if (packed & 0x80) {
    const UINT nEntries = 2u << (packed & 0x07);
    if (kScreenEnd + 3 * nEntries > nSize) return failGif();
    const UINT nBackIndex = pData[11];
    if (nBackIndex >= nEntries) return failGif();
    const BYTE* rgb = pData + kScreenEnd + 3 * nBackIndex;
    crBack = RGB(rgb[0], rgb[1], rgb[2]);
    m_nColorTableSize = static_cast<int>(3 * nEntries);
  }

  RewindToFirstBlock();
  int nUnits = 0;
  while (SkipGraphicUnit()) ++nUnits;
  if (nUnits == 0) return failGif();
  m_crBack = crBack;
  m_nWidth = pData[6] | (pData[7] << 8);
  m_nHeight = pData[8] | (pData[9] << 8);

  if (nUnits == 1) {
    endParse();
    if (!LoadStillPicture(hGlobal, nSize)) return failGif();
    if (!CreateSurface(m_nWidth, m_nHeight)) {
      m_pPicture->Release();
      m_pPicture = nullptr;
      return failGif();
    }
    return TRUE;
  }

  RewindToFirstBlock();
  const size_t nOldFrames = m_frames.size();
  for (;;) {
    UINT nFrameSize = 0;
    GifFrame frame = {};
    SIZE size = {0, 0};
    POINT leftTop = {0, 0};
    HGLOBAL hFrame = ExtractFrameGif(&nFrameSize, &frame.delay, &size, &leftTop, &frame.disposal);
    if (!hFrame) break;
    IStream* pStream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(hFrame, TRUE, &pStream)) || !pStream) {
      ::GlobalFree(hFrame);
      continue;
    }
    IPicture* pPicture = nullptr;
    HRESULT hr = nFrameSize <= static_cast<UINT>(LONG_MAX)
                     ? ::OleLoadPicture(pStream, static_cast<LONG>(nFrameSize), FALSE, IID_IPicture,
                                        reinterpret_cast<void**>(&pPicture))
                     : E_FAIL;
    pStream->Release();
    if (FAILED(hr) || !pPicture) continue;  // a frame the loader refuses is left out
    frame.picture = pPicture;
    frame.width = size.cx;
    frame.height = size.cy;
    frame.left = leftTop.x;
    frame.top = leftTop.y;
    m_frames.push_back(frame);
  }
  endParse();
  if (m_frames.size() > nOldFrames && CreateSurface(m_nWidth, m_nHeight)) return TRUE;
  for (size_t i = nOldFrames; i < m_frames.size(); ++i) m_frames[i].picture->Release();
  m_frames.resize(nOldFrames);
  return failGif();
}

BOOL CPictureEx::LoadStillPicture(HGLOBAL hGlobal, DWORD nSize) {
  if (nSize > static_cast<DWORD>(LONG_MAX)) return FALSE;
  IStream* pStream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(hGlobal, FALSE, &pStream)) || !pStream) return FALSE;
  IPicture* pPicture = nullptr;
  HRESULT hr = ::OleLoadPicture(pStream, static_cast<LONG>(nSize), FALSE, IID_IPicture,
                                reinterpret_cast<void**>(&pPicture));
  pStream->Release();
  if (FAILED(hr) || !pPicture) return FALSE;
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = pPicture;
  return TRUE;
}

// ------------------------------------------------------------- parse steps

CPictureEx::GifBlock CPictureEx::ClassifyBlock() const {
  if (!m_pData || m_nOffset >= m_nDataSize) return kBlockUnknown;
  switch (m_pData[m_nOffset]) {
    case 0x2C:
      return kBlockImage;
    case 0x3B:
      return kBlockTrailer;
    case 0x21:
      if (m_nDataSize - m_nOffset < 2) return kBlockUnknown;
      switch (m_pData[m_nOffset + 1]) {
        case 0xFF: return kBlockApplication;
        case 0xFE: return kBlockComment;
        case 0xF9: return kBlockControl;
        case 0x01: return kBlockPlainText;
        default: return kBlockUnknown;
      }
    default:
      return kBlockUnknown;
  }
}

int CPictureEx::BlockLength() const {
  // The length of a block that ends in a sub-block chain starting nHead
  // bytes into it; -1 when the chain runs past the data.
  auto withChain = [this](ULONGLONG nHead) -> int {
    ULONGLONG pos = static_cast<ULONGLONG>(m_nOffset) + nHead;
    for (;;) {
      if (pos >= m_nDataSize) return -1;
      const BYTE n = m_pData[pos];
      pos += 1ull + n;
      if (n == 0) break;
    }
    const ULONGLONG length = pos - m_nOffset;
    return length > static_cast<ULONGLONG>(INT_MAX) ? -1 : static_cast<int>(length);
  };
  switch (ClassifyBlock()) {
    case kBlockApplication: return withChain(14);
    case kBlockComment: return withChain(2);
    case kBlockControl: return 8;
    case kBlockPlainText: return withChain(15);
    case kBlockImage: {
      const ULONGLONG packedAt = static_cast<ULONGLONG>(m_nOffset) + 9;
      if (packedAt >= m_nDataSize) return -1;
      const BYTE packed = m_pData[packedAt];
      const ULONGLONG localTable = (packed & 0x80) ? 3ull << ((packed & 0x07) + 1) : 0;
      return withChain(11 + localTable);
    }
    case kBlockTrailer: return 1;
    default: return -1;
  }
}

BOOL CPictureEx::SkipBlock() {
  if (!m_pData) return FALSE;
  const int length = BlockLength();
  if (length <= 0 || static_cast<ULONGLONG>(m_nOffset) + length > m_nDataSize) return FALSE;
  m_nOffset += static_cast<UINT>(length);
  return TRUE;
}

void CPictureEx::RewindToFirstBlock() { m_nOffset = kScreenEnd + static_cast<UINT>(m_nColorTableSize); }

BOOL CPictureEx::WalkGraphicUnit(GraphicUnit* pUnit) {
  if (!m_pData) return FALSE;
  auto isGraphic = [](GifBlock kind) {
    return kind == kBlockControl || kind == kBlockPlainText || kind == kBlockImage;
  };
  GifBlock kind;
  while (!isGraphic(kind = ClassifyBlock())) {
    if (kind == kBlockUnknown || kind == kBlockTrailer || !SkipBlock()) return FALSE;
  }
  pUnit->start = m_nOffset;
  pUnit->controlAt = kNoControl;
  if (kind == kBlockControl) {
    pUnit->controlAt = m_nOffset;
    if (!SkipBlock()) return FALSE;
    while ((kind = ClassifyBlock()) != kBlockImage && kind != kBlockPlainText) {
      if (kind == kBlockUnknown || kind == kBlockTrailer || !SkipBlock()) return FALSE;
    }
  }
  pUnit->lastAt = m_nOffset;
  pUnit->lastIsImage = kind == kBlockImage;
  return SkipBlock();
}

BOOL CPictureEx::SkipGraphicUnit() {
  GraphicUnit unit;
  return WalkGraphicUnit(&unit);
}

HGLOBAL CPictureEx::ExtractFrameGif(UINT* pnSize, int* pnDelay, SIZE* pSize, POINT* pLeftTop,
                                    int* pnDisposal) {
  *pnDisposal = 0;
  GraphicUnit unit;
  if (!WalkGraphicUnit(&unit)) return nullptr;
  // Every block of the unit lies inside the data (each skip checked it).
  auto word = [this](UINT at) { return static_cast<int>(m_pData[at] | (m_pData[at + 1] << 8)); };
  if (unit.controlAt != kNoControl) {
    *pnDisposal = (m_pData[unit.controlAt + 3] >> 2) & 0x07;
    *pnDelay = word(unit.controlAt + 4);
  } else {
    *pnDelay = -1;
  }
  if (unit.lastIsImage) {
    pLeftTop->x = word(unit.lastAt + 1);
    pLeftTop->y = word(unit.lastAt + 3);
    pSize->cx = word(unit.lastAt + 5);
    pSize->cy = word(unit.lastAt + 7);
  } else {
    // A plain-text frame carries no image geometry; it covers the screen
    // (the picture loader normally refuses it and it is left out).
    pLeftTop->x = pLeftTop->y = 0;
    pSize->cx = m_nWidth;
    pSize->cy = m_nHeight;
  }
  // The frame as a GIF of its own: header, screen descriptor and global
  // colour table unchanged, the unit's blocks, the trailer.
  const UINT nSpan = m_nOffset - unit.start;
  const UINT nPrefix = kScreenEnd + static_cast<UINT>(m_nColorTableSize);
  const ULONGLONG nTotal = static_cast<ULONGLONG>(nPrefix) + nSpan + 1;
  if (nPrefix > m_nDataSize || nTotal > 0xFFFFFFFFull) return nullptr;
  HGLOBAL hFrame = ::GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(nTotal));
  if (!hFrame) return nullptr;
  BYTE* pFrame = static_cast<BYTE*>(hFrame);
  std::memcpy(pFrame, m_pData, nPrefix);
  std::memcpy(pFrame + nPrefix, m_pData + unit.start, nSpan);
  pFrame[nTotal - 1] = 0x3B;
  *pnSize = static_cast<UINT>(nTotal);
  return hFrame;
}

// ------------------------------------------------------------------ surface

BOOL CPictureEx::CreateSurface(int nWidth, int nHeight) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return FALSE;
  DeleteSurface();  // a surface of an earlier load (no thread holds it: loads refuse then)
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, nWidth, nHeight, SWP_NOMOVE | SWP_NOZORDER);
  HDC hDC = ::GetDC(m_hWnd);
  if (!hDC) return FALSE;
  m_hMemDC = ::CreateCompatibleDC(hDC);
  m_hMemBitmap = m_hMemDC ? ::CreateCompatibleBitmap(hDC, nWidth, nHeight) : nullptr;
  ::ReleaseDC(m_hWnd, hDC);
  if (!m_hMemDC || !m_hMemBitmap) {
    DeleteSurface();
    return FALSE;
  }
  m_hMemOldBitmap = ::SelectObject(m_hMemDC, m_hMemBitmap);
  // A new bitmap's pixels are undefined; start from the background colour so
  // that transparent parts of a picture show it.
  FillWithColor(m_hMemDC, RECT{0, 0, nWidth, nHeight}, m_crBack);
  m_bMemDCReady = TRUE;
  return TRUE;
}

void CPictureEx::DeleteSurface() {
  DeleteMemoryBitmap(&m_hMemDC, &m_hMemBitmap, &m_hMemOldBitmap);
  m_bMemDCReady = FALSE;
}

void CPictureEx::SetBackgroundColor(COLORREF crBack) {
  if (!m_bMemDCReady) return;
  m_crBack = crBack;
  if (!m_pRun) {
    FillWithColor(m_hMemDC, RECT{0, 0, m_nWidth, m_nHeight}, crBack);
    return;
  }
  m_pRun->crBack = crBack;
  SurfaceHold hold(&m_pRun->surfaceLock);
  FillWithColor(m_hMemDC, RECT{0, 0, m_nWidth, m_nHeight}, crBack);
}

COLORREF CPictureEx::SurfacePixel(int x, int y) const {
  if (!m_hMemDC) return CLR_INVALID;
  if (!m_pRun) return ::GetPixel(m_hMemDC, x, y);
  SurfaceHold hold(&m_pRun->surfaceLock);
  return ::GetPixel(m_hMemDC, x, y);
}

// ---------------------------------------------------------------- animation

BOOL CPictureEx::IsRunning() const { return m_pRun && m_pRun->bRunning.load(); }

BOOL CPictureEx::Display() {
  if (!m_bMemDCReady) return FALSE;
  if (IsAnimated()) {
    if (m_hThread) return FALSE;  // one drawing thread per control
    AnimationRun* pRun = new (std::nothrow) AnimationRun;
    if (!pRun) return FALSE;
    if (!::DuplicateHandle(::GetCurrentProcess(), m_hStopEvent, ::GetCurrentProcess(), &pRun->hStopEvent,
                           0, FALSE, DUPLICATE_SAME_ACCESS)) {
      pRun->hStopEvent = nullptr;
      delete pRun;
      return FALSE;
    }
    pRun->hWnd = m_hWnd;
    pRun->frames = m_frames;
    for (GifFrame& frame : pRun->frames) frame.picture->AddRef();
    pRun->width = m_nWidth;
    pRun->height = m_nHeight;
    pRun->crBack = m_crBack;
    pRun->nCurFrame = m_nCurFrame;
    pRun->hMemDC = m_hMemDC;
    pRun->hMemBitmap = m_hMemBitmap;
    pRun->hMemOldBitmap = m_hMemOldBitmap;
    pRun->hSaveDC = m_hSaveDC;
    pRun->hSaveBitmap = m_hSaveBitmap;
    pRun->hSaveOldBitmap = m_hSaveOldBitmap;
    m_hSaveDC = nullptr;
    m_hSaveBitmap = nullptr;
    m_hSaveOldBitmap = nullptr;
    m_pRun = pRun;
    m_hThread = ::CreateThread(nullptr, 0, AnimationThread, pRun, CREATE_SUSPENDED, nullptr);
    if (!m_hThread) {
      pRun->refs = 1;  // the thread never took its reference
      EndRun();
      return FALSE;
    }
    ::ResumeThread(m_hThread);
    return FALSE;
  }
  if (!m_pPicture || !RenderPicture(m_pPicture, m_hMemDC, 0, 0, m_nWidth, m_nHeight)) return FALSE;
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return TRUE;
}

DWORD WINAPI CPictureEx::AnimationThread(LPVOID pParam) {
  AnimationRun* pRun = static_cast<AnimationRun*>(pParam);
  pRun->bRunning = 1;
  pRun->Run();
  pRun->bRunning = 0;
  pRun->Release();
  return 0;
}

void CPictureEx::EndRun() {
  AnimationRun* pRun = m_pRun;
  if (!pRun) return;
  m_pRun = nullptr;
  m_nCurFrame = pRun->nCurFrame;
  m_hSaveDC = pRun->hSaveDC;
  m_hSaveBitmap = pRun->hSaveBitmap;
  m_hSaveOldBitmap = pRun->hSaveOldBitmap;
  pRun->hSaveDC = nullptr;
  pRun->hSaveBitmap = nullptr;
  pRun->hSaveOldBitmap = nullptr;
  pRun->Release();
}

void CPictureEx::RequestStop() {
  if (m_pRun) {
    m_pRun->bRunning = 0;
    m_pRun->bExitRequest = 1;
  }
  ::SetEvent(m_hStopEvent);
}

void CPictureEx::StopAnimationThread() {
  RequestStop();
  if (m_hThread) {
    if (::WaitForSingleObject(m_hThread, m_nStopWaitMs) == WAIT_OBJECT_0) {
      EndRun();
    } else if (m_pRun) {
      // The thread may still draw: the surface and the saved background go
      // to its run, which deletes them after the thread's last use; the run
      // keeps its own references to the frames.
      m_pRun->bOwnsSurface = true;
      m_hMemDC = nullptr;
      m_hMemBitmap = nullptr;
      m_hMemOldBitmap = nullptr;
      m_bMemDCReady = FALSE;
      m_pRun->Release();
      m_pRun = nullptr;
    }
    ::CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  ::ResetEvent(m_hStopEvent);
}

void CPictureEx::ClearPicture() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);
  StopAnimationThread();
  if (m_pPicture) {
    m_pPicture->Release();
    m_pPicture = nullptr;
  }
  for (GifFrame& frame : m_frames)
    if (frame.picture) frame.picture->Release();
  m_frames.clear();
  DeleteSurface();
  DeleteMemoryBitmap(&m_hSaveDC, &m_hSaveBitmap, &m_hSaveOldBitmap);
  m_rcDisplay = RECT{0, 0, 0, 0};
  m_pScreenDesc = nullptr;
  m_pHeader = nullptr;
  m_pData = nullptr;
  m_nColorTableSize = 0;
  m_bIsGIF = FALSE;
  m_nDataSize = 0;
  m_nOffset = 0;
  m_nCurFrame = 0;
  m_crBack = kWhite;
}

// ----------------------------------------------------------------- messages

void CPictureEx::OnPaint() {
  CPaintDC dc(this);
  if (!m_hMemDC) return;
  // While the thread draws, this paint is left out: the thread invalidates
  // the window when its frame is done, and the paint that follows shows it.
  // Waiting here would stop the window's thread behind a picture's Render.
  if (m_pRun && !::TryEnterCriticalSection(&m_pRun->surfaceLock)) return;
  struct Leave {
    CRITICAL_SECTION* section;
    ~Leave() {
      if (section) ::LeaveCriticalSection(section);
    }
  } leave{m_pRun ? &m_pRun->surfaceLock : nullptr};
  if (m_rcDisplay.right - m_rcDisplay.left > 0) {
    ::BitBlt(dc.m_hDC, 0, 0, m_rcDisplay.right - m_rcDisplay.left, m_rcDisplay.bottom - m_rcDisplay.top,
             m_hMemDC, m_rcDisplay.left, m_rcDisplay.top, SRCCOPY);
  } else {
    ::BitBlt(dc.m_hDC, 0, 0, m_nWidth, m_nHeight, m_hMemDC, 0, 0, SRCCOPY);
  }
}

void CPictureEx::OnDestroy() {
  StopAnimationThread();
  CStatic::OnDestroy();
}
