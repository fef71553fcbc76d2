// The platform file, the long-path names, the free file functions and the
// whole-file operations, on real files under %TEMP%.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flaky_allocator.h"
#include "qz_fileaccess.h"
#include "temp_folder.h"

namespace {

// The span only borrows the string's characters, and its length leaves the terminator out. A span
// over a temporary, as in Span(folder.Path(name)), is good until the end of the full expression,
// so it is built inside the call that uses it and never kept in a variable.
CQZ_WideSpan Span(const std::wstring& s) { return {s.c_str(), static_cast<int32_t>(s.size())}; }
CQZ_ByteSpan Span(const std::string& s) { return {s.c_str(), static_cast<int32_t>(s.size())}; }

// Opens through the wide or the byte form.
bool Open(CQZCRT_FileAccess_Win64& file, const TempFolder& folder, const std::wstring& name,
          uint32_t mode, bool wide) {
  return wide ? file.OpenW(Span(folder.Path(name)), mode)
              : file.OpenA(Span(folder.NarrowPath(name)), mode);
}

// The framework builds a new fixture object for each test, so each test has its own TempFolder
// member and can reuse plain names such as "first" or "missing".
class FileAccessTest : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(FileAccessTest, OpenModesFollowTheModeTable) {
  const std::vector<uint8_t> five = {1, 2, 3, 4, 5};
  // sizeAfterOpen is the size before anything is written. For a case that must not open it is 0,
  // because GetSize on a closed object gives 0.
  struct Case {
    const char* what;
    bool exists;
    uint32_t mode;
    bool opens;
    int64_t sizeAfterOpen;
    bool writable;
  } cases[] = {
      {"open existing", true, 0, true, 5, true},
      {"open creates", false, 0, true, 0, true},
      {"truncate empties", true, QZ_FILEMODE_TRUNCATE, true, 0, true},
      {"truncate creates", false, QZ_FILEMODE_TRUNCATE, true, 0, true},
      {"read only", true, QZ_FILEMODE_READONLY, true, 5, false},
      {"read only needs the file", false, QZ_FILEMODE_READONLY, false, 0, false},
      {"read only wins", true, QZ_FILEMODE_READONLY | QZ_FILEMODE_TRUNCATE, true, 5, false},
      {"read only wins, missing", false, QZ_FILEMODE_READONLY | QZ_FILEMODE_TRUNCATE, false, 0,
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (bool wide : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (wide ? " (wide)" : " (byte)"));
      // The counter gives each case and each form its own file, mode1.bin to mode16.bin. With a
      // shared name, a file made by an earlier pass would turn a "missing" case into an existing
      // one.
      const std::wstring name = L"mode" + std::to_wstring(++n) + L".bin";
      if (c.exists) {
        ASSERT_TRUE(WriteWholeFile(folder.Path(name), five));
      }
      CQZCRT_FileAccess_Win64 file;
      EXPECT_EQ(Open(file, folder, name, c.mode, wide), c.opens);
      EXPECT_EQ(file.handle != nullptr, c.opens);
      EXPECT_EQ(file.GetSize(), c.sizeAfterOpen);
      const uint8_t byte = 9;
      // One byte written at offset 0 tells whether the mode allows writing. It comes after the
      // size check because it would grow an emptied file from 0 to 1. Where the open failed it
      // expects 0 too, since a closed object writes nothing.
      EXPECT_EQ(file.WriteAt(&byte, 1, 0), c.writable ? 1u : 0u);
      file.Close();
      // Every case that starts with an existing file opens, so the file is on disk afterwards
      // exactly when the open succeeded. For the missing read-only cases this shows that the
      // failed open created nothing.
      EXPECT_EQ(GetFileAttributesW(folder.Path(name).c_str()) != INVALID_FILE_ATTRIBUTES, c.opens);
    }
  }
}

TEST_F(FileAccessTest, SecondOpenFailsAndKeepsTheFirstFile) {
  CQZCRT_FileAccess_Win64 file;
  ASSERT_TRUE(file.OpenW(Span(folder.Path(L"first")), 0));
  // The handle value is remembered so that the checks below can tell a refused second open from
  // one that closed the first file and opened another.
  const HANDLE first = file.handle;
  EXPECT_FALSE(file.OpenW(Span(folder.Path(L"second")), 0));
  EXPECT_FALSE(file.OpenA(Span(folder.NarrowPath(L"second")), 0));
  EXPECT_EQ(file.handle, first);
  ASSERT_EQ(file.Write("abc", 3), 3u);
  file.Close();
  EXPECT_EQ(ReadWholeFile(folder.Path(L"first")), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Mode 0 creates missing files, so the absent "second" shows that both refused opens stopped
  // before reaching the disk.
  EXPECT_FALSE(QZ_FileExists(Span(folder.Path(L"second"))));
}

TEST_F(FileAccessTest, ClosedObjectAnswersNeutrally) {
  CQZCRT_FileAccess_Win64 file;
  // Three kinds of unusable name come first: a null pointer, an empty text and a negative length.
  // Each must fail without leaving a handle behind.
  EXPECT_FALSE(file.OpenW(CQZ_WideSpan{nullptr, 0}, 0));
  EXPECT_FALSE(file.OpenW(CQZ_WideSpan{L"", 0}, 0));
  EXPECT_FALSE(file.OpenA(CQZ_ByteSpan{"x", -1}, 0));
  EXPECT_FALSE(file.OpenW(Span(folder.Path(L"missing\\file")), 0));  // no such folder
  EXPECT_EQ(file.handle, nullptr);  // never INVALID_HANDLE_VALUE
  char buffer[4];
  EXPECT_EQ(file.GetSize(), 0);
  // A closed object reports -1 as its position, because 0 is a real position in an open file. The
  // size has no such marker and is simply 0.
  EXPECT_EQ(file.GetPosition(), -1);
  EXPECT_EQ(file.SetPosition(0), -1);
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  EXPECT_EQ(file.Write("x", 1), 0u);
  EXPECT_EQ(file.ReadAt(buffer, 4, 0), 0u);
  EXPECT_EQ(file.WriteAt("x", 1, 0), 0u);
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.Truncate(0));
  // Closing is allowed on an object that never opened, and again after that.
  file.Close();
  file.Close();
  EXPECT_EQ(file.handle, nullptr);
}

TEST_F(FileAccessTest, ReadAtReturnsTheBytesThatExist) {
  const std::vector<uint8_t> bytes = Pattern(20);
  ASSERT_TRUE(WriteWholeFile(folder.Path(L"twenty"), bytes));
  CQZCRT_FileAccess_Win64 file;
  ASSERT_TRUE(file.OpenW(Span(folder.Path(L"twenty")), QZ_FILEMODE_READONLY));
  struct Case {
    int64_t offset;
    // Expected count for 10 bytes asked of a 20-byte file: offset 15 gives the 5 bytes up to the
    // end, while offset 20, one past the last byte, and anything beyond it or negative give 0.
    size_t got;
  } cases[] = {{0, 10}, {15, 5}, {19, 1}, {20, 0}, {25, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    uint8_t buffer[10] = {};
    ASSERT_EQ(file.ReadAt(buffer, 10, c.offset), c.got);
    // With nothing read, the offset may be 25 or -1, so the comparison starts at 0 to keep the
    // pointer inside the 20 bytes; a count of 0 then compares nothing.
    EXPECT_EQ(std::memcmp(buffer, bytes.data() + (c.got ? c.offset : 0), c.got), 0);
    // ReadAt moves the file's position to just behind the bytes it read, so offset 15 with 5 bytes
    // leaves it at 20. The position after a read that gave nothing is not pinned down here.
    if (c.got) {
      EXPECT_EQ(file.GetPosition(), c.offset + static_cast<int64_t>(c.got));
    }
  }
}

TEST_F(FileAccessTest, PositionsAndTruncate) {
  CQZCRT_FileAccess_Win64 file;
  ASSERT_TRUE(file.OpenW(Span(folder.Path(L"pos")), QZ_FILEMODE_TRUNCATE));
  ASSERT_EQ(file.Write("0123456789", 10), 10u);
  EXPECT_EQ(file.GetPosition(), 10);
  // A negative position is refused and the old one stays in force, here 10.
  EXPECT_EQ(file.SetPosition(-1), -1);
  EXPECT_EQ(file.GetPosition(), 10);
  EXPECT_EQ(file.SetPosition(50), 50);  // past the end is allowed and grows nothing
  EXPECT_EQ(file.GetSize(), 10);
  // The position is still 50 at this point, so the new size comes from the argument and not from
  // where the file stands.
  EXPECT_TRUE(file.Truncate(4));
  EXPECT_EQ(file.GetSize(), 4);
  // Truncate also grows a file: from 4 bytes to 4096.
  EXPECT_TRUE(file.Truncate(4096));
  EXPECT_EQ(file.GetSize(), 4096);
  EXPECT_FALSE(file.Truncate(-1));
  EXPECT_TRUE(file.Flush());
}

// Lowers the transfer pieces for one test.
class SmallPieces {
 public:
  // The initializers save the old sizes before the body overwrites them.
  SmallPieces(uint32_t read, uint32_t write)
      : m_read(CQZCRT_FileAccess_Win64::s_readPiece), m_write(CQZCRT_FileAccess_Win64::s_writePiece) {
    CQZCRT_FileAccess_Win64::s_readPiece = read;
    CQZCRT_FileAccess_Win64::s_writePiece = write;
  }
  // The piece sizes are static and shared by every file object. Restoring them in the destructor
  // also covers a failed ASSERT, which returns from the test early and would otherwise leave the
  // tiny pieces to later tests.
  ~SmallPieces() {
    CQZCRT_FileAccess_Win64::s_readPiece = m_read;
    CQZCRT_FileAccess_Win64::s_writePiece = m_write;
  }

 private:
  uint32_t m_read, m_write;
};

TEST_F(FileAccessTest, LargeTransfersGoInPiecesAndMoveEverything) {
  // The default sizes, 32 MiB for reads and 1 GiB for writes, must be checked before SmallPieces
  // replaces them.
  EXPECT_EQ(CQZCRT_FileAccess_Win64::s_readPiece, 32u << 20);
  EXPECT_EQ(CQZCRT_FileAccess_Win64::s_writePiece, 1u << 30);
  // Neither size divides the 1000 bytes, so a short last piece is covered: writing takes 142
  // pieces of 7 and one of 6, and reading 1000 bytes takes 76 pieces of 13 and one of 12.
  const SmallPieces pieces(13, 7);
  const std::vector<uint8_t> bytes = Pattern(1000);
  CQZCRT_FileAccess_Win64 file;
  ASSERT_TRUE(file.OpenW(Span(folder.Path(L"pieces")), QZ_FILEMODE_TRUNCATE));
  EXPECT_EQ(file.Write(bytes.data(), bytes.size()), 1000u);
  // This write begins in the middle of the first one, replaces its last 500 bytes and extends the
  // file to 1500. The expected content is therefore the first 500 bytes followed by the whole
  // pattern.
  EXPECT_EQ(file.WriteAt(bytes.data(), bytes.size(), 500), 1000u);
  EXPECT_EQ(file.GetSize(), 1500);
  std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + 500);
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(ReadWholeFile(folder.Path(L"pieces")), expected);

  struct Case {
    int64_t offset;
    // The cases end a read in different ways: at the requested count, at the end of the file
    // within the first piece (10 of 1000 from 1490), after exactly one piece (13), and at once
    // when starting at the end.
    size_t asked, got;
  } cases[] = {{0, 1500, 1500}, {0, 1000, 1000}, {1490, 1000, 10}, {3, 13, 13}, {1500, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<uint8_t> buffer(c.asked);
    ASSERT_EQ(file.ReadAt(buffer.data(), c.asked, c.offset), c.got);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.got, expected.begin() + c.offset));
  }
  file.Close();
  ASSERT_TRUE(file.OpenW(Span(folder.Path(L"pieces")), QZ_FILEMODE_READONLY));
  EXPECT_EQ(file.Write(bytes.data(), bytes.size()), 0u);  // the first piece already fails
}

