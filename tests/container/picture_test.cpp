// The animated picture: the GIF reader on the container's resource and on
// broken data, the frames it decodes, and its drawing thread (started only
// for an animation, stopped by ClearPicture and WM_DESTROY, safe when it
// does not end within the stop wait).
#include <gtest/gtest.h>

#include <PictureEx.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "GifBuilder.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kBarGreen = RGB(0x7C, 0xCD, 0x45);

::testing::Environment* const g_oleEnvironment = ::testing::AddGlobalTestEnvironment(new OleEnvironment);

// The control with its protected state in reach.
class PictureProbe : public CPictureEx {
 public:
  using CPictureEx::m_bMemDCReady;
  using CPictureEx::m_frames;
  using CPictureEx::m_hMemDC;
  using CPictureEx::m_hStopEvent;
  using CPictureEx::m_hThread;
  using CPictureEx::m_nCurFrame;
  using CPictureEx::m_pPicture;
  using CPictureEx::m_pHeader;
  using CPictureEx::m_pScreenDesc;
  using CPictureEx::m_pData;
  using CPictureEx::m_nStopWaitMs;

  // A copy of the thread handle that stays valid after the control closes its own.
  HANDLE DuplicateThreadHandle() const {
    HANDLE copy = nullptr;
    if (m_hThread)
      DuplicateHandle(GetCurrentProcess(), m_hThread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return copy;
  }
  using CPictureEx::SurfacePixel;

  // Counts the displayable units of data and the frames extracted from it,
  // as a load walks them after the header checks.
  void Walk(const BYTE* data, UINT size, int colorTableSize, int* units, int* frames) {
    m_pData = m_pHeader = data;
    m_nDataSize = size;
    m_nColorTableSize = colorTableSize;
    RewindToFirstBlock();
    for (*units = 0; SkipGraphicUnit();) ++*units;
    RewindToFirstBlock();
    UINT frameSize = 0;
    int delay = 0, disposal = 0;
    SIZE frameExtent = {};
    POINT leftTop = {};
    for (*frames = 0;; ++*frames) {
      HGLOBAL frame = ExtractFrameGif(&frameSize, &delay, &frameExtent, &leftTop, &disposal);
      if (!frame) break;
      GlobalFree(frame);
    }
    m_pData = m_pHeader = nullptr;
    m_nColorTableSize = 0;
  }

  // Runs the frame extraction alone on data, from offset.
  std::vector<uint8_t> Extract(const std::vector<uint8_t>& data, int colorTableSize, UINT offset,
                               int* delay, SIZE* size, POINT* leftTop, int* disposal) {
    m_pData = m_pHeader = data.data();
    m_nDataSize = static_cast<UINT>(data.size());
    m_nColorTableSize = colorTableSize;
    m_nOffset = offset;
    UINT frameSize = 0;
    HGLOBAL frame = ExtractFrameGif(&frameSize, delay, size, leftTop, disposal);
    m_pData = m_pHeader = nullptr;
    if (!frame) return {};
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(frame));
    std::vector<uint8_t> bytes(p, p + frameSize);
    GlobalUnlock(frame);
    GlobalFree(frame);
    return bytes;
  }
};

BOOL LoadBytes(CPictureEx& picture, const std::vector<uint8_t>& data) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.empty() ? 1 : data.size());
  void* p = GlobalLock(block);
  if (!data.empty()) std::memcpy(p, data.data(), data.size());
  GlobalUnlock(block);
  BOOL loaded = picture.LoadFromMemory(block, static_cast<DWORD>(data.size()));
  GlobalFree(block);
  return loaded;
}

std::vector<uint8_t> LoadingGif() {
  std::vector<BYTE> bytes = ResourceBytes(nullptr, MAKEINTRESOURCEW(151), L"GIF");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A two-frame GIF over the four-colour table (background index 1, white).
std::vector<uint8_t> TwoFrameGif(int delay0, int delay1) {
  GifBuilder gif;
  gif.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours());
  gif.Control(1, delay0).Image(0, 0, 4, 4, 2);
  gif.Control(1, delay1).Image(0, 0, 4, 4, 3);
  gif.Trailer();
  return gif.bytes;
}

// Bytes that end where a no-access page begins: a read past them faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& data) : size_(data.size()) {
    const size_t pages = (data.size() + 4095) / 4096 + 1;
    base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, pages * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    VirtualProtect(base_ + (pages - 1) * 4096, 4096, PAGE_NOACCESS, &old);
    data_ = base_ + (pages - 1) * 4096 - data.size();
    if (!data.empty()) std::memcpy(data_, data.data(), data.size());
  }
  ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
  const BYTE* data() const { return data_; }
  UINT size() const { return static_cast<UINT>(size_); }

 private:
  size_t size_;
  BYTE* base_;
  BYTE* data_;
};

