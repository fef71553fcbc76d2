#include "nsPluginInstance.h"

#include <direct.h>
#include <shlwapi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ContainerSettings.h"
#include "DiagLog.h"
#include "HtmlMessages.h"
#include "InstanceFactory.h"
#include "cl_app.h"
#include "cl_filefind.h"

namespace {

// The window procedure that was in place before ours, kept per window as a
// window property: two plug-in windows of different classes each get their
// own procedure back.
const wchar_t kPreviousProcProperty[] = L"VeltoPlugin.PreviousWndProc";

WNDPROC PreviousProc(HWND hwnd) {
  return reinterpret_cast<WNDPROC>(GetPropW(hwnd, kPreviousProcProperty));
}

WNDPROC CurrentProc(HWND hwnd) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
}

// The instances attached to a window. The window procedure serves only an
// instance found here, so a window's user data can never lead it to a
// deleted instance.
std::vector<nsPluginInstance*>& AttachedInstances() {
  static std::vector<nsPluginInstance*> instances;
  return instances;
}

// Keeps the module loaded for the rest of the process: a window whose chain
// still calls our procedure must never call into an unloaded module.
void PinModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&nsPluginInstance::SubclassedWindowProc),
                     &self);
}

// Longest MIME type taken from a stream; real ones are far shorter.
const size_t kMaxMimeTypeLength = 255;

bool StartsWith(const CString& text, const wchar_t* prefix) {
  return wcsncmp(text.GetString(), prefix, wcslen(prefix)) == 0;
}

// True for a regular file on a disk. Device names (AUX, COM1.pdf, CON...),
// pipes and folders are refused before anything opens them for reading:
// reading a device can block for good.
bool IsRegularDiskFile(const CString& path) {
  if (path.IsEmpty()) return false;
  DWORD units = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (units == 0) return false;
  CString full;
  DWORD written = GetFullPathNameW(path, units, full.GetBuffer(units), nullptr);
  full.ReleaseBuffer(written < units ? static_cast<int>(written) : 0);
  if (written == 0 || written >= units) return false;
  // Reserved device names resolve into the device namespace; of the
  // verbatim forms only drive and UNC paths name files.
  if (StartsWith(full, L"\\\\.\\")) return false;
  if (StartsWith(full, L"\\\\?\\") && !StartsWith(full.Mid(4), L"UNC\\") &&
      !(full.GetLength() >= 7 && full[5] == L':' && full[6] == L'\\'))
    return false;
  // Opened for no access at all: no data is read and nobody is locked out.
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only the attributes are asked for: the full file information also
  // queries the volume, which costs the browser's thread far more.
  FILE_BASIC_INFO info = {};
  bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                 GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof(info)) &&
                 !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(file);
  return regular;
}

bool IsHtmlRequestMessage(UINT message) {
  return message == WM_POST_MESSAGE_TO_HTML ||
         message == WM_POST_MESSAGE_TO_HTML_SUBMIT ||
         message == WM_POST_MESSAGE_TO_HTML_OPEN_URL;
}

HWND OutermostAncestor(HWND window) {
  HWND outermost = nullptr;
  for (HWND parent = GetParent(window); parent; parent = GetParent(parent))
    outermost = parent;
  return outermost;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// Attempts at a fresh temporary name before MakeTempFolder gives up.
const int kTempFolderAttempts = 5;

}  // namespace

nsPluginInstanceBase* CreatePluginInstance(PluginCreateRecord* record) {
  if (!record) return nullptr;
  return new (std::nothrow) nsPluginInstance(record->npp);
}

void DestroyPluginInstance(nsPluginInstanceBase* instance) {
  delete static_cast<nsPluginInstance*>(instance);
}

nsPluginInstance::nsPluginInstance(NPP npp)
    : m_npp(npp),
      m_attached(false),
      m_pluginWnd(nullptr),
      m_factory(nullptr),
      m_protectedDoc(0),
      m_comInitialized(false) {
  // COM stays initialised on the browser's thread while any instance lives;
  // a thread already in another apartment mode is left as it is.
  m_comInitialized = SUCCEEDED(CoInitialize(nullptr));
}

