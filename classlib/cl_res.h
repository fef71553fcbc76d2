// Standard command, control and resource identifiers of the class library.
//
// Classes in this file: none (identifiers only).
#pragma once

// Commands.
#define ID_FILE_PRINT 0xE107          // 57607
#define ID_FILE_PRINT_DIRECT 0xE108   // 57608
#define ID_FILE_PRINT_PREVIEW 0xE109  // 57609
#define ID_EDIT_PASTE 0xE125          // 57637
#define ID_EDIT_PASTE_LINK 0xE126     // 57638
#define ID_OLE_EDIT_LINKS 0xE201      // 57857
#define ID_OLE_EDIT_CONVERT 0xE202    // 57858
#define ID_OLE_VERB_FIRST 0xE210      // 57872
#define ID_OLE_VERB_LAST 0xE21F       // 57887

// The view of a frame.
#define AFX_IDW_PANE_FIRST 0xE900

// Frame styles (class-specific bits of the window style).
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00004000L
#define FWS_SNAPTOBARS 0x00002000L

// The style of a view made by a frame.
#define AFX_WS_DEFAULT_VIEW (WS_CHILD | WS_VISIBLE | WS_BORDER)