bool Signalled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Open(320, 240));
    NewPicture();
  }
  void TearDown() override {
    picture.reset();
    host.DestroyWindow();
  }
  void NewPicture() {
    picture.reset(new PictureProbe);
    ASSERT_TRUE(picture->Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 250, 200), &host, 100));
  }

  HostWindow host;
  std::unique_ptr<PictureProbe> picture;
};

// ----------------------------------------------------------- the resource

TEST_F(PictureTest, ResourceHasSixFramesOfTheLoadingRing) {
  ASSERT_TRUE(picture->LoadFromResource(MAKEINTRESOURCEW(151), L"GIF"));
  EXPECT_TRUE(picture->IsGifData());
  EXPECT_TRUE(picture->IsAnimated());
  ASSERT_EQ(6, picture->FrameCount());
  SIZE size = picture->GetPictureSize();
  EXPECT_EQ(73, size.cx);
  EXPECT_EQ(61, size.cy);
  EXPECT_EQ(kWhite, picture->GetBackgroundColor());  // colour table entry 65
  for (int i = 0; i < 6; ++i) {
    const CPictureEx::GifFrame& frame = picture->m_frames[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(0, frame.left);
    EXPECT_EQ(0, frame.top);
    EXPECT_EQ(73, frame.width);
    EXPECT_EQ(61, frame.height);
    EXPECT_EQ(20, frame.delay);
    EXPECT_EQ(i < 5 ? 2 : 1, frame.disposal);
  }
  // Loading sizes the window to the picture.
  CRect client;
  picture->GetClientRect(&client);
  EXPECT_EQ(73, client.Width());
  EXPECT_EQ(61, client.Height());
  EXPECT_TRUE(picture->m_bMemDCReady);
}

TEST_F(PictureTest, ResourceFramesDecodeToTheTurningRing) {
  ASSERT_TRUE(picture->LoadFromResource(MAKEINTRESOURCEW(151), L"GIF"));
  ASSERT_EQ(6, picture->FrameCount());
  auto dotCentre = [](int dot) {
    const double angle = 2 * 3.14159265358979 * dot / 6 - 3.14159265358979 / 2;
    return POINT{static_cast<LONG>(std::floor(36.5 + 19 * std::cos(angle))),
                 static_cast<LONG>(std::floor(30.5 + 19 * std::sin(angle)))};
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    PixelBuffer frame(73, 61);
    frame.Fill(kWhite);
    IPicture* p = picture->m_frames[i].picture;
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    p->get_Width(&hmWidth);
    p->get_Height(&hmHeight);
    RECT bounds = {0, 0, 0, 0};
    ASSERT_TRUE(SUCCEEDED(p->Render(frame.dc(), 0, 0, 73, 61, 0, hmHeight, hmWidth, -hmHeight, &bounds)));
    POINT lead = dotCentre(i), oldest = dotCentre((i + 1) % 6);
    EXPECT_EQ(kBarGreen, frame.At(lead.x, lead.y));
    COLORREF grey = frame.At(oldest.x, oldest.y);
    EXPECT_TRUE(GetRValue(grey) == GetGValue(grey) && GetGValue(grey) == GetBValue(grey) && grey != kWhite)
        << std::hex << grey;
    EXPECT_EQ(kWhite, frame.At(36, 30));  // the transparent middle
    EXPECT_EQ(kWhite, frame.At(0, 0));
  }
}

TEST_F(PictureTest, PluginModuleCarriesTheSameResource) {
  std::wstring path = ProgramFolder() + L"npveltopdf.dll";
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module) << "no " << std::string(path.begin(), path.end());
  std::vector<BYTE> inModule = ResourceBytes(module, MAKEINTRESOURCEW(151), L"GIF");
  FreeLibrary(module);
  std::vector<uint8_t> inTest = LoadingGif();
  ASSERT_FALSE(inTest.empty());
  EXPECT_EQ(std::vector<uint8_t>(inModule.begin(), inModule.end()), inTest);
}

