// IOleCommandTarget of the stand-in document object (the container's commands)
// and the requests the object sends back through the container's frame.
#include "document_object.h"

#include "docserver_protocol.h"
#include "docserver_text.h"
#include "server_module.h"

#include <oleauto.h>

namespace standin {

namespace {

// Decides only what Exec accepts; QueryStatus answers for any id from the configured values.
bool IsKnownCommand(DWORD id) {
  switch (id) {
    case 4: case 6: case 49: case 50: case 51: case 52: case 70:
      return true;
    default:
      return false;
  }
}

// Uses the BSTR's own length, so embedded NULs are kept. A null pointer, another type or a null
// BSTR gives an empty string, which makes Exec overwrite the stored field with nothing.
std::wstring BstrText(const VARIANT* v) {
  return v && V_VT(v) == VT_BSTR && V_BSTR(v) ? std::wstring(V_BSTR(v), SysStringLen(V_BSTR(v)))
                                              : std::wstring();
}

}  // namespace

// Answers each command from its configured flags and result, and writes one log line for the whole
// call. The array pointer is checked before the group, so a call wrong in both ways returns
// E_POINTER.
STDMETHODIMP DocumentObject::QueryStatus(const GUID* group, ULONG count, OLECMD commands[],
                                         OLECMDTEXT* text) {
  std::string call = "IOleCommandTarget::QueryStatus group=" + GuidOrNull(group) +
                     " count=" + std::to_string(count) + " text=" + Ptr(text);
  if (!commands && count) {
    Log(call + " result=" + Hr(E_POINTER));
    return E_POINTER;
  }
  if (group) {
    Log(call + " result=" + Hr(OLECMDERR_E_UNKNOWNGROUP));
    return OLECMDERR_E_UNKNOWNGROUP;
  }
  HRESULT result = S_OK;
  std::string answers;
  for (ULONG i = 0; i < count; ++i) {
    std::wstring id = std::to_wstring(commands[i].cmdID);
    DWORD flags = ConfigDword((std::wstring(docserver::kValueQueryStatusPrefix) + id).c_str(),
                              OLECMDF_SUPPORTED | OLECMDF_ENABLED);
    HRESULT hr = static_cast<HRESULT>(
        ConfigDword((std::wstring(docserver::kValueQueryStatusResultPrefix) + id).c_str(), S_OK));
    commands[i].cmdf = flags;
    // The first failing result becomes the return value, but the loop goes on so that every
    // command still gets its flags. Success codes other than S_OK are not passed on.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    // Numbers the fields from the second command on, so FindField can reach each one: commands 4
    // and 6 give id=4 flags=..., then id1=6 flags1=....
    std::string suffix = i ? std::to_string(i) : std::string();
    answers += " id" + suffix + "=" + std::to_string(commands[i].cmdID) + " flags" + suffix + "=" +
               docserver::HexText(flags);
  }
  // Tells the caller that no status text was written.
  if (text) text->cwActual = 0;
  Log(call + answers + " result=" + Hr(result));
  return result;
}

STDMETHODIMP DocumentObject::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in,
                                  VARIANT* out) {
  // The hold comes before the id is checked or info_ is changed, so while it lasts the object
  // still shows its earlier state. Calls with a group are never held.
  if (!group)
    HoldDispatching((std::wstring(docserver::kValueHoldExecPrefix) + std::to_wstring(id)).c_str(),
                     "IOleCommandTarget::Exec");
  HRESULT hr = group ? OLECMDERR_E_UNKNOWNGROUP
               : IsKnownCommand(id) ? S_OK : OLECMDERR_E_NOTSUPPORTED;
  // Both arguments are put into text before the switch, which may append to the line for command
  // 51.
  std::string call = "IOleCommandTarget::Exec group=" + GuidOrNull(group) +
                     " id=" + std::to_string(id) + " opt=" + std::to_string(option) +
                     " in=" + docserver::VariantToText(in) + " out=" + docserver::VariantToText(out);
  if (hr == S_OK) {
    switch (id) {
      case 49:
        info_.url = BstrText(in);
        break;
      case 50:
        info_.params = BstrText(in);
        // For this command out carries a second input; it is read and never written.
        info_.mimeType = BstrText(out);
        break;
      case 51:
        if (in && V_VT(in) == VT_I4) {
          // Window handles have 32 significant bits, so a VT_I4 can carry one; going through
          // LONG_PTR sign-extends it to pointer size in a 64-bit process.
          info_.frameWindow = V_I4(in);
          HWND frame = reinterpret_cast<HWND>(static_cast<LONG_PTR>(V_I4(in)));
          call += std::string(" frame_window=") + docserver::HexText(V_I4(in)) +
                  " is_window=" + (IsWindow(frame) ? "1" : "0");
        }
        break;
      case 52:
        // An argument of another type leaves the stored value as it was, and the command still
        // succeeds.
        if (in && V_VT(in) == VT_I4) info_.visible = V_I4(in);
        break;
    }
    // Runs for every accepted command, also for 4, 6 and 70, which change nothing in info_.
    Repaint();
  }
  Log(call + " result=" + Hr(hr));
  return hr;
}