nsPluginInstance::~nsPluginInstance() {
  // Normally DetachWindow already removed the container; if not, it goes
  // before COM is released on this thread.
  if (m_factory) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    RemoveFactory();
  }
  if (m_comInitialized) CoUninitialize();
}

bool nsPluginInstance::AttachWindow(NPWindow* window) {
  DiagLog_Write(L"nsPluginInstance init Call...");
  if (!window || !window->window) return false;
  HWND hwnd = static_cast<HWND>(window->window);
  if (!IsWindow(hwnd)) return false;
  // Only a window of the calling thread: its messages must reach us on the
  // browser's thread, and another process's window cannot be subclassed.
  if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return false;

  // Our procedure enters a window's chain once. A window that runs it, or
  // whose chain still holds it (another procedure was put above ours), keeps
  // the procedure saved the first time: saving ours, or one that calls ours,
  // as the previous one would loop forever.
  if (CurrentProc(hwnd) != &SubclassedWindowProc && !PreviousProc(hwnd)) {
    LONG_PTR previous = SetWindowLongPtrW(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassedWindowProc));
    if (!previous) return false;
    SetPropW(hwnd, kPreviousProcProperty, reinterpret_cast<HANDLE>(previous));
  }
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongW(hwnd, GWL_STYLE,
                 GetWindowLongW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);

  m_pluginWnd = hwnd;
  m_attached = true;
  AttachedInstances().push_back(this);
  return true;
}

nsPluginInstance* nsPluginInstance::AttachedInstance(HWND hwnd) {
  auto* instance =
      reinterpret_cast<nsPluginInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!instance) return nullptr;
  const std::vector<nsPluginInstance*>& attached = AttachedInstances();
  if (std::find(attached.begin(), attached.end(), instance) == attached.end())
    return nullptr;
  return instance->m_pluginWnd == hwnd ? instance : nullptr;
}

LRESULT CALLBACK nsPluginInstance::SubclassedWindowProc(HWND hwnd, UINT message,
                                                        WPARAM wParam,
                                                        LPARAM lParam) {
  if (message == WM_SIZE) {
    nsPluginInstance* instance = AttachedInstance(hwnd);
    RECT client;
    if (instance && instance->m_factory && GetClientRect(hwnd, &client)) {
      AFX_MANAGE_STATE(AfxGetStaticModuleState());
      CTempMapScope temporaries;
      instance->m_factory->MoveFrame(client);
    }
  }
  // The server's requests arrive as registered messages whose parameters
  // point into this process; only a send from this thread may carry them.
  if (IsHtmlRequestMessage(message) && InSendMessageEx(nullptr) != ISMEX_NOSEND)
    return 0;
  // With no instance attached every message passes through unchanged.
  WNDPROC previous = PreviousProc(hwnd);
  LRESULT result = previous && previous != &SubclassedWindowProc
                       ? CallWindowProcW(previous, hwnd, message, wParam, lParam)
                       : DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) RemovePropW(hwnd, kPreviousProcProperty);
  return result;
}