TEST_F(PictureTest, LoadsFromFileAndRefusesMissingOnes) {
  wchar_t folder[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"gif", 0, path);
  std::vector<uint8_t> gif = LoadingGif();
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, gif.data(), static_cast<DWORD>(gif.size()), &written, nullptr);
  CloseHandle(file);

  EXPECT_TRUE(picture->LoadFromFile(path));
  EXPECT_EQ(6, picture->FrameCount());
  DeleteFileW(path);

  NewPicture();
  EXPECT_FALSE(picture->LoadFromFile(path));
  EXPECT_FALSE(picture->LoadFromResource(nullptr, L"GIF"));
  EXPECT_FALSE(picture->LoadFromResource(MAKEINTRESOURCEW(151), nullptr));
  EXPECT_FALSE(picture->LoadFromResource(MAKEINTRESOURCEW(152), L"GIF"));
  EXPECT_EQ(0, picture->FrameCount());
}

// ------------------------------------------------------------ broken data

// Pieces of the resource and small files that break in one place each. Data
// that breaks off after whole frames keeps those frames; anything else gives
// no picture. The block walk also runs on a copy that ends at a no-access
// page, so that any read past the data faults.
TEST_F(PictureTest, BrokenDataGivesNoPictureAndNoStrayRead) {
  const std::vector<uint8_t> full = LoadingGif();
  ASSERT_GT(full.size(), 3000u);
  const size_t tableEnd = 13 + 384;          // 128 colours
  const size_t firstFrame = tableEnd + 19;   // after the application extension
  auto cut = [&](size_t n) { return std::vector<uint8_t>(full.begin(), full.begin() + n); };
  auto patched = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> copy = full;
    copy[at] = value;
    return copy;
  };
  // Offset of frame n's graphic control extension in the resource.
  auto frameAt = [&](int n) {
    size_t pos = firstFrame;
    for (int i = 0; i < n; ++i) {
      pos += 8;                    // graphic control extension
      pos += 11;                   // image descriptor and code size
      while (full[pos]) pos += full[pos] + 1u;
      pos += 1;
    }
    return pos;
  };
  ASSERT_EQ(0x21, full[firstFrame]);
  ASSERT_EQ(0xF9, full[firstFrame + 1]);
  ASSERT_EQ(0x3B, full[frameAt(6)]);

  GifBuilder hugeTable;
  hugeTable.Header().Screen(4, 4, 7, 0).ColorTable(GifBuilder::FourColours());
  GifBuilder localTablePastEnd;
  localTablePastEnd.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours()).Control(1, 20);
  localTablePastEnd.Raw({0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0x87, 2, 1, 0, 0});
  GifBuilder noImage;
  noImage.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours()).Application().Trailer();
  GifBuilder unknownLabel;
  unknownLabel.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours()).Raw({0x21, 0x99, 0});
  unknownLabel.Image(0, 0, 4, 4, 2).Trailer();
  GifBuilder controlCut;
  controlCut.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours()).Raw({0x21, 0xF9, 0x04, 0x04});
  GifBuilder imageDescriptorCut;
  imageDescriptorCut.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours()).Raw({0x2C, 0, 0, 0});

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    BOOL loads;
    int frames;
    int units = -1;  // what the block walk finds when it differs from frames
  };
  const std::vector<Case> cases = {
      {"empty", {}, FALSE, 0},
      {"GIF only", cut(3), FALSE, 0},
      {"header only", cut(6), FALSE, 0},
      {"screen descriptor cut", cut(12), FALSE, 0},
      {"no colour table", cut(13), FALSE, 0},
      {"colour table cut", cut(13 + 100), FALSE, 0},
      {"colour table only", cut(tableEnd), FALSE, 0},
      {"application extension cut", cut(tableEnd + 10), FALSE, 0},
      {"first control extension cut", cut(firstFrame + 5), FALSE, 0},
      {"first image descriptor cut", cut(firstFrame + 8 + 5), FALSE, 0},
      {"first image data cut", cut(firstFrame + 300), FALSE, 0},
      {"third frame cut: two whole frames stay", cut(frameAt(2) + 200), TRUE, 2},
      {"trailer missing: all frames stay", cut(frameAt(6)), TRUE, 6},
      {"background index past the table", patched(11, 200), FALSE, 0, 6},
      {"first block unknown", patched(firstFrame - 19, 0x00), FALSE, 0},
      {"first image sub-block runs past the end",
       [&] {
         std::vector<uint8_t> c = cut(firstFrame + 8 + 11 + 40);
         c[firstFrame + 8 + 11] = 0xFF;
         return c;
       }(),
       FALSE, 0},
      {"global table larger than the data", hugeTable.bytes, FALSE, 0},
      {"local table past the end", localTablePastEnd.bytes, FALSE, 0},
      {"trailer before any image", noImage.bytes, FALSE, 0},
      {"extension with an unknown label", unknownLabel.bytes, FALSE, 0},
      {"control extension cut", controlCut.bytes, FALSE, 0},
      {"image descriptor cut", imageDescriptorCut.bytes, FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPicture();
    const size_t n = c.data.size();
    const int table = n >= 13 && (c.data[10] & 0x80) ? 3 << ((c.data[10] & 7) + 1) : 0;
    if (n >= 13 && 13u + table <= n) {
      GuardedBytes guarded(c.data);
      int units = -1, frames = -1;
      picture->Walk(guarded.data(), guarded.size(), table, &units, &frames);
      EXPECT_EQ(c.units >= 0 ? c.units : c.frames, units);
      EXPECT_EQ(units, frames);
    }
    EXPECT_EQ(c.loads, LoadBytes(*picture, c.data));
    EXPECT_EQ(c.frames, picture->FrameCount());
    if (!c.loads) {
      EXPECT_FALSE(picture->m_bMemDCReady);
      EXPECT_EQ(nullptr, picture->m_pPicture);
      EXPECT_FALSE(picture->Display());
      EXPECT_EQ(nullptr, picture->m_hThread);
    }
  }
}

