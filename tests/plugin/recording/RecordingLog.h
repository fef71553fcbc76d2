// Access to what the recording container saw.
#pragma once

extern "C" {
const wchar_t* RecordingLog_Text();
void RecordingLog_Clear();
// Makes the next CreateFactory calls give null, as a container that cannot
// build its frame would.
void RecordingLog_FailCreate(bool fail);
}
