// The memory-mapped scratch file: its first window, growth, window moves,
// reads that stay inside, what it deletes and what it leaves alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qz_streams.h"
#include "temp_folder.h"

namespace {

// Checks a file that is read and written through a mapped window which moves to wherever a
// transfer needs it. Each test creates the file in its fixture's folder, transfers at chosen
// offsets and compares size, window, position and bytes. Writes past the end grow the file in 64
// KiB steps, while reads never do. Release ends the object and deletes a file it created, so the
// contents of such a file must be read from disk before that call; a file that was there earlier
// can be checked afterwards.
class MMapedFileTest : public ::testing::Test {
 protected:
  // A non-null result does not mean that the file was opened; IsMapped and the accesses tell that.
  // The test must call Release on it.
  CQZ_MMapedFile* Make(const std::wstring& name, int64_t offset, int64_t window) {
    return QZ_CreateMMapedFile(CQZ_WideText(folder.Path(name).c_str()), offset, window);
  }
  // Any failure to read the attributes counts as absent, not only a missing file.
  bool Exists(const std::wstring& name) {
    return GetFileAttributesW(folder.Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  TempFolder folder;
};

TEST_F(MMapedFileTest, NewFileGetsOnePageAndGrowsByWindows) {
  // The sizes below are written as literals and hold only for this page size.
  ASSERT_EQ(QZ_PageSize, 4096);
  CQZ_MMapedFile* file = Make(L"scratch", 0, 4096);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsMapped());
  EXPECT_EQ(file->GetSize(), 4096);
  EXPECT_EQ(file->GetWindowOffset(), 0);
  EXPECT_EQ(file->GetWindowSize(), 4096);
  // No second reference is handed out, so the single Release at the end is enough to close and
  // delete the file.
  EXPECT_EQ(file->AddRef(), nullptr);
  CQZ_WideText path;
  EXPECT_TRUE(file->GetPath(path) == folder.Path(L"scratch").c_str());

  const void* view = file->GetView();
  const std::vector<uint8_t> page = Pattern(4096);
  ASSERT_TRUE(file->WriteAt(page.data(), 0, page.size()));
  EXPECT_EQ(file->GetView(), view);  // visible without remapping
  EXPECT_EQ(std::memcmp(view, page.data(), page.size()), 0);
  EXPECT_EQ(file->Tell(), 4096);

  ASSERT_TRUE(file->WriteAt("far", 100000, 3));
  // The write ends at 100003, which rounds up to 2 * 65536 = 131072. Its offset 100000 rounds down
  // to 65536, so the window covers the second half of the file.
  EXPECT_EQ(file->GetSize(), 131072);
  EXPECT_EQ(file->GetWindowOffset(), 65536);
  EXPECT_EQ(file->GetWindowSize(), 65536);
  EXPECT_EQ(file->Tell(), 100003);

  std::vector<uint8_t> back(4096);
  // Offset 0 lies outside the current window, so this read has to move it back, and the next one
  // has to move it forward again.
  ASSERT_TRUE(file->ReadAt(back.data(), 0, back.size()));
  EXPECT_EQ(back, page);
  char distant[3];
  ASSERT_TRUE(file->ReadAt(distant, 100000, 3));
  EXPECT_EQ(std::string(distant, 3), "far");
  uint8_t grown[8];
  ASSERT_TRUE(file->ReadAt(grown, 4096, 8));  // the grown part is zero
  EXPECT_EQ(std::vector<uint8_t>(grown, grown + 8), std::vector<uint8_t>(8, 0));
  EXPECT_TRUE(file->Flush());
  file->Release();
  EXPECT_FALSE(Exists(L"scratch"));
}

TEST_F(MMapedFileTest, ReadsStayInsideAndNeverGrowTheFile) {
  CQZ_MMapedFile* file = Make(L"reads", 0, 4096);
  ASSERT_NE(file, nullptr);
  const int64_t size = file->GetSize();
  uint8_t buffer[10];
  struct Case {
    int64_t offset;
    size_t n;
    bool ok;
  } cases[] = {{size, 1, false},     {size - 5, 10, false}, {size - 5, 5, true},
               {size + 70000, 1, false}, {-1, 1, false}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(file->ReadAt(buffer, c.offset, c.n), c.ok);
    EXPECT_EQ(file->GetSize(), size);
  }
  // Looks at the disk as well as the object's own idea of the size, while the object still has the
  // file open.
  EXPECT_EQ(ReadWholeFile(folder.Path(L"reads")).size(), size_t(size));
  EXPECT_FALSE(file->ReadAt(nullptr, 0, 1));
  EXPECT_FALSE(file->WriteAt(nullptr, 0, 1));
  EXPECT_FALSE(file->WriteAt("x", -1, 1));
  file->Release();
}

TEST_F(MMapedFileTest, SequentialReadAndWriteAdvanceTell) {
  CQZ_MMapedFile* file = Make(L"sequential", 0, 0);  // no first window
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->IsMapped());
  EXPECT_EQ(file->Seek(0), -1);  // no seeking: positions move by transfers
  EXPECT_FALSE(file->SetRange(0, 1));
  ASSERT_TRUE(file->Write("abc", 3));
  ASSERT_TRUE(file->Write("def", 3));
  EXPECT_EQ(file->Tell(), 6);
  char buffer[6];
  // ReadAt also moves the position, to 0 + 2, so the Read that follows starts at 'c' and not after
  // the last write.
  ASSERT_TRUE(file->ReadAt(buffer, 0, 2));
  EXPECT_EQ(file->Tell(), 2);
  EXPECT_EQ(file->Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(file->Tell(), 6);
  // The end is that of the rounded-up file, not of the six bytes written, so position 6 is still
  // well inside.
  EXPECT_FALSE(file->AtEnd());
  const int64_t size = file->GetSize();
  ASSERT_TRUE(file->ReadAt(buffer, size - 1, 1));
  EXPECT_TRUE(file->AtEnd());
  EXPECT_EQ(file->Read(buffer, 1), 0u);
  file->Release();
}

TEST_F(MMapedFileTest, LargeAccessesCrossWindows) {
  CQZ_MMapedFile* file = Make(L"large", 0, 4096);
  ASSERT_NE(file, nullptr);
  const std::vector<uint8_t> data = Pattern(300000, 5);
  ASSERT_TRUE(file->WriteAt(data.data(), 12345, data.size()));
  EXPECT_EQ(file->Tell(), 312345);
  // The range from 12345 to 312345 touches five stretches of 64 KiB, and 5 * 65536 is 327680.
  EXPECT_EQ(file->GetSize(), 327680);  // 312345 rounded up to 64 KiB
  std::vector<uint8_t> back(data.size());
  ASSERT_TRUE(file->ReadAt(back.data(), 12345, back.size()));
  EXPECT_EQ(back, data);
  // Through the file itself, after the views are flushed.
  EXPECT_TRUE(file->Flush());
  file->Release();  // unmaps, then deletes
  EXPECT_FALSE(Exists(L"large"));
}

TEST_F(MMapedFileTest, WhatPersistsIsInTheFile) {
  CQZ_MMapedFile* file = Make(L"seen", 0, 4096);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt("through the view", 70000, 16));
  ASSERT_TRUE(file->Flush());
  // Read through a separate open of the file, after Flush and before Release, which would delete
  // it. The 16 bytes end at 70016, so the file has grown to 131072.
  const std::vector<uint8_t> bytes = ReadWholeFile(folder.Path(L"seen"));
  ASSERT_EQ(bytes.size(), 131072u);
  EXPECT_EQ(std::string(bytes.begin() + 70000, bytes.begin() + 70016), "through the view");
  file->Release();
}

TEST_F(MMapedFileTest, AFileThatExistedIsUsedAndKept) {
  // Must exist before the object is made, since that decides whether Release deletes the file.
  ASSERT_TRUE(WriteWholeFile(folder.Path(L"kept"), {'o', 'l', 'd'}));
  CQZ_MMapedFile* file = Make(L"kept", 0, 4096);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetSize(), 4096);  // rounded up to a page
  char old[3];
  ASSERT_TRUE(file->ReadAt(old, 0, 3));
  EXPECT_EQ(std::string(old, 3), "old");
  ASSERT_TRUE(file->WriteAt("new", 3, 3));
  file->Release();
  ASSERT_TRUE(Exists(L"kept"));  // not ours to delete
  const std::vector<uint8_t> bytes = ReadWholeFile(folder.Path(L"kept"));
  // The padding stays: the three original bytes became a full page, and Release does not cut the
  // file back.
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "oldnew");
}

