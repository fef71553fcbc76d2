// The file stream over real files: positions, ranges, whole-count transfers,
// the factories, the named-file object and the reference counting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "flaky_allocator.h"
#include "qz_streams.h"
#include "stream_checks.h"
#include "temp_folder.h"

namespace {

// A stream over a 200-byte file whose byte i is i.
class FileStreamTest : public ::testing::Test {
 protected:
  // All 200 values fit a byte, so a byte's value names its file offset and a misplaced read shows
  // at once.
  void SetUp() override {
    for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<uint8_t>(i));
    path = folder.Path(L"two-hundred.bin");
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    stream = QZ_CreateFileStream(path.c_str(), 0, nullptr);
    ASSERT_NE(stream, nullptr);
  }
  void TearDown() override {
    // Null when SetUp failed or when a test released the stream itself; such tests clear the
    // pointer to avoid a second release.
    if (stream) stream->Release();
  }
  std::vector<uint8_t> Bytes(size_t from, size_t n) const {
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + n);
  }

  TempFolder folder;
  std::wstring path;
  std::vector<uint8_t> bytes;
  IQZ_FileStream* stream = nullptr;
};

// The end is a valid position, one past it is not. A refused Seek returns -1 and leaves Tell at
// 200; the byte read at 7 then shows that the last accepted Seek took effect.
TEST_F(FileStreamTest, SeekStaysInsideTheStream) {
  EXPECT_EQ(stream->GetSize(), 200);
  EXPECT_FALSE(stream->AtEnd());
  EXPECT_EQ(stream->Seek(200), 200);
  EXPECT_TRUE(stream->AtEnd());
  EXPECT_EQ(stream->Seek(201), -1);
  EXPECT_EQ(stream->Tell(), 200);
  EXPECT_EQ(stream->Seek(-1), -1);
  EXPECT_EQ(stream->Tell(), 200);
  EXPECT_EQ(stream->Seek(7), 7);
  uint8_t b = 0;
  EXPECT_EQ(stream->Read(&b, 1), 1u);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(stream->Tell(), 8);
}

// Positions and sizes count from the range's start, so offset 0 means file byte 100 and the end is
// 50, file byte 150.
TEST_F(FileStreamTest, ARangeIsTheWholeStreamForReads) {
  ASSERT_TRUE(stream->SetRange(100, 50));
  EXPECT_EQ(stream->Tell(), 0);
  EXPECT_EQ(stream->GetSize(), 50);
  std::vector<uint8_t> buffer(80);
  // Read may return less than asked: of 80 bytes only the 50 inside the range arrive, although the
  // file goes on.
  ASSERT_EQ(stream->Read(buffer.data(), 80), 50u);
  buffer.resize(50);
  EXPECT_EQ(buffer, Bytes(100, 50));
  EXPECT_TRUE(stream->AtEnd());

  uint8_t ten[10];
  ASSERT_TRUE(stream->ReadAt(ten, 40, 10));
  EXPECT_EQ(std::vector<uint8_t>(ten, ten + 10), Bytes(140, 10));
  EXPECT_EQ(stream->Read(ten, 10), 0u);  // the file position is at 150, the range's end
  EXPECT_FALSE(stream->ReadAt(ten, 45, 10));  // past the range's end
  EXPECT_FALSE(stream->ReadAt(ten, -1, 10));
  EXPECT_EQ(stream->Tell(), 50);  // refused reads leave the position
  EXPECT_EQ(stream->Seek(51), -1);
  EXPECT_EQ(stream->Seek(10), 10);
  // Range offset 10 is file byte 110, so this read leaves the file position at 120, which Tell
  // reports once the range is cleared.
  ASSERT_EQ(stream->Read(ten, 10), 10u);
  EXPECT_EQ(std::vector<uint8_t>(ten, ten + 10), Bytes(110, 10));

  stream->ClearRange();
  EXPECT_EQ(stream->GetSize(), 200);
  EXPECT_EQ(stream->Tell(), 120);  // the file position stays
}

