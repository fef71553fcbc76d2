// Product information of the installed editor or reader (values under the
// product key's "Velto Information", with a default per question and a
// per-process cache) and the URL log: when the user's switch is on, every
// reported URL becomes one JSON record in a daily file under the temporary
// folder.
#pragma once

#include <windows.h>

#include <map>

#include "qz_texts.h"

// Lower-cased information name -> the first answer given for it.
extern std::map<CQZ_WideText, CQZ_WideText> g_productInfoMap;

// The stored information (the default when it is missing or empty), cached
// for the process; empty for an empty name and outside modes 0 and 1.
CQZ_WideText Prod_GetInfo(CQZ_WideText name, CQZ_WideText defaultText);
CQZ_WideText Prod_GetAgentName();  // "AgentName", default "velto"

// Appends {"url":...,"Feature":...} and CR LF to
// %TEMP%\VeltoUrllog\<yyyymmdd>.log (a comma first unless the file is
// empty) when HKCU "SOFTWARE\Velto Software\" "bEnbaleUrllog" is non-zero.
// The URL loses its user information (user:password@); both texts are
// written as JSON strings in UTF-8; one record is one write.
void UrlLog_Write(CQZ_WideText url, CQZ_WideText feature);
// "%d%02d%02d.log" of the date.
CQZ_WideText UrlLog_FileName(const SYSTEMTIME& date);
// The URL without the user name and password of its authority.
CQZ_WideText UrlLog_StripUserInfo(const CQZ_WideText& url);
// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped, everything else as it is.
CQZ_ByteText UrlLog_JsonQuote(const CQZ_ByteText& utf8);
