// The registered window messages that carry the document server's requests
// to the browser's plug-in window.
//
// Each is registered once when the module loads; the system gives the same
// identifier for the same name, so every user of these values agrees with
// the browser on them.
#pragma once

#include <windows.h>

extern const wchar_t kPostMessageToHtmlName[];        // "Post Message to HTML!"
extern const wchar_t kPostMessageToHtmlSubmitName[];  // "Post Message to HTML Submit!"
extern const wchar_t kPostMessageToHtmlOpenUrlName[]; // "Post Message to HTML Open URL!"

extern const UINT WM_POST_MESSAGE_TO_HTML;
extern const UINT WM_POST_MESSAGE_TO_HTML_SUBMIT;
extern const UINT WM_POST_MESSAGE_TO_HTML_OPEN_URL;