void nsPluginInstance::DetachWindow() {
  std::vector<nsPluginInstance*>& attached = AttachedInstances();
  attached.erase(std::remove(attached.begin(), attached.end(), this), attached.end());
  if (m_pluginWnd && IsWindow(m_pluginWnd)) {
    // Another instance still attached to the same window keeps it as it is.
    nsPluginInstance* other = nullptr;
    for (nsPluginInstance* instance : attached)
      if (instance->m_pluginWnd == m_pluginWnd) other = instance;
    // No message may reach this instance once it is gone.
    if (GetWindowLongPtrW(m_pluginWnd, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
      SetWindowLongPtrW(m_pluginWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(other));
    if (!other && PreviousProc(m_pluginWnd)) {
      if (CurrentProc(m_pluginWnd) == &SubclassedWindowProc) {
        SetWindowLongPtrW(m_pluginWnd, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(PreviousProc(m_pluginWnd)));
        RemovePropW(m_pluginWnd, kPreviousProcProperty);
      } else {
        // Another procedure was put above ours and calls it: ours stays in
        // the chain, passing every message on, for the window's whole life.
        PinModule();
      }
    }
  }
  m_attached = false;

  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  RemoveFactory();
  RemoveTempFolder();
}

void nsPluginInstance::RemoveFactory() {
  if (!m_factory) return;
  CInstanceFactory* factory = m_factory;
  m_factory = nullptr;
  factory->DestroyFrame();
  CInstanceFactory::DeleteFactory(factory);
}

void nsPluginInstance::RemoveTempFolder() {
  if (!m_tempFolder.IsEmpty() && PathFileExistsW(m_tempFolder))
    DeleteFolderTree(m_tempFolder);
  m_tempFolder.Empty();
}

NPError nsPluginInstance::OnNewStream(NPMIMEType type, NPStream* stream,
                                      NPBool seekable, uint16_t* stype) {
  if (stype) *stype = NP_ASFILE;
  // The type comes from the server's Content-Type header: one longer than
  // any real type is refused before anything is built from it.
  if (type && strnlen(type, kMaxMimeTypeLength + 1) > kMaxMimeTypeLength)
    return NPERR_GENERIC_ERROR;

  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  RECT client = {};
  if (m_pluginWnd) GetClientRect(m_pluginWnd, &client);

  CString mimeType(type);
  if (_wcsicmp(mimeType, L"application/vnd.ppdf") == 0) m_protectedDoc = 1;

  CInstanceFactory* factory = CInstanceFactory::CreateFactory(m_pluginWnd);
  RemoveFactory();
  m_factory = factory;
  if (!m_factory) return NPERR_INVALID_INSTANCE_ERROR;

  m_factory->m_bAllowOpenURL = 0;
  m_factory->SetMimeType(mimeType);
  m_factory->MoveFrame(client);
  return NPERR_NO_ERROR;
}

int32_t nsPluginInstance::OnWrite(NPStream* stream, int32_t offset, int32_t len,
                                  void* buffer) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (m_factory && stream && !(stream->url && UrlIsA(stream->url, URLIS_FILEURL))) {
    int received = 0, total = 0;
    ProgressCounts(offset, len, stream->end, &received, &total);
    m_factory->ShowProgress(received, total);
  }
  return len;
}

void ProgressCounts(int32_t offset, int32_t len, uint32_t end, int* received, int* total) {
  uint64_t got = static_cast<uint64_t>(static_cast<uint32_t>(offset)) +
                 static_cast<uint64_t>(len > 0 ? len : 0);
  uint64_t all = end;
  while (got > INT_MAX || all > INT_MAX) {
    got >>= 1;
    all >>= 1;
  }
  *received = static_cast<int>(got);
  *total = static_cast<int>(all);
}

void nsPluginInstance::OnStreamAsFile(NPStream* stream, const char* fileName) {
  if (!m_factory) return;

  CQZ_ByteText localBytes(fileName, fileName ? lstrlenA(fileName) : 0);
  CQZ_WideText localWide =
      CQZ_WideText::FromLocal(localBytes.GetString(), localBytes.GetLength());
  CString localPath(localWide.GetString(), localWide.GetLength());

  if (!IsRegularDiskFile(localPath)) {
    // Refused like a missing file: the download is over, nothing opens.
    DiagLog_Write(L"Not a regular disk file");
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    m_factory->HideProgress(TRUE);
    return;
  }

  if (m_protectedDoc == 1) {
    CString name = NewProtectedName(fileName, ".ppdf");
    if (!name.IsEmpty()) {
      // The folder made for an earlier stream belonged to a container that
      // is gone by now.
      RemoveTempFolder();
      CString folder = MakeTempFolder();
      if (!folder.IsEmpty()) {
        CString copyPath = folder + name;
        if (CopyFileW(localPath, copyPath, FALSE)) {
          m_tempFolder = folder;
          localPath = copyPath;
        } else {
          // Hand over the browser's own file rather than a path that does
          // not hold the document.
          DeleteFolderTree(folder);
        }
      }
    }
  }
  DiagLog_Write(localPath);

  CString documentUrl = DecodeUrl(stream ? stream->url : nullptr);
  CString handOver = localPath + L"|||" + documentUrl;

  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  HWND outermost = OutermostAncestor(m_pluginWnd);
  m_factory->HideProgress(TRUE);

  wchar_t className[260] = {};
  if (outermost) GetClassNameW(outermost, className, 260);
  if (Settings_HostWindowClass() == className) return;

  m_factory->SetDocumentURL(documentUrl);
  m_factory->OpenItemFile(handOver);
}

void nsPluginInstance::OnPrint(NPPrint* print) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (m_factory) m_factory->PrintDocument();
}

