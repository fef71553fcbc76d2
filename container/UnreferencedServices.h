// Container services that no operation of the plug-in calls: an HTTP upload
// of a local file with an FDF answer, the authentication test of a request,
// a file's version text, a registry text reader, the container log file and
// the test whether protected links open in the browser without asking.
#pragma once

#include <windows.h>

#include "cl_file.h"
#include "cl_inet.h"
#include "cl_string.h"

// The container log file: null unless a host sets it; WriteLogLine writes to
// it, and it is deleted when the module unloads.
extern CFile* g_pContainerLogFile;

// Largest FDF answer body that HttpPut reads, in bytes.
constexpr ULONGLONG kHttpPutMaxAnswer = 16u * 1024 * 1024;

// POSTs the file at filePath to url as form data (agent null: the
// application's name). An answer whose content type holds
// "application/vnd.fdf" sets *answerIsFdf to 1 and, when it announces a
// non-zero length, replaces answer with its body (read until that length or
// the end, at most kHttpPutMaxAnswer bytes); any other answer sets it to 0
// and fails unless its status is 2xx. A 401 or 407 answer shows the system's
// internet error dialog, whose retry sends the whole file again. FALSE on
// every failure.
BOOL HttpPut(CString url, const wchar_t* filePath, const wchar_t* agent, CStringA& answer,
             int* answerIsFdf);
// The answer's status is 401 or 407 (its authentication headers are read).
BOOL NeedsAuthentication(CHttpFile* request);
// "IE version: a.b.c.d" from the file's fixed version, or empty.
CString GetFileVersionText(CString path);
// The value's bytes as text up to the first zero unit, whatever its type and
// length (terminated by the reader); empty when the key or value cannot be
// read. Process's own registry view.
CString ReadRegistryText(HKEY root, CString subKey, CString valueName);
// The line in the ANSI code page, without terminator, flushed; nothing
// without a log file or when writing fails.
void WriteLogLine(CString line);
// The user chose to open protected links in the browser and not to be asked.
BOOL IsOpenInBrowserWithoutAsking();
