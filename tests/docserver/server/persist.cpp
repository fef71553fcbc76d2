// IPersistFile of the stand-in document object: reads the file's size and first line.
#include "document_object.h"

#include "docserver_protocol.h"
#include "docserver_text.h"
#include "server_module.h"

namespace standin {

namespace {

// The bytes up to the first line break, each byte one character (a PDF header is ASCII).
std::wstring FirstLine(const char* bytes, DWORD count) {
  std::wstring line;
  // The count is tested before the byte is read because the buffer carries no terminating null. A
  // file that starts with "%PDF-1.4" and a line feed gives those 8 characters, and a longer first
  // line is cut at 80. The cast through unsigned char keeps byte 0xE2 as 0x00E2 instead of
  // sign-extending it.
  for (DWORD i = 0; i < count && bytes[i] != '\r' && bytes[i] != '\n' && line.size() < 80; ++i)
    line += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
  return line;
}

}  // namespace

STDMETHODIMP DocumentObject::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = docserver::kStandinClsid;
  Log("IPersist::GetClassID result=0x00000000");
  return S_OK;
}

STDMETHODIMP DocumentObject::IsDirty() {
  Log("IPersistFile::IsDirty result=0x00000001");
  // S_FALSE means "no unsaved changes". It is a success code, so a caller has to compare the value
  // and cannot use SUCCEEDED.
  return S_FALSE;
}

STDMETHODIMP DocumentObject::Load(LPCOLESTR name, DWORD mode) {
  std::string call = "IPersistFile::Load path=" + Quote(name) + " mode=" + docserver::HexText(mode);
  // The hold comes before the configured result, so a test can keep the caller waiting and then
  // still let the call fail.
  HoldDispatching(docserver::kValueHoldLoad, "IPersistFile::Load");
  HRESULT configured = static_cast<HRESULT>(ConfigDword(docserver::kValueLoadResult, S_OK));
  if (FAILED(configured)) {
    Log(call + " result=" + Hr(configured) + " reason=configured");
    return configured;
  }
  if (!name) {
    Log(call + " result=" + Hr(E_POINTER));
    return E_POINTER;
  }
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    Log(call + " result=" + Hr(hr) + " reason=open");
    return hr;
  }
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  char head[256];
  DWORD read = 0;
  BOOL ok = ReadFile(file, head, sizeof(head), &read, nullptr);
  CloseHandle(file);
  if (!ok) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    Log(call + " result=" + Hr(hr) + " reason=read");
    return hr;
  }
  // info_ changes only after the read succeeded, so a failed Load leaves the earlier document's
  // data in place. An empty file also counts as loaded: the read succeeds with 0 bytes and the
  // header is empty.
  info_.path = name;
  info_.size = static_cast<ULONGLONG>(size.QuadPart);
  info_.header = FirstLine(head, read);
  info_.loaded = true;
  Repaint();
  Log(call + " result=0x00000000 size=" + std::to_string(info_.size) +
      " header=" + docserver::QuoteText(info_.header));
  return S_OK;
}

STDMETHODIMP DocumentObject::Save(LPCOLESTR name, BOOL remember) {
  Log("IPersistFile::Save path=" + Quote(name) + " remember=" + std::to_string(remember) +
      " result=" + Hr(E_NOTIMPL));
  return E_NOTIMPL;
}

STDMETHODIMP DocumentObject::SaveCompleted(LPCOLESTR name) {
  Log("IPersistFile::SaveCompleted path=" + Quote(name) + " result=0x00000000");
  return S_OK;
}

STDMETHODIMP DocumentObject::GetCurFile(LPOLESTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!info_.loaded) {
    Log("IPersistFile::GetCurFile result=0x00000001");
    return S_FALSE;
  }
  // The size is in bytes and includes the terminating null: a path of 8 characters takes 18 bytes.
  // The caller owns the block and frees it with CoTaskMemFree.
  size_t bytes = (info_.path.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  CopyMemory(*name, info_.path.c_str(), bytes);
  Log("IPersistFile::GetCurFile result=0x00000000 path=" + docserver::QuoteText(info_.path));
  return S_OK;
}

}  // namespace standin