TEST_F(PictureTest, SizeBeyondTheBlockIsRefused) {
  std::vector<uint8_t> gif = LoadingGif();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, gif.size());
  std::memcpy(GlobalLock(block), gif.data(), gif.size());
  GlobalUnlock(block);
  EXPECT_FALSE(picture->LoadFromMemory(block, static_cast<DWORD>(gif.size() + 4096)));
  EXPECT_EQ(0, picture->FrameCount());
  EXPECT_FALSE(picture->LoadFromMemory(nullptr, 10));
  GlobalFree(block);
}

// ------------------------------------------------------------- the reader

TEST_F(PictureTest, FramesCarryTheirGeometryDelayAndDisposal) {
  GifBuilder gif;
  gif.Header().Screen(20, 10, 1, 1).ColorTable(GifBuilder::FourColours()).Application();
  gif.Control(3, 3).Image(2, 1, 5, 4, 2);
  gif.Comment("between frames");
  gif.Image(0, 0, 20, 10, 3);  // no graphic control extension
  gif.Control(1, 20).Comment("inside a frame").Image(4, 2, 6, 3, 0);
  gif.Trailer();
  ASSERT_TRUE(LoadBytes(*picture, gif.bytes));
  ASSERT_EQ(3, picture->FrameCount());
  struct Expected {
    int left, top, width, height, delay, disposal;
  };
  const Expected expected[] = {{2, 1, 5, 4, 3, 3}, {0, 0, 20, 10, -1, 0}, {4, 2, 6, 3, 20, 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CPictureEx::GifFrame& f = picture->m_frames[i];
    EXPECT_EQ(expected[i].left, f.left);
    EXPECT_EQ(expected[i].top, f.top);
    EXPECT_EQ(expected[i].width, f.width);
    EXPECT_EQ(expected[i].height, f.height);
    EXPECT_EQ(expected[i].delay, f.delay);
    EXPECT_EQ(expected[i].disposal, f.disposal);
  }
  SIZE size = picture->GetPictureSize();
  EXPECT_EQ(20, size.cx);
  EXPECT_EQ(10, size.cy);
}

TEST_F(PictureTest, ExtractedFrameIsTheUnitOnceBetweenHeaderAndTrailer) {
  GifBuilder prefix;
  prefix.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours());
  GifBuilder unit;
  unit.Control(2, 7).Comment("kept once").Image(1, 1, 2, 2, 3);
  GifBuilder gif;
  gif.Raw(prefix.bytes).Application().Comment("skipped").Raw(unit.bytes).Trailer();

  int delay = 0, disposal = 0;
  SIZE size = {};
  POINT leftTop = {};
  std::vector<uint8_t> frame = picture->Extract(gif.bytes, 12, 13 + 12, &delay, &size, &leftTop, &disposal);
  std::vector<uint8_t> expected = prefix.bytes;
  expected.insert(expected.end(), unit.bytes.begin(), unit.bytes.end());
  expected.push_back(0x3B);
  EXPECT_EQ(expected, frame);
  EXPECT_EQ(7, delay);
  EXPECT_EQ(2, disposal);
  EXPECT_EQ(2, size.cx);
  EXPECT_EQ(1, leftTop.x);
}

