// The diagnostic log sink of the plug-in host and the container.
//
// Functions in this file:
//   DiagLog_SetDesktopLocation  remembers where a log would be kept
//   DiagLog_Location            where a log would be written
//   DiagLog_Write               accepts one line
//
// The sink is never set up to write: it accepts its location and its lines
// and writes nothing. The location is kept as given and resolved only when
// asked for, so that the module's start-up (under the loader lock) does no
// shell call.
#pragma once

#include <string>

// The log would live on the user's desktop under this file name.
void DiagLog_SetDesktopLocation(const wchar_t* fileName);
// The remembered file name; empty until a location was set.
const wchar_t* DiagLog_FileName();
// The full path the log would have: the desktop folder (asked of the shell
// now, not when the location was set) and the file name; empty without one.
std::wstring DiagLog_Location();
void DiagLog_Write(const wchar_t* line);