// A range may end exactly at the file's end (150+50) and may be empty there (200+0), but 150+51 is
// one byte too long. INT64_MAX+10 catches a check that adds the two and overflows.
TEST_F(FileStreamTest, RangesMustLieInsideTheFile) {
  struct Case {
    int64_t start, size;
    bool accepted;
  } cases[] = {{150, 50, true}, {150, 51, false}, {-1, 10, false},       {0, -1, false},
               {200, 0, true},  {201, 0, false},  {INT64_MAX, 10, false}, {0, 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.size));
    // Sets a known range before each case, so that a refusal can be recognised by the size staying
    // 20.
    ASSERT_TRUE(stream->SetRange(10, 20));
    EXPECT_EQ(stream->SetRange(c.start, c.size), c.accepted);
    EXPECT_EQ(stream->GetSize(), c.accepted ? c.size : 20);  // a refused range keeps the earlier
    EXPECT_EQ(stream->Tell(), 0);
    stream->ClearRange();
  }
}

// The append goes to file bytes 150 to 154, right behind the range, and overwrites what was there.
// The file stays 200 bytes long, and Tell becomes 55 although the range holds 50.
TEST_F(FileStreamTest, WriteInARangeAppendsAtTheRangesEnd) {
  ASSERT_TRUE(stream->SetRange(100, 50));
  ASSERT_TRUE(stream->Write("ABCDE", 5));
  EXPECT_EQ(stream->GetSize(), 50);  // the range does not widen
  EXPECT_EQ(stream->Tell(), 55);
  EXPECT_TRUE(stream->AtEnd());
  std::vector<uint8_t> expected = bytes;
  std::memcpy(expected.data() + 150, "ABCDE", 5);
  // The file is read by its path with no Flush before it, so the write must already be visible
  // outside the stream.
  EXPECT_EQ(ReadWholeFile(path), expected);
  ASSERT_TRUE(stream->WriteAt("xy", 0, 2));  // relative to the range's start
  expected[100] = 'x';
  expected[101] = 'y';
  EXPECT_EQ(ReadWholeFile(path), expected);
}

// ReadAt gives no partial result: 20 bytes at 190 fail although 10 exist. A zero count fails too,
// even at a valid offset.
TEST_F(FileStreamTest, TransfersSucceedOnlyWhole) {
  uint8_t buffer[20] = {};
  struct Case {
    int64_t offset;
    size_t size;
    bool ok;
  } reads[] = {{0, 20, true}, {180, 20, true}, {190, 20, false}, {200, 1, false},
               {-1, 5, false}, {10, 0, false}};
  for (const Case& c : reads) {
    SCOPED_TRACE(c.offset);
    // Starts each case from position 3, so that a refused read which still moved the position
    // would be noticed.
    ASSERT_EQ(stream->Seek(3), 3);
    EXPECT_EQ(stream->ReadAt(buffer, c.offset, c.size), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.size), Bytes(size_t(c.offset), c.size));
      EXPECT_EQ(stream->Tell(), c.offset + int64_t(c.size));
    } else {
      EXPECT_EQ(stream->Tell(), 3);
    }
  }
  // Null pointers, a negative offset, a zero count and an end beyond INT64_MAX are each refused.
  // The file comparison after them shows that no refused write changed a byte.
  EXPECT_FALSE(stream->ReadAt(nullptr, 0, 5));
  EXPECT_FALSE(stream->WriteAt("x", -1, 1));
  EXPECT_FALSE(stream->WriteAt("x", 0, 0));
  EXPECT_FALSE(stream->WriteAt(nullptr, 0, 1));
  EXPECT_FALSE(stream->WriteAt("x", INT64_MAX, 1));
  EXPECT_EQ(stream->Read(nullptr, 5), 0u);
  EXPECT_EQ(ReadWholeFile(path), bytes);

  // A plain Write appends at the end whatever the read position.
  ASSERT_EQ(stream->Seek(5), 5);
  ASSERT_TRUE(stream->Write("end", 3));
  EXPECT_EQ(stream->GetSize(), 203);
  EXPECT_EQ(stream->Tell(), 203);
  // A positioned write moves the position to its own end, 1 + 3 = 4, and not to the end of the
  // file.
  ASSERT_TRUE(stream->WriteAt("mid", 1, 3));
  EXPECT_EQ(stream->Tell(), 4);
  EXPECT_TRUE(stream->Flush());
}