TEST(LongPathTest, NamesThatDoNotFitMaxPathGetThePrefix) {
  const std::wstring drive = L"C:\\";
  struct Case {
    std::wstring path, expected;
  } cases[] = {
      {L"", L""},
      {L"x", L"x"},
      {drive + std::wstring(256, L'a'), drive + std::wstring(256, L'a')},  // 259
      {drive + std::wstring(257, L'a'), L"\\\\?\\" + drive + std::wstring(257, L'a')},
      {drive + std::wstring(258, L'a'), L"\\\\?\\" + drive + std::wstring(258, L'a')},
      {L"\\\\?\\" + drive + std::wstring(300, L'a'), L"\\\\?\\" + drive + std::wstring(300, L'a')},
      {L"\\\\.\\" + std::wstring(300, L'a'), L"\\\\.\\" + std::wstring(300, L'a')},
      {L"\\\\server\\share\\" + std::wstring(300, L'a'),
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    const CQZ_WideText wide = QZ_BuildOpenPath(Span(c.path));
    EXPECT_EQ(std::wstring(wide.GetString(), wide.GetLength()), c.expected);
  }
}

TEST_F(FileAccessTest, LongPathsOpenUnderADeepFolder) {
  // Two nested folders bring the folder path to 230 characters; the file
  // names make the whole path 259, 260 and 261 characters long.
  const std::wstring first = folder.Path(std::wstring(100, L'd') + L"\\");
  // The next line subtracts this length from 230 in unsigned arithmetic, which would wrap for a
  // longer temporary path. Below 200, at least 30 characters remain for the second folder's name.
  ASSERT_LT(first.size(), 200u);
  const std::wstring deep = first + std::wstring(230 - first.size() - 1, L'e') + L"\\";
  ASSERT_EQ(deep.size(), 230u);
  ASSERT_TRUE(CreateDirectoryW(LongForm(first).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(LongForm(deep).c_str(), nullptr));
  for (size_t length : {259u, 260u, 261u}) {
    for (bool wide : {true, false}) {
      SCOPED_TRACE(std::to_string(length) + (wide ? " wide" : " byte"));
      // The leading w or b keeps the two forms from opening the same file, and the 1 subtracted
      // accounts for that letter: for 259 the name is one letter and 28 times f after the 230
      // characters of the folder.
      const std::wstring path =
          deep + (wide ? L"w" : L"b") + std::wstring(length - deep.size() - 1, L'f');
      ASSERT_EQ(path.size(), length);
      CQZCRT_FileAccess_Win64 file;
      const std::string narrow(path.begin(), path.end());
      ASSERT_TRUE(wide ? file.OpenW(Span(path), QZ_FILEMODE_TRUNCATE)
                       : file.OpenA(Span(narrow), QZ_FILEMODE_TRUNCATE));
      EXPECT_EQ(file.Write("long", 4), 4u);
      file.Close();
      EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{'l', 'o', 'n', 'g'}));
    }
  }
}

