// The commands the container sends the document server and the server's
// requests to the page, as members of the factory.

#include "CntrItem.h"
#include "DiagLog.h"
#include "HtmlMessages.h"
#include "InstanceFactory.h"
#include "MainFrame.h"

namespace {

// Container-to-server command identifiers (no command group).
enum : DWORD {
  kCmdPrint = 6,
  kCmd4 = 4,
  kCmdDocumentUrl = 49,
  kCmdParams = 50,
  kCmdFrameWindow = 51,
  kCmdVisibility = 52,
  kCmd70 = 70,
};

void SetBstr(VARIANT& v, const CString& text) {
  BSTR value = ::SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
  if (value == nullptr) AfxThrowMemoryException();
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = value;
}

void SetI4(VARIANT& v, LONG value) {
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
}

// Clears a VARIANT however the call it was made for ended.
struct VariantGuard {
  VARIANT value;
  VariantGuard() { ::VariantInit(&value); }
  ~VariantGuard() { ::VariantClear(&value); }
};

struct TargetGuard {
  IOleCommandTarget* target = nullptr;
  ~TargetGuard() {
    if (target != nullptr) target->Release();
  }
};

// What a request reads of the server's array: `count` BSTRs from its lower
// bound, a null BSTR counting as empty. Missing input (a null VARIANT, an
// empty one, or a null array) is not an error: there is nothing to send.
enum class ArrayCheck { kMissing, kValid, kInvalid };

ArrayCheck CheckBstrArray(const VARIANT* value, LONG count) {
  if (value == nullptr || V_VT(value) == VT_EMPTY || V_VT(value) == VT_NULL)
    return ArrayCheck::kMissing;
  if (V_VT(value) != (VT_ARRAY | VT_BSTR)) return ArrayCheck::kInvalid;
  SAFEARRAY* array = V_ARRAY(value);
  if (array == nullptr) return ArrayCheck::kMissing;
  // The array's own element functions copy and free texts only when it is
  // flagged as holding them: an unflagged one would get raw bytes as texts.
  VARTYPE type = VT_EMPTY;
  if (::SafeArrayGetDim(array) != 1 || FAILED(::SafeArrayGetVartype(array, &type)) ||
      type != VT_BSTR || !(array->fFeatures & FADF_BSTR) ||
      ::SafeArrayGetElemsize(array) != sizeof(BSTR))
    return ArrayCheck::kInvalid;
  return static_cast<LONG>(array->rgsabound[0].cElements) >= count ? ArrayCheck::kValid
                                                                  : ArrayCheck::kInvalid;
}

// The first `count` elements of a checked array as texts.
bool ReadBstrs(SAFEARRAY* array, CString* out, LONG count) {
  BSTR* data = nullptr;
  if (FAILED(::SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) return false;
  for (LONG i = 0; i < count; ++i)
    out[i] = data[i] ? CString(data[i], static_cast<int>(::SysStringLen(data[i]))) : CString();
  return SUCCEEDED(::SafeArrayUnaccessData(array));
}

// Writes text into slot `index` (counted from the lower bound) when the
// array has it; the array frees what the slot held and keeps its own copy.
// S_OK also when the array has no such slot; the failure when the slot
// exists but could not be written.
HRESULT PutBstr(SAFEARRAY* array, LONG index, const wchar_t* text) {
  if (index >= static_cast<LONG>(array->rgsabound[0].cElements)) return S_OK;
  LONG slot = array->rgsabound[0].lLbound + index;
  BSTR value = ::SysAllocString(text);
  if (value == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = ::SafeArrayPutElement(array, &slot, value);
  ::SysFreeString(value);
  return hr;
}

}  // namespace

// The sending procedure: the command goes to the document's last client
// item when its object offers IOleCommandTarget and reports the command
// (enabled, where that is needed). An exception while sending loses the
// command and keeps the document.
BOOL CInstanceFactory::SendCommand(DWORD nCmdID, const VARIANT* pvaIn, const VARIANT* pvaOut,
                                   bool needsEnabled) {
  auto* doc = DYNAMIC_DOWNCAST(COleDocument, m_pOnlyDoc);
  if (doc == nullptr) return FALSE;
  ++m_nOutgoingCalls;
  BOOL result = FALSE;
  try {
    result = SendCommandCore(doc, nCmdID, pvaIn, pvaOut, needsEnabled);
  } catch (...) {
    EndOutgoingCall();  // what was deferred still happens; the caller's guard takes the exception
    throw;
  }
  EndOutgoingCall();  // may delete this factory: nothing of it is used below
  return result;
}

BOOL CInstanceFactory::SendCommandCore(COleDocument* doc, DWORD nCmdID, const VARIANT* pvaIn,
                                       const VARIANT* pvaOut, bool needsEnabled) {
  TRY
    COleClientItem* last = nullptr;
    POSITION pos = doc->GetStartPosition();
    while (COleClientItem* item = doc->GetNextClientItem(pos)) last = item;
    TargetGuard command;
    if (last == nullptr || last->m_lpObject == nullptr ||
        FAILED(last->m_lpObject->QueryInterface(IID_IOleCommandTarget,
                                                 reinterpret_cast<void**>(&command.target))) ||
        command.target == nullptr)
      return FALSE;
    OLECMD status = {nCmdID, 0};
    if (SUCCEEDED(command.target->QueryStatus(nullptr, 1, &status, nullptr)) &&
        (!needsEnabled || (status.cmdf & OLECMDF_ENABLED))) {
      VariantGuard in, out;
      if (pvaIn != nullptr && FAILED(::VariantCopy(&in.value, const_cast<VARIANT*>(pvaIn))))
        AfxThrowMemoryException();
      if (pvaOut != nullptr && FAILED(::VariantCopy(&out.value, const_cast<VARIANT*>(pvaOut))))
        AfxThrowMemoryException();
      command.target->Exec(nullptr, nCmdID, OLECMDEXECOPT_DODEFAULT, &in.value, &out.value);
    }
    return TRUE;
  CATCH(CException, e)
    return FALSE;
  END_CATCH
}

BOOL CInstanceFactory::PrintDocument() { return SendCommand(kCmdPrint, nullptr, nullptr, true); }

BOOL CInstanceFactory::SendCommand4() { return SendCommand(kCmd4, nullptr, nullptr, true); }

BOOL CInstanceFactory::SendDocumentURL(CString strURL) {
  if (strURL.IsEmpty()) return FALSE;
  VariantGuard in;
  TRY
    SetBstr(in.value, strURL);
  CATCH(CException, e)
    return FALSE;
  END_CATCH
  return SendCommand(kCmdDocumentUrl, &in.value, nullptr, false);
}

BOOL CInstanceFactory::SendParams(CString strParams, CString strMimeType) {
  VariantGuard in, out;
  TRY
    SetBstr(in.value, strParams);
    SetBstr(out.value, strMimeType);
  CATCH(CException, e)
    return FALSE;
  END_CATCH
  return SendCommand(kCmdParams, &in.value, &out.value, false);
}

BOOL CInstanceFactory::SendFrameWindow(CMainFrame* pFrame) {
  VARIANT in;
  // The handle's 32-bit value: window handles fit in 32 bits.
  SetI4(in, pFrame ? static_cast<LONG>(reinterpret_cast<LONG_PTR>(pFrame->m_hWnd)) : 0);
  return SendCommand(kCmdFrameWindow, &in, nullptr, false);
}

BOOL CInstanceFactory::SendVisibility(int visible) {
  VARIANT in;
  SetI4(in, visible);
  return SendCommand(kCmdVisibility, &in, nullptr, false);
}

BOOL CInstanceFactory::SendCommand70(const VARIANT& value) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  SendCommand(kCmd70, &value, nullptr, false);
  return FALSE;
}

HRESULT CInstanceFactory::PostMessageToHtml(VARIANT* pvaIn) {
  if (m_pParentWnd == nullptr) return E_FAIL;
  // The server's own VARIANT, by address: valid while the message is sent.
  ::SendMessageW(m_pParentWnd->m_hWnd, WM_POST_MESSAGE_TO_HTML, reinterpret_cast<WPARAM>(pvaIn), 0);
  return S_OK;
}

HRESULT CInstanceFactory::PostMessageToHtmlSubmit(VARIANT* pvaIn, VARIANT** ppvaOut) {
  DiagLog_Write(L"PostMessageToHtmlSubmit - start");
  if (m_pParentWnd == nullptr) return E_FAIL;
  ArrayCheck input = CheckBstrArray(pvaIn, 3);
  if (input == ArrayCheck::kInvalid) return E_INVALIDARG;
  if (input == ArrayCheck::kMissing) return S_OK;
  VARIANT* out = ppvaOut ? *ppvaOut : nullptr;
  ArrayCheck output = CheckBstrArray(out, 0);
  if (output == ArrayCheck::kInvalid) return E_INVALIDARG;

  CString texts[3];  // URL, a text that is not used, form data
  if (!ReadBstrs(V_ARRAY(pvaIn), texts, 3)) return E_INVALIDARG;
  ::SendMessageW(m_pParentWnd->m_hWnd, WM_POST_MESSAGE_TO_HTML_SUBMIT,
                 reinterpret_cast<WPARAM>(texts[0].GetString()),
                 reinterpret_cast<LPARAM>(texts[2].GetString()));
  if (output == ArrayCheck::kValid) {
    wchar_t two[16];
    _snwprintf(two, 16, L"%d", 2);
    // A request whose output cannot be written fails.
    HRESULT hr = PutBstr(V_ARRAY(out), 0, L"");
    if (SUCCEEDED(hr)) hr = PutBstr(V_ARRAY(out), 1, two);
    if (FAILED(hr)) return hr;
    DiagLog_Write(L"PostMessageToHtmlSubmit - end");
  }
  return S_OK;
}

HRESULT CInstanceFactory::PostMessageToHtmlOpenUrl(VARIANT* pvaIn) {
  if (m_bAllowOpenURL == 0 || m_pParentWnd == nullptr) return E_FAIL;
  ArrayCheck input = CheckBstrArray(pvaIn, 2);
  if (input == ArrayCheck::kInvalid) return E_INVALIDARG;
  if (input == ArrayCheck::kMissing) return S_OK;
  CString texts[2];  // URL, target
  if (!ReadBstrs(V_ARRAY(pvaIn), texts, 2)) return E_INVALIDARG;
  ::SetLastError(0);
  ::SendMessageW(m_pParentWnd->m_hWnd, WM_POST_MESSAGE_TO_HTML_OPEN_URL,
                 reinterpret_cast<WPARAM>(texts[0].GetString()),
                 reinterpret_cast<LPARAM>(texts[1].GetString()));
  return ::GetLastError() != 0 ? E_FAIL : S_OK;
}