TEST_F(PictureTest, OneImageGifIsAStillPictureWithoutThread) {
  GifBuilder gif;
  gif.Header("87a").Screen(10, 7, 1, 1).ColorTable(GifBuilder::FourColours()).Image(0, 0, 8, 6, 2).Trailer();
  ASSERT_TRUE(LoadBytes(*picture, gif.bytes));
  EXPECT_TRUE(picture->IsGifData());
  EXPECT_FALSE(picture->IsAnimated());
  EXPECT_EQ(0, picture->FrameCount());
  SIZE size = picture->GetPictureSize();
  EXPECT_EQ(10, size.cx);  // the logical screen, not the image
  EXPECT_EQ(7, size.cy);
  EXPECT_TRUE(picture->Display());
  EXPECT_EQ(nullptr, picture->m_hThread);
  EXPECT_EQ(kRed, picture->SurfacePixel(3, 3));
}

// The caller's block stays the caller's: the load keeps no pointer into it
// and leaves the caller's own lock as it was, whatever the data and result.
TEST_F(PictureTest, ALoadLeavesTheCallersBlockAsItWas) {
  GifBuilder still;
  still.Header("87a").Screen(10, 7, 1, 1).ColorTable(GifBuilder::FourColours()).Image(0, 0, 8, 6, 2).Trailer();
  GifBuilder noScreen;  // one image on a 0 x 0 screen: no surface can be made
  noScreen.Header("89a").Screen(0, 0, 1, 1).ColorTable(GifBuilder::FourColours()).Image(0, 0, 4, 4, 2).Trailer();
  std::vector<uint8_t> truncated = TwoFrameGif(20, 20);
  truncated.resize(truncated.size() / 2);
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"animation", TwoFrameGif(20, 20)},
      {"still GIF", still.bytes},
      {"still GIF without a surface", noScreen.bytes},
      {"truncated animation", truncated},
      {"not a GIF", {'B', 'M', 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewPicture();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.data.size());
    ASSERT_NE(nullptr, block);
    std::memcpy(GlobalLock(block), c.data.data(), c.data.size());  // the caller's own lock
    picture->LoadFromMemory(block, static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(1u, GlobalFlags(block) & GMEM_LOCKCOUNT);
    EXPECT_EQ(nullptr, picture->m_pHeader);
    EXPECT_EQ(nullptr, picture->m_pScreenDesc);
    EXPECT_EQ(nullptr, picture->m_pData);
    GlobalUnlock(block);
    picture->ClearPicture();
    GlobalFree(block);
  }
}

TEST_F(PictureTest, OtherDataGoesWholeToThePictureLoader) {
  // A 4 x 3 blue bitmap file.
  std::vector<uint8_t> bmp(14 + 40 + 4 * 3 * 4, 0);
  BITMAPFILEHEADER* file = reinterpret_cast<BITMAPFILEHEADER*>(bmp.data());
  file->bfType = 0x4D42;
  file->bfSize = static_cast<DWORD>(bmp.size());
  file->bfOffBits = 14 + 40;
  BITMAPINFOHEADER* info = reinterpret_cast<BITMAPINFOHEADER*>(bmp.data() + 14);
  info->biSize = 40;
  info->biWidth = 4;
  info->biHeight = 3;
  info->biPlanes = 1;
  info->biBitCount = 32;
  for (size_t i = 54; i < bmp.size(); i += 4) bmp[i] = 0xFF;  // blue, green, red, unused
  ASSERT_TRUE(LoadBytes(*picture, bmp));
  EXPECT_FALSE(picture->IsGifData());
  SIZE size = picture->GetPictureSize();
  EXPECT_EQ(4, size.cx);
  EXPECT_EQ(3, size.cy);
  EXPECT_TRUE(picture->Display());
  EXPECT_EQ(kBlue, picture->SurfacePixel(1, 1));

  // An unknown GIF version is no GIF to the reader.
  NewPicture();
  GifBuilder gif;
  gif.Header("88a").Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours());
  gif.Control(1, 20).Image(0, 0, 4, 4, 2).Control(1, 20).Image(0, 0, 4, 4, 3).Trailer();
  LoadBytes(*picture, gif.bytes);
  EXPECT_FALSE(picture->IsGifData());
  EXPECT_EQ(0, picture->FrameCount());
  EXPECT_EQ(nullptr, picture->m_hThread);
}