TEST_F(MMapedFileTest, UnalignedFirstWindowIsMappedOnFirstAccess) {
  // Windows maps views only at multiples of its allocation granularity, normally 64 KiB, so offset
  // 100 cannot start a view. The first access picks an aligned window instead, here one starting
  // at 0.
  CQZ_MMapedFile* file = Make(L"unaligned", 100, 1000);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->IsMapped());
  ASSERT_TRUE(file->WriteAt("x", 200, 1));
  EXPECT_TRUE(file->IsMapped());
  EXPECT_EQ(file->GetWindowOffset(), 0);
  file->Release();
}

TEST_F(MMapedFileTest, AFileThatCannotBeOpenedFailsEveryAccess) {
  // A file in a folder that does not exist cannot be created.
  CQZ_MMapedFile* file =
      QZ_CreateMMapedFile(CQZ_WideText(folder.Path(L"missing\\scratch").c_str()), 0, 4096);
  // Creation still returns an object; the failure shows as size 0, no mapping and refused
  // transfers, and the object must be released all the same.
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->IsMapped());
  EXPECT_EQ(file->GetSize(), 0);
  char b = 0;
  EXPECT_FALSE(file->WriteAt(&b, 0, 1));
  EXPECT_FALSE(file->Write(&b, 1));
  EXPECT_FALSE(file->ReadAt(&b, 0, 1));
  EXPECT_EQ(file->Read(&b, 1), 0u);
  EXPECT_FALSE(file->MapWindow(0, 1));
  EXPECT_FALSE(file->Flush());
  file->Release();
}

}  // namespace
