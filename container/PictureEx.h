// The animated picture of the container's download display.
//
// Classes in this file:
//   CPictureEx            a static control that shows a still picture (any
//                         format the system picture loader reads) or plays an
//                         animated GIF on a drawing thread of its own
//   CPictureEx::GifFrame  one frame of an animated GIF, decoded
//
// An animated GIF is walked block by block (GIF87a/GIF89a); every frame is
// rebuilt as a one-image GIF in memory (header, screen descriptor and global
// colour table, the frame's blocks, the trailer) and decoded once by
// OleLoadPicture. Playing only renders those pictures into an off-screen
// surface; WM_PAINT copies the surface in one block.
//
// States: empty (constructed or cleared) -> loaded (a Load* succeeded: the
// surface exists, with a still picture or two or more frames) -> displayed
// (still picture rendered, or the drawing thread running) -> empty through
// ClearPicture. StopAnimationThread keeps pictures, surface and the current
// frame, so a later Display resumes where the animation stopped.
//
// Invariants and ownership:
//   - The control owns m_pPicture, each m_frames[i].picture and the surface;
//     ClearPicture and the destructor release them.
//   - m_pData is non-null only while LoadFromMemory parses it. The parse steps
//     read only the m_nDataSize bytes at m_pData: a block, length, table or
//     index that would need a byte beyond them is invalid, and invalid data
//     gives no picture (never a read outside the data).
//   - At most one drawing thread per control (m_hThread); Display does not
//     start a second one. The thread never touches the control: it works on
//     an AnimationRun shared by reference count, which holds its own
//     references to the frames, its own stop event handle and the surface
//     handles. When the thread does not end within the stop wait (5000 ms),
//     the control hands the surface and the saved background over to the
//     run, which deletes them when the thread ends; nothing the thread may
//     still use is freed under it, even when the control goes away.
//   - m_hStopEvent (manual reset) lives from construction to destruction.
//   - Everything except the drawing thread runs on the window's thread.
//   - An animated GIF resource is decoded once per module: the frames'
//     pictures are kept (PictureExCache.cpp) and shared by every control that
//     loads the same resource, each holding references of its own. A shared
//     picture is never changed; renders of any picture are serialised
//     (RenderPicture), since two drawing threads may render one at once.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <vector>

#include "cl_ctrls.h"

class CPictureEx : public CStatic {
 public:
  struct GifFrame {
    IPicture* picture;  // owned: released when the frames are cleared
    int width, height;  // from the image descriptor
    int left, top;      // position on the logical screen
    int delay;          // hundredths of a second; -1 without a graphic control extension
    int disposal;       // disposal method 0-7; 0 without a graphic control extension
  };

  CPictureEx();
  ~CPictureEx() override;

  // The resource is looked up in the module's resource handle. FALSE when
  // either name is null or any step fails.
  BOOL LoadFromResource(LPCWSTR lpszResourceName, LPCWSTR lpszResourceType);
  // Reads the whole file (deny-write sharing); files over 0xFFFFFFFF bytes are refused.
  BOOL LoadFromFile(LPCWSTR lpszFileName);
  // hGlobal stays the caller's; nSize must not exceed the block's size.
  BOOL LoadFromMemory(HGLOBAL hGlobal, DWORD nSize);

  // Starts the animation of an animated GIF (result FALSE) or renders the
  // still picture into the surface (TRUE when rendered). FALSE without a
  // surface, and FALSE without effect while a drawing thread exists.
  BOOL Display();
  // Asks the drawing thread to end and wakes it, without waiting: a caller
  // with other work to do before StopAnimationThread lets the thread wind
  // down meanwhile. The stop event stays set until StopAnimationThread.
  void RequestStop();
  // Asks the drawing thread to end, wakes it and waits up to m_nStopWaitMs
  // (5000 ms).
  void StopAnimationThread();
  // Hides the window, stops the animation and releases every picture and
  // surface: the control is empty again (m_nWidth and m_nHeight stay).
  void ClearPicture();

