// Identifiers of the open-link preference dialog (openlink.rc).
#pragma once

#define IDD_RMS_OPEN_TYPE 152
#define IDC_RMS_OPEN_IN_BROWSER 1000  // first button of the radio group
#define IDC_RMS_OPEN_IN_LOCAL 1001
#define IDC_RMS_NO_SHOW_AGAIN 1002
#define IDC_RMS_PROMPT 1003