TEST_F(PictureTest, BackgroundColourWaitsForTheSurface) {
  picture->SetBackgroundColor(kRed);
  EXPECT_EQ(kWhite, picture->GetBackgroundColor());
  ASSERT_TRUE(LoadBytes(*picture, TwoFrameGif(20, 20)));
  picture->SetBackgroundColor(kRed);
  EXPECT_EQ(kRed, picture->GetBackgroundColor());
  EXPECT_EQ(kRed, picture->SurfacePixel(3, 3));
}

// -------------------------------------------------------- drawing thread

TEST_F(PictureTest, ThreadRunsOnlyForAnAnimationAndClearStopsIt) {
  ASSERT_TRUE(picture->LoadFromResource(MAKEINTRESOURCEW(151), L"GIF"));
  EXPECT_FALSE(picture->Display());  // animated: nothing rendered by Display itself
  ASSERT_NE(nullptr, picture->m_hThread);
  HANDLE thread = picture->DuplicateThreadHandle();
  EXPECT_TRUE(PumpUntil([&] { return picture->IsRunning() != FALSE; }));
  // The first frame reaches the surface: the leading dot at the top.
  EXPECT_TRUE(PumpUntil([&] { return picture->SurfacePixel(36, 11) == kBarGreen; }));

  HANDLE first = picture->m_hThread;
  EXPECT_FALSE(picture->Display());
  EXPECT_EQ(first, picture->m_hThread);  // no second thread

  picture->ClearPicture();
  EXPECT_TRUE(Signalled(thread));
  CloseHandle(thread);
  EXPECT_EQ(nullptr, picture->m_hThread);
  EXPECT_FALSE(picture->IsRunning());
  EXPECT_EQ(0, picture->FrameCount());
  EXPECT_FALSE(picture->IsGifData());
  EXPECT_EQ(nullptr, picture->m_hMemDC);
  EXPECT_FALSE(picture->IsWindowVisible());
  SIZE size = picture->GetPictureSize();
  EXPECT_EQ(73, size.cx);  // the size stays
}

TEST_F(PictureTest, DestroyingTheWindowStopsTheThread) {
  ASSERT_TRUE(picture->LoadFromResource(MAKEINTRESOURCEW(151), L"GIF"));
  picture->Display();
  HANDLE thread = picture->DuplicateThreadHandle();
  ASSERT_NE(nullptr, thread);
  ASSERT_TRUE(PumpUntil([&] { return picture->IsRunning() != FALSE; }));
  picture->DestroyWindow();
  EXPECT_TRUE(Signalled(thread));
  CloseHandle(thread);
  EXPECT_EQ(nullptr, picture->m_hThread);
  EXPECT_EQ(6, static_cast<int>(picture->m_frames.size()));  // stopping keeps the frames
}

TEST_F(PictureTest, StopWakesALongFrameWaitAtOnce) {
  ASSERT_TRUE(LoadBytes(*picture, TwoFrameGif(1000, 1000)));  // 10 s a frame
  picture->Display();
  ASSERT_TRUE(PumpUntil([&] { return picture->SurfacePixel(0, 0) == kRed; }));
  EXPECT_EQ(5000u, picture->m_nStopWaitMs);
  picture->StopAnimationThread();
  EXPECT_EQ(nullptr, picture->m_hThread);
  // The thread ended within the stop wait, well before its 10 s frame: the surface stays.
  EXPECT_TRUE(picture->m_bMemDCReady);
  EXPECT_EQ(2, picture->FrameCount());
  // Without a thread, a stop only sets and resets the event.
  picture->StopAnimationThread();
  EXPECT_EQ(2, picture->FrameCount());
}

TEST_F(PictureTest, ARequestedStopEndsTheThreadWithoutWaitingForIt) {
  ASSERT_TRUE(LoadBytes(*picture, TwoFrameGif(1000, 1000)));  // 10 s a frame
  picture->Display();
  ASSERT_TRUE(PumpUntil([&] { return picture->SurfacePixel(0, 0) == kRed; }));
  HANDLE thread = picture->DuplicateThreadHandle();
  ASSERT_NE(nullptr, thread);
  picture->RequestStop();
  EXPECT_FALSE(picture->IsRunning());
  // The thread wakes from its 10 s frame and ends by itself; nothing is
  // released yet.
  EXPECT_TRUE(PumpUntil([&] { return Signalled(thread); }));
  CloseHandle(thread);
  EXPECT_NE(nullptr, picture->m_hThread);
  EXPECT_TRUE(picture->m_bMemDCReady);
  EXPECT_EQ(2, picture->FrameCount());
  // The stop that follows finds the thread gone and resets the event: a
  // later display plays again.
  picture->StopAnimationThread();
  EXPECT_EQ(nullptr, picture->m_hThread);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(picture->m_hStopEvent, 0));
  picture->Display();
  EXPECT_TRUE(PumpUntil([&] { return picture->IsRunning() != FALSE; }));
  picture->StopAnimationThread();
  // Without a thread, a requested stop only sets the event, which the stop resets.
  picture->RequestStop();
  picture->StopAnimationThread();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(picture->m_hStopEvent, 0));
  EXPECT_EQ(2, picture->FrameCount());
}

