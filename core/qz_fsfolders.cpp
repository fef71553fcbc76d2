// Folder enumeration, folder creation, tree deletion and the existence test
// (qz_fsutils.h). The byte and wide forms share one implementation over the
// character type.
#include <io.h>
#include <windows.h>

#include "qz_fsutils.h"

// Lists folder entries and deletes folder trees through templates written once over a form type,
// ByteForm or WideForm, which supplies the character type, text type, record type and system
// calls. OpenFind starts a search and leaves its first entry in the record. NextFind hands out
// that entry and fetches the following one, so the record stays one step ahead of the caller.
// DeleteTree drives the same two functions with a heap-linked stack of Level objects. The record
// owns its search handle, which this destructor closes, so QZ_CloseFind only has to delete the
// record.
CFindFileData::~CFindFileData() {
  if (searchHandle != INVALID_HANDLE_VALUE) FindClose(searchHandle);
}

namespace {

// The system calls and texts of one path width.
struct ByteForm {
  using Char = char;
  using Text = CQZ_ByteText;
  using Record = CFindFileDataA;
  static HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA* found) {
    return FindFirstFileA(pattern, found);
  }
  static BOOL FindNext(HANDLE h, WIN32_FIND_DATAA* found) { return FindNextFileA(h, found); }
  static BOOL RemoveFolder(const char* path) { return RemoveDirectoryA(path); }
  static BOOL RemoveFile(const char* path) { return DeleteFileA(path); }
  static HANDLE OpenLink(const char* path) {
    // DELETE access is needed for the later disposition call. FILE_FLAG_OPEN_REPARSE_POINT opens
    // the link instead of following it, and FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile
    // open a folder at all.
    return CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
  }
  static DWORD Attributes(const char* path) { return GetFileAttributesA(path); }
  // On Windows "*.*" matches names without a dot as well, so the search covers every entry.
  static constexpr const char* kPattern = "/*.*";
};

// Has to offer the same member names as ByteForm, since the templates below reach the system only
// through them.
struct WideForm {
  using Char = wchar_t;
  using Text = CQZ_WideText;
  using Record = CFindFileDataW;
  static HANDLE FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* found) {
    return FindFirstFileW(pattern, found);
  }
  static BOOL FindNext(HANDLE h, WIN32_FIND_DATAW* found) { return FindNextFileW(h, found); }
  static BOOL RemoveFolder(const wchar_t* path) { return RemoveDirectoryW(path); }
  static BOOL RemoveFile(const wchar_t* path) { return DeleteFileW(path); }
  static HANDLE OpenLink(const wchar_t* path) {
    return CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
  }
  static DWORD Attributes(const wchar_t* path) { return GetFileAttributesW(path); }
  static constexpr const wchar_t* kPattern = L"/*.*";
};

template <class Form>
typename Form::Record* OpenFind(const typename Form::Char* path) {
  if (!path) return nullptr;
  typename Form::Text pattern(path);
  pattern += Form::kPattern;
  auto* record = new typename Form::Record;
  if (!record) return nullptr;
  record->searchHandle = Form::FindFirst(pattern.GetString(), &record->found);
  // The handle is still INVALID_HANDLE_VALUE here, so the record's destructor skips FindClose.
  if (record->searchHandle == INVALID_HANDLE_VALUE) {
    delete record;
    return nullptr;
  }
  return record;
}

