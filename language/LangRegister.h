// Registry helpers of the language module and the stored open-link
// preference for protected documents.
//
// CReader_LangRegister reads in the 64-bit view of the registry first and
// falls back to the 32-bit view when the key cannot be opened there; it
// writes in the process's own view. String values are read into a buffer of
// 260 bytes: a longer value counts as unreadable.
//
// The RMS_ helpers read and write in the process's own view; the open-link
// preference lives under HKEY_CURRENT_USER kRmsOpenSettingKey.
#pragma once

#include <windows.h>
#include <cstdint>

#include "cl_string.h"
#include "qz_texts.h"

class CReader_LangRegister {
 public:
  virtual ~CReader_LangRegister();

  // The value could be read (an existing value over 260 bytes cannot).
  static bool RegValueExists(HKEY root, CQZ_WideText key, CQZ_WideText valueName);
  // Four bytes of the value whatever its type; 0 when unreadable.
  static uint32_t RegReadDword(HKEY root, const wchar_t* key, const wchar_t* valueName);
  // The value's text up to its first zero unit; empty when unreadable.
  static CQZ_WideText RegReadString(HKEY root, CQZ_WideText key, CQZ_WideText valueName);
  // Creates or opens the key and sets a REG_SZ value. True when the key could
  // be created or opened, whether or not the value could be set.
  static bool RegWriteString(HKEY root, const wchar_t* key, const wchar_t* valueName,
                             CQZ_WideText text);
};

extern const wchar_t kRmsOpenSettingKey[];
extern const wchar_t kRmsOpenTypeValue[];    // "IEOpenType"
extern const wchar_t kRmsNoShowAgainValue[]; // "NoShowAgain"
extern const wchar_t kRmsOpenInBrowser[];    // "OpenInBrowser"
extern const wchar_t kRmsOpenInLocal[];      // "OpenInLocal"

// 0 when the key or value cannot be read.
uint32_t RMS_ReadRegDword(HKEY root, CString key, CString valueName);
// The value, or defaultText when the key or value cannot be read.
CString RMS_ReadRegString(HKEY root, CString key, CString valueName, CString defaultText);
// True only when the key could be created or opened and the value was set.
bool RMS_WriteRegDword(HKEY root, CString key, CString valueName, uint32_t value);
bool RMS_WriteRegString(HKEY root, CString key, CString valueName, CString text);

// "IEOpenType" (absent: "OpenInLocal") is "OpenInBrowser", ASCII case ignored.
bool IsOpenInBrowserChosen();
// "NoShowAgain" reads as 0 (absent counts as 0).
bool ShouldAskOpenType();