TEST_F(PictureTest, DisplayAfterAStopResumesAtTheCurrentFrame) {
  ASSERT_TRUE(LoadBytes(*picture, TwoFrameGif(30, 1000)));
  picture->Display();
  ASSERT_TRUE(PumpUntil([&] { return picture->SurfacePixel(0, 0) == kBlue; }));
  picture->StopAnimationThread();
  EXPECT_EQ(1, picture->m_nCurFrame);

  picture->SetBackgroundColor(kBlack);
  picture->Display();
  std::vector<COLORREF> seen;
  ASSERT_TRUE(PumpUntil([&] {
    COLORREF c = picture->SurfacePixel(0, 0);
    if (c != kBlack && (seen.empty() || seen.back() != c)) seen.push_back(c);
    return c == kBlue;
  }));
  EXPECT_EQ(std::vector<COLORREF>{kBlue}, seen);  // frame 1 again, not frame 0 first
}

// What the surface shows while the frames play, sampled until each
// expected state has been seen in order.
TEST_F(PictureTest, DisposalAndTheClearAfterTheLastFrame) {
  struct Probe {
    POINT at;
    COLORREF colour;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> gif;
    std::vector<std::vector<Probe>> states;
  };
  auto frames = [](const std::function<void(GifBuilder&)>& body) {
    GifBuilder gif;
    gif.Header().Screen(4, 4, 1, 1).ColorTable(GifBuilder::FourColours());
    body(gif);
    gif.Trailer();
    return gif.bytes;
  };
  const std::vector<Case> cases = {
      {"disposal 2 restores the background",
       frames([](GifBuilder& g) {
         g.Control(2, 20).Image(0, 0, 2, 2, 2);
         g.Control(1, 20).Image(2, 0, 2, 2, 3);
       }),
       {{{{0, 0}, kWhite}, {{2, 0}, kBlue}}}},
      {"disposal 3 restores what was under the frame",
       frames([](GifBuilder& g) {
         g.Control(1, 20).Image(0, 0, 4, 4, 2);
         g.Control(3, 20).Image(0, 0, 2, 2, 3);
         g.Control(1, 20).Image(3, 3, 1, 1, 0);
       }),
       {{{{0, 0}, kBlue}}, {{{0, 0}, kRed}, {{3, 3}, kBlack}}}},
      {"after the last frame the surface is cleared",
       frames([](GifBuilder& g) {
         g.Control(1, 20).Image(0, 0, 2, 2, 2);
         g.Control(1, 20).Image(2, 0, 2, 2, 3);
       }),
       {{{{0, 0}, kRed}, {{2, 0}, kBlue}}, {{{0, 0}, kRed}, {{2, 0}, kWhite}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPicture();
    ASSERT_TRUE(LoadBytes(*picture, c.gif));
    picture->Display();
    for (size_t s = 0; s < c.states.size(); ++s) {
      SCOPED_TRACE(s);
      EXPECT_TRUE(PumpUntil([&] {
        for (const Probe& p : c.states[s])
          if (picture->SurfacePixel(p.at.x, p.at.y) != p.colour) return false;
        return true;
      }));
    }
    picture->ClearPicture();
  }
}

// A picture whose Render blocks until released: a drawing thread that does
// not end within the stop wait.
class BlockingPicture : public IPicture {
 public:
  std::atomic<LONG> refs{1};
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~BlockingPicture() {
    CloseHandle(entered);
    CloseHandle(release);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPicture) {
      *ppv = static_cast<IPicture*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // the test owns the object
  HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Type(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* w) override {
    *w = 100;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* h) override {
    *h = 100;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Render(HDC, LONG, LONG, LONG, LONG, OLE_XPOS_HIMETRIC, OLE_YPOS_HIMETRIC,
                                   OLE_XSIZE_HIMETRIC, OLE_YSIZE_HIMETRIC, LPCRECT) override {
    SetEvent(entered);
    WaitForSingleObject(release, 60000);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CurDC(HDC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectPicture(HDC, HDC*, OLE_HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PictureChanged() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM, BOOL, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Attributes(DWORD*) override { return E_NOTIMPL; }
};

// Loads a two-frame animation whose first frame is the test's picture, plays
// it and returns a copy of the drawing thread's handle once that picture's
// Render has begun (null when any step fails). The control's reference to
// the frame is the test's object's.
HANDLE PlayWithFirstFrame(PictureProbe& picture, BlockingPicture& first) {
  if (!LoadBytes(picture, TwoFrameGif(20, 20))) return nullptr;
  picture.m_frames[0].picture->Release();
  picture.m_frames[0].picture = &first;
  picture.Display();
  HANDLE thread = picture.DuplicateThreadHandle();
  if (thread && WaitForSingleObject(first.entered, 5000) != WAIT_OBJECT_0) {
    CloseHandle(thread);
    return nullptr;
  }
  return thread;
}

TEST_F(PictureTest, ThreadPastTheStopWaitKeepsWhatItUses) {
  BlockingPicture blocking;
  HANDLE thread = PlayWithFirstFrame(*picture, blocking);
  ASSERT_NE(nullptr, thread);
  HDC surface = picture->m_hMemDC;

  picture->m_nStopWaitMs = 10;  // the thread cannot end: the whole wait passes
  picture->ClearPicture();  // waits the stop wait, then lets the thread go on its own
  EXPECT_EQ(nullptr, picture->m_hThread);
  EXPECT_FALSE(Signalled(thread));
  EXPECT_EQ(1, blocking.refs.load());  // the thread's reference
  EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(surface));
  picture.reset();  // even the control may go
  EXPECT_EQ(1, blocking.refs.load());
  EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(surface));

  SetEvent(blocking.release);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
  CloseHandle(thread);
  EXPECT_EQ(0, blocking.refs.load());
  EXPECT_EQ(0u, GetObjectType(surface));  // the run deleted the surface it was handed
}

// A picture whose Render keeps drawing on the surface for a while (a long
// frame), counting the drawing calls that fail.
class DrawingPicture : public BlockingPicture {
 public:
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> failed{0};
  ~DrawingPicture() { CloseHandle(done); }
  HRESULT STDMETHODCALLTYPE Render(HDC dc, LONG, LONG, LONG, LONG, OLE_XPOS_HIMETRIC, OLE_YPOS_HIMETRIC,
                                   OLE_XSIZE_HIMETRIC, OLE_YSIZE_HIMETRIC, LPCRECT) override {
    SetEvent(entered);
    for (int i = 0; i < 20000; ++i)
      if (!SetPixelV(dc, i % 4, (i / 4) % 4, kBlue)) ++failed;
    SetEvent(done);
    return S_OK;
  }
};

// The drawing thread and the window's thread share the surface, and under
// Wine a device context in use by one thread fails the other's calls: reads
// and paints during a frame's drawing must neither fail nor make the
// drawing fail.
TEST_F(PictureTest, ReadsAndPaintsDuringAFrameLeaveItsDrawingWhole) {
  DrawingPicture drawing;
  HANDLE thread = PlayWithFirstFrame(*picture, drawing);
  ASSERT_NE(nullptr, thread);
  int unread = 0;
  for (int i = 0; i < 50 && !Signalled(drawing.done); ++i) {
    if (picture->SurfacePixel(0, 0) == CLR_INVALID) ++unread;
    InvalidateRect(picture->m_hWnd, nullptr, FALSE);
    UpdateWindow(picture->m_hWnd);
  }
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(drawing.done, 10000));
  EXPECT_EQ(0, unread);
  EXPECT_EQ(0, drawing.failed.load());
  picture->StopAnimationThread();
  EXPECT_TRUE(Signalled(thread));
  CloseHandle(thread);
  picture->m_frames[0].picture = nullptr;  // the test's object, not the control's
}

// A paint that comes while the thread is inside a picture's Render returns
// at once: the window's thread never waits behind a frame.
TEST_F(PictureTest, APaintDuringAFrameDoesNotWaitForIt) {
  BlockingPicture blocking;
  HANDLE thread = PlayWithFirstFrame(*picture, blocking);
  ASSERT_NE(nullptr, thread);
  InvalidateRect(picture->m_hWnd, nullptr, FALSE);
  UpdateWindow(picture->m_hWnd);  // would hang here if the paint waited
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
  SetEvent(blocking.release);
  picture->StopAnimationThread();
  EXPECT_TRUE(Signalled(thread));
  CloseHandle(thread);
  picture->m_frames[0].picture = nullptr;  // the test's object, not the control's
}

}  // namespace