  COLORREF GetBackgroundColor() const { return m_crBack; }
  // Ignored before the surface exists; otherwise also fills the whole surface.
  void SetBackgroundColor(COLORREF crBack);
  // The number of frames when animated, else 0 (also for a one-image GIF).
  int FrameCount() const { return IsAnimated() ? static_cast<int>(m_frames.size()) : 0; }
  void GetDisplayRect(LPRECT lpRect) const { *lpRect = m_rcDisplay; }
  void SetDisplayRect(LPCRECT lpRect) { m_rcDisplay = *lpRect; }
  SIZE GetPictureSize() const { return SIZE{m_nWidth, m_nHeight}; }
  BOOL IsAnimated() const { return m_bIsGIF && m_frames.size() >= 2; }
  BOOL IsGifData() const { return m_bIsGIF; }
  // TRUE while the drawing thread is inside its animation loop.
  BOOL IsRunning() const;

 protected:
  // The surface's pixel, read under the drawing thread's surface lock while
  // a thread runs; CLR_INVALID without a surface.
  COLORREF SurfacePixel(int x, int y) const;

  enum GifBlock {
    kBlockUnknown,
    kBlockApplication,   // 0x21 0xFF
    kBlockComment,       // 0x21 0xFE
    kBlockControl,       // 0x21 0xF9, graphic control extension
    kBlockPlainText,     // 0x21 0x01
    kBlockImage,         // 0x2C
    kBlockTrailer,       // 0x3B
  };
  struct AnimationRun;
  // Where one displayable unit lies: an optional graphic control extension,
  // the blocks after it, and the image or plain-text block that ends it.
  static const UINT kNoControl = 0xFFFFFFFFu;
  struct GraphicUnit {
    UINT start;      // offset of the unit's first block
    UINT controlAt;  // its graphic control extension, or kNoControl
    UINT lastAt;     // the image or plain-text block
    bool lastIsImage;
  };

  // Parse steps, on m_nOffset within m_pData.
  GifBlock ClassifyBlock() const;
  int BlockLength() const;  // 0 or less: invalid
  BOOL SkipBlock();
  BOOL SkipGraphicUnit();
  void RewindToFirstBlock();
  // Moves m_nOffset past the next displayable unit and tells where its
  // blocks lie; FALSE, with m_nOffset somewhere inside, when it breaks off.
  BOOL WalkGraphicUnit(GraphicUnit* pUnit);
  HGLOBAL ExtractFrameGif(UINT* pnSize, int* pnDelay, SIZE* pSize, POINT* pLeftTop, int* pnDisposal);

  BOOL CreateSurface(int nWidth, int nHeight);
  void DeleteSurface();
  // Loads a complete picture from hGlobal (not handed over) into m_pPicture.
  BOOL LoadStillPicture(HGLOBAL hGlobal, DWORD nSize);
  // The load of resource bytes decoded before in this module, ending as
  // LoadFromMemory would (*pLoaded its result); false without effect when
  // they were not decoded before.
  bool LoadDecodedResource(const void* pResource, DWORD nSize, BOOL* pLoaded);
  // Keeps what a successful load of resource bytes decoded, when animated.
  void KeepDecodedResource(const void* pResource, DWORD nSize) const;
  // Takes back what a finished run held for the control, then lets it go.
  void EndRun();
  static DWORD WINAPI AnimationThread(LPVOID pParam);

  void OnPaint();
  void OnDestroy();

  RECT m_rcDisplay;
  int m_nWidth;
  int m_nHeight;
  COLORREF m_crBack;
  int m_nCurFrame;
  UINT m_nDataSize;
  UINT m_nOffset;
  int m_nColorTableSize;
  BOOL m_bIsGIF;
  BOOL m_bMemDCReady;
  HDC m_hMemDC;
  HDC m_hSaveDC;
  HBITMAP m_hSaveBitmap;
  HGDIOBJ m_hSaveOldBitmap;
  HBITMAP m_hMemBitmap;
  HGDIOBJ m_hMemOldBitmap;
  HANDLE m_hThread;
  HANDLE m_hStopEvent;
  DWORD m_nStopWaitMs;  // the stop wait; tests shorten it
  IPicture* m_pPicture;
  const BYTE* m_pHeader;
  const BYTE* m_pData;
  const BYTE* m_pScreenDesc;
  std::vector<GifFrame> m_frames;
  AnimationRun* m_pRun;  // the run of m_hThread; null when there is no thread

  DECLARE_MESSAGE_MAP()
};