TEST_F(FileAccessTest, OpenFileReleasesWhatFailsToOpen) {
  FlakyAllocator allocator;
  const std::wstring missing = folder.Path(L"missing");
  EXPECT_EQ(QZ_OpenFile(Span(missing), QZ_FILEMODE_READONLY, allocator.get()), nullptr);
  EXPECT_EQ(QZ_OpenFile(Span(folder.NarrowPath(L"missing")), QZ_FILEMODE_READONLY, allocator.get()),
            nullptr);
  // Both opens failed, so no block from the allocator may remain in use.
  EXPECT_EQ(allocator.live, 0);
  // Now the allocation fails instead of the open. Mode 0 would have created the file, so its
  // absence shows that the failure left nothing on disk.
  allocator.FailNext();
  EXPECT_EQ(QZ_OpenFile(Span(missing), 0, allocator.get()), nullptr);
  EXPECT_FALSE(QZ_FileExists(Span(missing)));

  IQZCRT_FileAccess* file = QZ_OpenFile(Span(missing), 0, allocator.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(allocator.live, 1);
  EXPECT_EQ(QZ_WriteFile(file, "abcdef", 6), 6u);
  EXPECT_EQ(QZ_GetFilePosition(file), 6);
  EXPECT_EQ(QZ_SetFilePosition(file, 2), 2);
  // The content through the next steps: reading 2 bytes at position 2 of "abcdef" gives "cd",
  // writing "XY" at offset 1 makes it "aXYdef", the first 4 bytes are then "aXYd", and truncating
  // leaves 3.
  char buffer[4] = {};
  EXPECT_EQ(QZ_ReadFile(file, buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "cd");
  EXPECT_EQ(QZ_WriteFileAt(file, "XY", 2, 1), 2u);
  EXPECT_EQ(QZ_ReadFileAt(file, buffer, 4, 0), 4u);
  EXPECT_EQ(std::string(buffer, 4), "aXYd");
  EXPECT_TRUE(QZ_TruncateFile(file, 3));
  EXPECT_EQ(QZ_GetFileSize(file), 3);
  EXPECT_TRUE(QZ_FlushFile(file));
  // Closing takes the allocator that the file was opened with; afterwards its block is returned
  // and the file is no longer held open.
  QZ_CloseFile(file, allocator.get());
  EXPECT_EQ(allocator.live, 0);
  EXPECT_FALSE(IsOpenElsewhere(missing));
}

TEST_F(FileAccessTest, WholeFileOperations) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "byte");
    // Each form has its own names, because a stays on disk after the first pass.
    const std::wstring a = wide ? L"a.w" : L"a.b", b = wide ? L"b.w" : L"b.b",
                       c = wide ? L"c.w" : L"c.b";
    ASSERT_TRUE(WriteWholeFile(folder.Path(a), {1, 2, 3}));
    ASSERT_TRUE(WriteWholeFile(folder.Path(b), {9}));
    const std::string na = folder.NarrowPath(a), nb = folder.NarrowPath(b),
                      nc = folder.NarrowPath(c), nfolder = folder.NarrowPath(L"");
    const std::wstring wa = folder.Path(a), wb = folder.Path(b), wc = folder.Path(c);
    const auto exists = [&](const std::wstring& w, const std::string& n) {
      return wide ? QZ_FileExists(Span(w)) : QZ_FileExists(Span(n));
    };
    EXPECT_TRUE(wide ? QZ_CopyFile(Span(wa), Span(wb)) : QZ_CopyFile(Span(na), Span(nb)));
    EXPECT_EQ(ReadWholeFile(wb), (std::vector<uint8_t>{1, 2, 3}));  // overwritten
    EXPECT_TRUE(wide ? QZ_MoveFile(Span(wb), Span(wc)) : QZ_MoveFile(Span(nb), Span(nc)));
    EXPECT_FALSE(exists(wb, nb));
    EXPECT_TRUE(exists(wc, nc));
    // Unlike copying, moving does not replace an existing target: c is there from the move above,
    // so this one fails.
    EXPECT_FALSE(wide ? QZ_MoveFile(Span(wa), Span(wc)) : QZ_MoveFile(Span(na), Span(nc)));
    EXPECT_TRUE(wide ? QZ_DeleteFile(Span(wc)) : QZ_DeleteFile(Span(nc)));
    EXPECT_FALSE(exists(wc, nc));
    EXPECT_FALSE(wide ? QZ_DeleteFile(Span(wc)) : QZ_DeleteFile(Span(nc)));
    EXPECT_FALSE(exists(folder.Path(), nfolder));  // a folder is not a file
  }
  EXPECT_FALSE(QZ_FileExists(CQZ_WideSpan{nullptr, 0}));
  EXPECT_FALSE(QZ_DeleteFile(CQZ_ByteSpan{nullptr, 0}));
  EXPECT_FALSE(QZ_CopyFile(CQZ_WideSpan{nullptr, 0}, CQZ_WideSpan{L"x", 1}));
}