template <class Form>
bool NextFind(typename Form::Record* record, typename Form::Text& name, bool& isFolder) {
  if (!record || record->finished) return false;
  // Name and folder flag are copied out first because FindNext overwrites the same buffer.
  name = record->found.cFileName;
  isFolder = (record->found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Any failure of FindNext ends the enumeration, not just running out of entries. The entry
  // copied above is still handed out.
  if (!Form::FindNext(record->searchHandle, &record->found)) record->finished = true;
  return true;
}

template <class Char>
bool IsDotEntry(const Char* name) {
  // The tests run left to right and stop at the terminator, so a short name is not read past its
  // end. "..a" is an ordinary name.
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes a link (reparse point) as a link. The removal goes through a
// handle opened on the reparse point itself, and only when that handle says
// so: a platform that resolves the handle to the link's target (Wine does)
// would otherwise remove the target. Such a link is left in place.
template <class Form>
void RemoveLink(const typename Form::Char* path) {
  HANDLE h = Form::OpenLink(path);
  if (h == INVALID_HANDLE_VALUE) return;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && tag.ReparseTag != 0) {
    // This only marks the link for deletion; it disappears once the handle is closed.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(h);
}

// One folder being emptied: its path and its open search.
template <class Form>
struct Level : CQZ_Object {
  typename Form::Text path;
  typename Form::Record* search = nullptr;
  // The level of the enclosing folder, null for the top one. Its search stays open and resumes
  // when this level is popped.
  Level* parent = nullptr;
};

// Needs a non-null top. The parent is read before the level is deleted, and the search is closed
// so that its handle no longer holds the folder.
template <class Form>
void PopLevel(Level<Form>*& top) {
  Level<Form>* done = top;
  top = done->parent;
  QZ_CloseFind(done->search);
  delete done;
}

template <class Form>
bool DeleteTree(const typename Form::Char* path) {
  if (!path) return false;
  const DWORD rootAttributes = Form::Attributes(path);
  if (rootAttributes != INVALID_FILE_ATTRIBUTES && (rootAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    RemoveLink<Form>(path);  // the top folder is a link: never entered
    return Form::Attributes(path) == INVALID_FILE_ATTRIBUTES;
  }
  // An empty folder goes at once; failure here usually means there are entries to remove first.
  if (Form::RemoveFolder(path)) return true;
  Level<Form>* top = new Level<Form>;
  if (!top) return false;
  top->path = path;
  top->search = OpenFind<Form>(path);
  if (!top->search) {
    delete top;
    return false;
  }
  while (top) {
    typename Form::Record* search = top->search;
    // Read before NextFind, which replaces the record's data with the following entry; afterwards
    // these attributes would belong to the wrong name.
    const DWORD attributes = search->found.dwFileAttributes;
    typename Form::Text name;
    bool isFolder = false;
    if (!NextFind<Form>(search, name, isFolder)) {
      // This folder is done: a nested one is removed now, the top one at the end.
      const bool nested = top->parent != nullptr;
      // The path is copied because PopLevel deletes the level that holds it.
      typename Form::Text done = top->path;
      PopLevel(top);
      if (nested) Form::RemoveFolder(done.GetString());
      continue;
    }
    // Without this skip, ".." would lead the deletion into the parent folder.
    if (IsDotEntry(name.GetString())) continue;
    typename Form::Text child = top->path;
    child += typename Form::Char('/');
    child += name;
    // Tested before isFolder, since a link to a folder also carries the directory attribute and
    // would otherwise be entered.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      RemoveLink<Form>(child.GetString());
    } else if (!isFolder) {
      Form::RemoveFile(child.GetString());
    } else if (!Form::RemoveFolder(child.GetString())) {
      // Reached only when the direct removal failed, normally because the folder is not empty. If
      // it cannot be listed either it is skipped, and the final removal of the top folder then
      // fails.
      typename Form::Record* inner = OpenFind<Form>(child.GetString());
      if (!inner) continue;
      Level<Form>* level = new Level<Form>;
      if (!level) {
        // No level owns the new search yet, so it has to be closed here.
        QZ_CloseFind(inner);
        continue;
      }
      level->path = child;
      level->search = inner;
      level->parent = top;
      top = level;
    }
  }
  // One entry left anywhere in the tree keeps its folders non-empty, so this single result reports
  // on the whole deletion.
  return Form::RemoveFolder(path) != FALSE;
}

}  // namespace

CFindFileDataA* QZ_OpenFindA(const char* path) { return OpenFind<ByteForm>(path); }
CFindFileDataW* QZ_OpenFindW(const wchar_t* path) { return OpenFind<WideForm>(path); }

bool QZ_NextFindA(CFindFileDataA* record, CQZ_ByteText& name, bool& isFolder) {
  return NextFind<ByteForm>(record, name, isFolder);
}
bool QZ_NextFindW(CFindFileDataW* record, CQZ_WideText& name, bool& isFolder) {
  return NextFind<WideForm>(record, name, isFolder);
}

void QZ_CloseFind(CFindFileData* record) { delete record; }

// False also when the folder already exists, because CreateDirectory fails then.
bool QZ_CreateFolderA(const char* path) { return path && CreateDirectoryA(path, nullptr); }
bool QZ_CreateFolderW(const wchar_t* path) { return path && CreateDirectoryW(path, nullptr); }

bool QZ_DeleteFolderTreeA(const char* path) { return DeleteTree<ByteForm>(path); }
bool QZ_DeleteFolderTreeW(const wchar_t* path) { return DeleteTree<WideForm>(path); }

bool QZ_PathExistsW(const wchar_t* path) { return path && _waccess(path, 0) == 0; }

char QZ_PathSeparator() { return '\\'; }
