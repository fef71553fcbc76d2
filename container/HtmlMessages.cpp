/*
 * Registers three window messages by name during static initialisation; the name arrays are
 * constant data, so they are ready before the first registration runs. An identifier of zero means
 * that registration failed.
 */
#include "HtmlMessages.h"

const wchar_t kPostMessageToHtmlName[] = L"Post Message to HTML!";
const wchar_t kPostMessageToHtmlSubmitName[] = L"Post Message to HTML Submit!";
const wchar_t kPostMessageToHtmlOpenUrlName[] = L"Post Message to HTML Open URL!";

const UINT WM_POST_MESSAGE_TO_HTML = RegisterWindowMessageW(kPostMessageToHtmlName);
const UINT WM_POST_MESSAGE_TO_HTML_SUBMIT =
    RegisterWindowMessageW(kPostMessageToHtmlSubmitName);
const UINT WM_POST_MESSAGE_TO_HTML_OPEN_URL =
    RegisterWindowMessageW(kPostMessageToHtmlOpenUrlName);