TEST_F(FileAccessTest, SetFileSizeAndFillFile) {
  ASSERT_TRUE(WriteWholeFile(folder.Path(L"fill"), std::vector<uint8_t>(10, 'x')));
  // Share mode 0 keeps every other open out while this handle lives, so it is closed before
  // ReadWholeFile looks at the file.
  HANDLE h = CreateFileW(folder.Path(L"fill").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The fill writes zeros from offset 5 over the last five x and on past the old end, growing the
  // file from 10 to 10005 bytes.
  EXPECT_TRUE(QZ_FillFile(h, 5, 10000));  // two whole pieces and a rest
  EXPECT_FALSE(QZ_FillFile(h, 5, 0));
  EXPECT_FALSE(QZ_FillFile(h, -1, 10));
  EXPECT_FALSE(QZ_FillFile(INVALID_HANDLE_VALUE, 0, 10));
  EXPECT_FALSE(QZ_FillFile(nullptr, 0, 10));
  EXPECT_FALSE(QZ_SetFileSize(INVALID_HANDLE_VALUE, 3));
  CloseHandle(h);
  // The content is compared after the refused calls too, so it also shows that they changed
  // nothing: five x, then 10000 zeros.
  std::vector<uint8_t> expected(10005, 0);
  std::fill(expected.begin(), expected.begin() + 5, 'x');
  EXPECT_EQ(ReadWholeFile(folder.Path(L"fill")), expected);

  h = CreateFileW(folder.Path(L"fill").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_TRUE(QZ_SetFileSize(h, 3));
  CloseHandle(h);
  EXPECT_EQ(ReadWholeFile(folder.Path(L"fill")), (std::vector<uint8_t>{'x', 'x', 'x'}));
}

TEST(PageSizeTest, IsTheSystemPageSize) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(QZ_GetPageSize(), static_cast<int64_t>(info.dwPageSize));
  EXPECT_EQ(QZ_PageSize, QZ_GetPageSize());
  EXPECT_GT(QZ_PageSize, 0);
}

}  // namespace