// The fixture's writable stream stays open throughout, so this also needs a second open of the
// same file to succeed.
TEST_F(FileStreamTest, ReadOnlyStreamsRefuseWrites) {
  IQZ_FileStream* reader = QZ_CreateFileRead(path.c_str(), nullptr);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetSize(), 200);
  EXPECT_FALSE(reader->WriteAt("x", 0, 1));
  EXPECT_FALSE(reader->Write("x", 1));
  uint8_t b;
  EXPECT_TRUE(reader->ReadAt(&b, 199, 1));
  EXPECT_EQ(b, 199);
  reader->Release();
}

TEST_F(FileStreamTest, FactoriesOpenCreateAndEmpty) {
  // Closes the fixture's handle first, because the file is rewritten and emptied below.
  stream->Release();
  stream = nullptr;
  const std::wstring missing = folder.Path(L"missing");
  const std::string narrowMissing = folder.NarrowPath(L"missing");
  EXPECT_EQ(QZ_CreateFileRead(missing.c_str(), nullptr), nullptr);
  EXPECT_EQ(QZ_CreateFileRead(narrowMissing.c_str(), nullptr), nullptr);
  EXPECT_EQ(QZ_CreateFileStream(static_cast<const char*>(nullptr), 0, nullptr), nullptr);
  EXPECT_EQ(QZ_CreateFileStream(static_cast<const wchar_t*>(nullptr), 0, nullptr), nullptr);
  EXPECT_EQ(QZ_CreateFileStream(L"", 0, nullptr), nullptr);
  // Checked after both failed opens, to show that opening for reading did not create the file.
  EXPECT_FALSE(QZ_FileExists(CQZ_WideSpan{missing.c_str(), int32_t(missing.size())}));

  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "byte");
    // Restores the 200 bytes on each pass, so that a size of 0 afterwards proves that this
    // overload emptied the file.
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    const std::string narrow(path.begin(), path.end());
    IQZ_FileWrite* writer = wide ? QZ_CreateFileWrite(path.c_str(), nullptr)
                                 : QZ_CreateFileWrite(narrow.c_str(), nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->GetSize(), 0);  // emptied
    ASSERT_TRUE(writer->Write("new", 3));
    // Consecutive writes append, so the two calls leave the 5 bytes of "newer".
    ASSERT_TRUE(writer->Write("er", 2));
    EXPECT_EQ(writer->GetSize(), 5);
    EXPECT_TRUE(writer->Flush());
    writer->Release();
    EXPECT_EQ(ReadWholeFile(path), (std::vector<uint8_t>{'n', 'e', 'w', 'e', 'r'}));
  }
  IQZ_FileStream* created = QZ_CreateFileStream(folder.NarrowPath(L"made").c_str(), 0, nullptr);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetSize(), 0);
  created->Release();
  EXPECT_TRUE(ReadWholeFile(folder.Path(L"made")).empty());
  // GetFileAttributesW returns a value with all bits set on failure, so the directory bit would be
  // set and this fails for a missing file too.
  EXPECT_EQ(GetFileAttributesW(folder.Path(L"made").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// Both faces share one count. It goes from 1 to 3 with the two AddRef calls and back to 1 with a
// release through each face, so nothing is freed until the last release, made through the write
// face.
TEST_F(FileStreamTest, TheLastReleaseOfEitherFaceEndsTheStream) {
  stream->Release();
  stream = nullptr;
  CountingAllocator allocator;
  IQZ_FileStream* counted = QZ_CreateFileStream(path.c_str(), 0, &allocator.base);
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(allocator.allocs, 2);  // the platform file and the stream
  EXPECT_EQ(counted->AddRef(), counted);
  EXPECT_EQ(counted->AddRef(), counted);
  counted->Release();
  counted->WriteFace()->Release();
  EXPECT_EQ(allocator.frees, 0);
  EXPECT_TRUE(IsOpenElsewhere(path));
  EXPECT_EQ(counted->WriteFace()->GetSize(), 200);
  counted->WriteFace()->Release();
  EXPECT_EQ(allocator.frees, 2);
  EXPECT_FALSE(IsOpenElsewhere(path));
}

// When the second allocation fails, the first block must be given back and the opened file closed;
// live and IsOpenElsewhere check one each.
TEST_F(FileStreamTest, FailedAllocationsLeaveNothingBehind) {
  stream->Release();
  stream = nullptr;
  // 1: the platform file; 2: the stream object, after the file was opened.
  for (int failAt : {1, 2}) {
    SCOPED_TRACE(failAt);
    FlakyAllocator allocator;
    allocator.failAt = failAt;
    EXPECT_EQ(QZ_CreateFileStream(path.c_str(), 0, allocator.get()), nullptr);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_FALSE(IsOpenElsewhere(path));
  }
}

// The access object only opens streams; it shares neither position nor lifetime with them.
TEST_F(FileStreamTest, NamedFileOpensIndependentStreams) {
  const std::wstring name = folder.Path(L"named");
  EXPECT_EQ(QZ_CreateCRTFileAccess(CQZ_WideSpan{L"", 0}, nullptr), nullptr);
  // A null pointer is refused even when its span claims a length of 3.
  EXPECT_EQ(QZ_CreateCRTFileAccess(CQZ_WideSpan{nullptr, 3}, nullptr), nullptr);
  CountingAllocator allocator;
  IQZ_FileAccess* access =
      QZ_CreateCRTFileAccess(CQZ_WideSpan{name.c_str(), int32_t(name.size())}, &allocator.base);
  ASSERT_NE(access, nullptr);
  CQZ_WideText got;
  // GetPath fills the caller's object and returns a reference to that same object, hence the
  // address comparison.
  EXPECT_EQ(&access->GetPath(got), &got);
  EXPECT_TRUE(got == name.c_str());

  IQZ_FileStream* first = access->OpenStream(QZ_FILEMODE_TRUNCATE);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->Write("shared", 6));
  // Opened while the first stream is still open and unflushed, yet it must see the six bytes just
  // written.
  IQZ_FileStream* second = access->OpenStream(QZ_FILEMODE_READONLY);
  ASSERT_NE(second, nullptr);
  char buffer[6];
  ASSERT_TRUE(second->ReadAt(buffer, 0, 6));
  EXPECT_EQ(std::string(buffer, 6), "shared");
  EXPECT_EQ(first->Tell(), 6);  // each stream has its own position
  EXPECT_EQ(second->Tell(), 6);
  ASSERT_EQ(second->Seek(1), 1);
  EXPECT_EQ(first->Tell(), 6);

  EXPECT_EQ(access->AddRef(), access);
  access->Release();
  // The AddRef and Release before this cancel out, so the next Release is the last one and must
  // free exactly one block while both streams stay usable.
  const int freesBefore = allocator.frees;
  access->Release();  // the streams live on without it
  EXPECT_EQ(allocator.frees, freesBefore + 1);
  EXPECT_EQ(second->GetSize(), 6);
  first->Release();
  second->Release();
  EXPECT_EQ(allocator.frees, allocator.allocs);
}

TEST_F(FileStreamTest, ThreadsShareOneStream) {
  // A fresh file, because the shared check needs an empty stream: it expects a final size of
  // exactly 262144 + 6400 bytes. Its threads pair every AddRef with a Release, so one Release
  // remains for this test.
  IQZ_FileStream* shared = QZ_CreateFileStream(folder.Path(L"threads").c_str(),
                                               QZ_FILEMODE_TRUNCATE, nullptr);
  ASSERT_NE(shared, nullptr);
  CheckSharedStreamWrites(shared);
  shared->Release();
}

}  // namespace