const char* nsPluginInstance::GetUserAgent() { return NPN_UserAgent(m_npp); }

CString NewProtectedName(const char* fileName, const char* extension) {
  if (!fileName || !*fileName) return CString();
  char drive[3], dir[256], base[256], ext[256];
  if (_splitpath_s(fileName, drive, sizeof(drive), dir, sizeof(dir), base,
                   sizeof(base), ext, sizeof(ext)) != 0)
    return CString();
  if (std::strcmp(ext, extension) == 0)
    return CString();
  // Composed without a length limit: a long base name then makes a copy
  // path the file system refuses, and the browser's file is used instead.
  CQZ_ByteText composed(base, -1);
  composed += extension;
  CQZ_WideText wide =
      CQZ_WideText::FromLocal(composed.GetString(), composed.GetLength());
  return CString(wide.GetString(), wide.GetLength());
}

CString MakeTempFolder() {
  wchar_t tempDir[MAX_PATH + 1] = {};
  if (!GetTempPathW(MAX_PATH, tempDir)) return CString();
  for (int attempt = 0; attempt < kTempFolderAttempts; ++attempt) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(tempDir, L"Q7V", 0, name)) return CString();
    DeleteFileW(name);
    if (_wmkdir(name) == 0) return CString(name) + L"\\";
  }
  return CString();
}

void DeleteFolderTree(CString folder) {
  CFileFind finder;
  BOOL working = finder.FindFile(folder + L"*.*");
  while (working) {
    working = finder.FindNextFile();
    if (finder.IsDots()) continue;
    CString path = finder.GetFilePath();
    if (finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A link: removed itself, what it points to is left alone.
      if (finder.IsDirectory())
        RemoveDirectoryW(path);
      else
        DeleteFileW(path);
      continue;
    }
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    if (finder.IsDirectory())
      DeleteFolderTree(path + L"\\");
    else
      DeleteFileW(path);
  }
  finder.Close();
  RemoveDirectoryW(folder);
}

int PercentDecode(const char* url, CQZ_ByteText& out) {
  if (!url) return 0;
  for (const char* p = url; *p;) {
    if (p[0] == '%' && IsHexDigit(p[1])) {
      int value = HexValue(p[1]);
      if (IsHexDigit(p[2])) value = value * 16 + HexValue(p[2]);
      out += static_cast<char>(value & 0xFF);
      // The escape takes the character after its digit too, unless the
      // text ends there.
      p += p[2] ? 3 : 2;
      continue;
    }
    out += *p++;
  }
  out += '\0';
  return 1;
}

CString DecodeUrl(const char* url) {
  CQZ_ByteText bytes;
  PercentDecode(url, bytes);
  const char* text = bytes.GetString();
  int length = lstrlenA(text);
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length,
                                  nullptr, 0);
  if (units <= 0) return CString();
  CQZ_WideText wide;
  wchar_t* buffer = wide.GetBuffer(units);
  if (!buffer) return CString();
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, buffer, units);
  wide.ReleaseBuffer(units);
  CQZ_ByteText local = CQZ_ByteText::FromWide(wide);
  CQZ_WideText result =
      CQZ_WideText::FromLocal(local.GetString(), local.GetLength());
  return CString(result.GetString(), result.GetLength());
}
