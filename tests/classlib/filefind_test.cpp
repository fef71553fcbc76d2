// CFileFind on a folder tree made in the temporary folder.
#include <gtest/gtest.h>

#include <classlib.h>

#include <map>
#include <string>

namespace {

// Each test gets its own small tree. SetUp fills it, and TearDown removes it through DeleteTree,
// which walks with CFileFind too, so the cleanup itself checks enumeration and recursion.
class FileFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW ends its result with a backslash, so the name follows directly. The process id
    // keeps parallel runs apart, and the closing backslash of root_ lets the tests append names
    // without a separator.
    root_.Format(L"%sclfind%lu\\", temp, GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(root_, nullptr));
    ASSERT_TRUE(CreateDirectoryW(root_ + L"sub", nullptr));
    WriteFile(root_ + L"a.txt", "12345");
    WriteFile(root_ + L"b.dat", "");
    WriteFile(root_ + L"sub\\c.txt", "c");
    // The attribute comes last, because a read-only file could not be opened for writing.
    SetFileAttributesW(root_ + L"b.dat", FILE_ATTRIBUTE_READONLY);
  }
  void TearDown() override {
    DeleteTree(root_);
    EXPECT_EQ(GetFileAttributesW(root_), INVALID_FILE_ATTRIBUTES);
  }
  // Inside the class this name hides the Win32 function, so the call in the body needs the leading
  // colons.
  static void WriteFile(const CString& path, const char* bytes) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, bytes, static_cast<DWORD>(strlen(bytes)), &written, nullptr);
    CloseHandle(h);
  }
  // The usual walk of a tree: every entry but the dots, read-only ones too.
  static void DeleteTree(const CString& folder) {
    CFileFind finder;
    BOOL more = finder.FindFile(folder + L"*.*");
    while (more) {
      // The result tells whether another entry follows, not whether this one is valid. The body
      // therefore still handles the entry that came with FALSE.
      more = finder.FindNextFile();
      // Descending into "." would walk the same folder without end, and ".." would leave the tree.
      if (finder.IsDots()) continue;
      // DeleteFileW refuses a read-only file such as b.dat.
      SetFileAttributesW(finder.GetFilePath(), FILE_ATTRIBUTE_NORMAL);
      if (finder.IsDirectory()) DeleteTree(finder.GetFilePath() + L"\\");
      else DeleteFileW(finder.GetFilePath());
    }
    // An open search handle can keep the folder alive, so it is closed before the removal.
    finder.Close();
    RemoveDirectoryW(folder);
  }
  CString root_;
};

TEST_F(FileFindTest, WalksEveryEntryWithItsDetails) {
  struct Seen {
    bool directory;
    bool dots;
    bool readOnly;
    ULONGLONG length;
    std::wstring path;
    std::wstring title;
  };
  // Keying by name makes the checks independent of the order in which the file system lists
  // entries.
  std::map<std::wstring, Seen> seen;
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile(root_ + L"*.*"));
  EXPECT_TRUE(finder.GetFileName().IsEmpty()) << "nothing is current before FindNextFile";
  BOOL more = TRUE;
  while (more) {
    more = finder.FindNextFile();
    seen[finder.GetFileName().GetString()] = {finder.IsDirectory() != 0, finder.IsDots() != 0,
                                              finder.IsReadOnly() != 0, finder.GetLength(),
                                              finder.GetFilePath().GetString(),
                                              finder.GetFileTitle().GetString()};
  }
  // The last entry stays current after the final FindNextFile.
  EXPECT_FALSE(finder.GetFileName().IsEmpty());
  EXPECT_STREQ(finder.GetRoot(), root_);

  struct Expected {
    const wchar_t* name;
    bool directory;
    bool dots;
    bool readOnly;
    ULONGLONG length;
    const wchar_t* title;
  };
  const Expected expected[] = {
      {L".", true, true, false, 0, L"."},        {L"..", true, true, false, 0, L".."},
      {L"a.txt", false, false, false, 5, L"a"}, {L"b.dat", false, false, true, 0, L"b"},
      {L"sub", true, false, false, 0, L"sub"},
  };
  // Equal counts plus a successful lookup of every expected name prove that nothing extra was
  // listed.
  ASSERT_EQ(seen.size(), std::size(expected));
  for (const Expected& e : expected) {
    auto it = seen.find(e.name);
    ASSERT_NE(it, seen.end()) << testing::PrintToString(std::wstring(e.name));
    EXPECT_EQ(it->second.directory, e.directory) << testing::PrintToString(std::wstring(e.name));
    EXPECT_EQ(it->second.dots, e.dots);
    EXPECT_EQ(it->second.readOnly, e.readOnly);
    // The length reported for a folder is up to the file system, so only files are compared.
    if (!e.directory) {
      EXPECT_EQ(it->second.length, e.length);
    }
    EXPECT_EQ(it->second.path, std::wstring((root_ + e.name).GetString()));
    EXPECT_EQ(it->second.title, std::wstring(e.title));
  }
}

TEST_F(FileFindTest, FailedSearchKeepsTheSystemError) {
  struct Case {
    const char* name;
    CString pattern;
    DWORD error;
  };
  CString tooLong = root_;
  while (tooLong.GetLength() < MAX_PATH) tooLong += L'x';
  // MAX_PATH is 260 and includes the terminating NUL, so 259 characters are the longest path that
  // fits. tooLong has exactly 260.
  CString longest = tooLong.Left(MAX_PATH - 1);
  const Case cases[] = {
      {"missing file", root_ + L"nothing.pdf", ERROR_FILE_NOT_FOUND},
      {"missing folder", root_ + L"nofolder\\x.pdf", ERROR_PATH_NOT_FOUND},
      {"260 characters", tooLong, ERROR_BAD_ARGUMENTS},
  };
  for (const Case& c : cases) {
    CFileFind finder;
    // Clearing the error first ensures that the code read below was set by FindFile and is no
    // leftover.
    SetLastError(0);
    EXPECT_FALSE(finder.FindFile(c.pattern)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_FALSE(finder.FindNextFile()) << c.name;
    EXPECT_EQ(finder.GetAttributes(), 0u) << c.name;
  }
  // 259 characters still reach the file system.
  CFileFind finder;
  SetLastError(0);
  EXPECT_FALSE(finder.FindFile(longest));
  // No such file exists, so the search fails in any case. Only the error code shows that the
  // length was accepted.
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
}

TEST_F(FileFindTest, SearchForOneFileAndRestart) {
  CFileFind finder;
  ASSERT_TRUE(finder.FindFile(root_ + L"sub\\c.txt"));
  EXPECT_FALSE(finder.FindNextFile()) << "the only entry is also the last";
  EXPECT_STREQ(finder.GetFileName(), L"c.txt");
  EXPECT_STREQ(finder.GetFilePath(), root_ + L"sub\\c.txt");
  // A second search on the same object starts afresh.
  ASSERT_TRUE(finder.FindFile(root_ + L"a.*"));
  // There is no Close between the searches, so c.txt must not linger as the current entry.
  EXPECT_TRUE(finder.GetFileName().IsEmpty());
  finder.FindNextFile();
  EXPECT_STREQ(finder.GetFileName(), L"a.txt");
  finder.Close();
  EXPECT_TRUE(finder.GetFilePath().IsEmpty());
}

}  // namespace