// Parses the request, asks the container's frame for its command target and calls Exec on it. Each
// way out writes a log line, so a test can see how far the request came.
void DocumentObject::RunCallback(const std::string& request) {
  std::string idText, groupText, inText, outText;
  // All four fields are required; an absent argument is requested as in=null or out=null, not by
  // leaving the field out.
  if (!docserver::FindField(request, "id", &idText) ||
      !docserver::FindField(request, "group", &groupText) ||
      !docserver::FindField(request, "in", &inText) ||
      !docserver::FindField(request, "out", &outText)) {
    Log("Server::Callback result=" + Hr(E_INVALIDARG) + " reason=request request=" +
        docserver::QuoteText(docserver::WideFromUtf8(request)));
    return;
  }
  DWORD id = static_cast<DWORD>(std::strtoul(idText.c_str(), nullptr, 10));
  GUID groupId = {};
  bool hasGroup = groupText != "null";
  VARIANT in, out;
  VariantInit(&in);
  VariantInit(&out);
  bool inNull = false, outNull = false;
  // The group is parsed only if it is not "null"; otherwise groupId stays unused and Exec receives
  // a null group.
  if ((hasGroup && FAILED(CLSIDFromString(docserver::WideFromUtf8(groupText).c_str(), &groupId))) ||
      !docserver::VariantFromText(inText, &in, &inNull) ||
      !docserver::VariantFromText(outText, &out, &outNull)) {
    Log("Server::Callback result=" + Hr(E_INVALIDARG) + " reason=request request=" +
        docserver::QuoteText(docserver::WideFromUtf8(request)));
    return;
  }
  if (!frame_) {
    Log("Server::Callback id=" + idText + " result=" + Hr(E_UNEXPECTED) + " reason=noframe");
  } else {
    IOleCommandTarget* target = nullptr;
    HRESULT hr = frame_->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&target));
    // Logged before the result is tested, so a frame without a command target also leaves a trace.
    Log(">IUnknown::QueryInterface object=frame iid=IOleCommandTarget result=" + Hr(hr));
    if (SUCCEEDED(hr) && target) {
      // The flags turn "null" into a real null pointer, while VT_EMPTY passes the address of an
      // empty VARIANT.
      hr = target->Exec(hasGroup ? &groupId : nullptr, id, OLECMDEXECOPT_DODEFAULT,
                        inNull ? nullptr : &in, outNull ? nullptr : &out);
      // in and out repeat the request's text, the state before the call; out_after is converted
      // now and shows what the container left there.
      Log(">IOleCommandTarget::Exec id=" + idText + " group=" + groupText + " opt=0 in=" + inText +
          " out=" + outText + " result=" + Hr(hr) +
          " out_after=" + docserver::VariantToText(outNull ? nullptr : &out));
      target->Release();
    }
  }
  // Also frees whatever the container stored in out.
  VariantClear(&in);
  VariantClear(&out);
}

}  // namespace standin
