// The browser plug-in interface records and function tables, as the
// browser lays them out for a 64-bit Windows plug-in module.
//
// Types in this file:
//   NPP_t / NPP        the browser's instance record (plug-in data, browser data)
//   NPWindow, NPRect   the window the browser gives an instance
//   NPStream           one document stream
//   NPSavedData        data an instance may leave for its successor
//   NPPrint            a print request (full-page or embedded)
//   NPNetscapeFuncs    the browser's function table, the first 176 bytes of it
//   NPPluginFuncs      the plug-in's function table
//
// Every layout is pinned by static_asserts at the end: the browser and the
// module are built separately and meet only through these bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The widths of these types are part of the binary contract: results and reasons are 16 bits wide.
typedef int16_t NPError;
typedef int16_t NPReason;
// One byte, unlike the four-byte Windows BOOL, so the two cannot be exchanged in a record.
typedef unsigned char NPBool;
typedef char* NPMIMEType;
typedef void* NPRegion;
// Both variable types are plain int, so the compiler does not notice when one is passed for the
// other.
typedef int NPNVariable;
typedef int NPPVariable;

// The numbers cross the module boundary and must not be renumbered; the step from 5 to 8 is
// intended to be kept. The fixed underlying type makes each constant as wide as the results that
// carry it.
enum : NPError {
  NPERR_NO_ERROR = 0,
  NPERR_GENERIC_ERROR = 1,
  NPERR_INVALID_INSTANCE_ERROR = 2,
  NPERR_INVALID_FUNCTABLE_ERROR = 3,
  NPERR_MODULE_LOAD_FAILED_ERROR = 4,
  NPERR_OUT_OF_MEMORY_ERROR = 5,
  NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
};

// Stream delivery modes the plug-in may ask for in NewStream.
enum : uint16_t { NP_NORMAL = 1, NP_SEEK = 2, NP_ASFILE = 3, NP_ASFILEONLY = 4 };

// Instance modes of NPP_New and print modes of NPPrint.
enum : uint16_t { NP_EMBED = 1, NP_FULL = 2 };

// The plug-in interface version this module implements.
enum : uint16_t { NP_VERSION_MAJOR = 0, NP_VERSION_MINOR = 13 };

// NPP_New stores the instance in pdata and NPP_Destroy clears it. The gates read a null pdata as
// "no instance", which also covers calls that arrive after a failed window attachment.
struct NPP_t {
  void* pdata;  // the plug-in's instance
  void* ndata;  // the browser's
};
typedef NPP_t* NPP;

// The order is top, left, bottom, right in 16-bit units. A Windows RECT starts with left and has
// 32-bit members, so convert member by member, never by a cast.
struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

typedef int NPWindowType;  // 1 window, 2 drawable

// A null window member means there is nothing to attach to yet: NPP_SetWindow then skips
// AttachWindow but still calls OnSetWindow. The clip rectangle fills bytes 24 to 31, type follows
// at 32, and four bytes of padding bring the size to 40.
struct NPWindow {
  void* window;  // HWND of the plug-in window
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  NPWindowType type;
};

// The two 32-bit members sit together at 24 and 28, so notifyData falls on 32 without padding.
struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;  // total length in bytes, 0 when unknown
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

// A linked list of ranges for NPN_RequestRead, ended by a null next. A negative offset counts from
// the end of the stream.
struct NPByteRange {
  int32_t offset;
  uint32_t length;
  NPByteRange* next;
};

// Four bytes of padding follow len, which puts buf at 8. NPP_Destroy ignores its save argument, so
// this module leaves no such data behind.
struct NPSavedData {
  int32_t len;
  void* buf;
};

// The plug-in answers through pluginPrinted whether it printed the page itself. The default
// OnPrint leaves it as it came.
struct NPFullPrint {
  NPBool pluginPrinted;
  NPBool printOne;
  void* platformPrint;
};

// The window record is held by value, so platformPrint comes after its 40 bytes.
struct NPEmbedPrint {
  NPWindow window;
  void* platformPrint;
};

// Test mode before touching the union, since only the matching member is valid. The pointers
// inside the union give it 8-byte alignment, so it starts at 8 although mode takes two bytes.
struct NPPrint {
  uint16_t mode;  // NP_FULL or NP_EMBED
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
};

// Browser functions.
typedef NPError (*NPN_GetURLProcPtr)(NPP, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(NPP, const char* url, const char* window,
                                      uint32_t len, const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream*, NPByteRange*);
typedef NPError (*NPN_NewStreamProcPtr)(NPP, NPMIMEType, const char* window,
                                        NPStream**);
typedef int32_t (*NPN_WriteProcPtr)(NPP, NPStream*, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP, NPStream*, NPReason);
typedef void (*NPN_StatusProcPtr)(NPP, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP);
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)();
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP, const char* url,
                                           const char* window, void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP, const char* url,
                                            const char* window, uint32_t len,
                                            const char* buf, NPBool file,
                                            void* notifyData);
typedef NPError (*NPN_GetValueProcPtr)(NPP, NPNVariable, void* value);
typedef NPError (*NPN_SetValueProcPtr)(NPP, NPPVariable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP, NPRect*);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP, NPRegion);
typedef void (*NPN_ForceRedrawProcPtr)(NPP);

// The order of the members is the contract, because the browser fills the table by position. The
// two 16-bit fields and four bytes of padding take 8 bytes, and 21 pointers of 8 bytes follow: 8 +
// 168 = 176.
struct NPNetscapeFuncs {
  // Set by the browser to the length of its own table; NP_Initialize refuses a value below 176 and
  // accepts a longer one.
  uint16_t size;
  uint16_t version;  // high byte major, low byte minor
  NPN_GetURLProcPtr geturl;
  NPN_PostURLProcPtr posturl;
  NPN_RequestReadProcPtr requestread;
  NPN_NewStreamProcPtr newstream;
  NPN_WriteProcPtr write;
  NPN_DestroyStreamProcPtr destroystream;
  NPN_StatusProcPtr status;
  NPN_UserAgentProcPtr uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_MemFlushProcPtr memflush;
  NPN_ReloadPluginsProcPtr reloadplugins;
  // The two Java entries stay in the layout to keep the later offsets right. NP_Initialize sets
  // both to null in the module's copy, so they must not be called.
  NPN_GetJavaEnvProcPtr getJavaEnv;
  NPN_GetJavaPeerProcPtr getJavaPeer;
  NPN_GetURLNotifyProcPtr geturlnotify;
  NPN_PostURLNotifyProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  NPN_InvalidateRectProcPtr invalidaterect;
  NPN_InvalidateRegionProcPtr invalidateregion;
  NPN_ForceRedrawProcPtr forceredraw;
};

// Plug-in functions.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType, NPP, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData*);
typedef NPError (*NPP_DestroyProcPtr)(NPP, NPSavedData**);
typedef NPError (*NPP_SetWindowProcPtr)(NPP, NPWindow*);
// stype is the plug-in's answer, one of the NP_NORMAL to NP_ASFILEONLY modes. The default
// OnNewStream does not write it, so the browser's initial value stands.
typedef NPError (*NPP_NewStreamProcPtr)(NPP, NPMIMEType, NPStream*,
                                        NPBool seekable, uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP, NPStream*, NPReason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP, NPStream*, const char* fname);
// The result is how many bytes the plug-in can take now. Without an instance the gate answers
// 0x0FFFFFFF, which puts no practical limit on the browser.
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP, NPStream*);
// The result is the number of bytes consumed. Without an instance the gate returns len, so the
// data counts as taken and is dropped.
typedef int32_t (*NPP_WriteProcPtr)(NPP, NPStream*, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP, NPPrint*);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP, const char* url, NPReason,
                                     void* notifyData);
// Here get takes NPPVariable and set takes NPNVariable, the reverse of the browser's pair of
// functions above.
typedef NPError (*NPP_GetValueProcPtr)(NPP, NPPVariable, void* value);
typedef NPError (*NPP_SetValueProcPtr)(NPP, NPNVariable, void* value);

// The browser owns this table and NP_GetEntryPoints fills it in place. As in the browser's table,
// the pointers start at 8, and 14 of them end at 120.
struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;  // left as the browser gave it
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
};

// These checks hold only with 8-byte pointers and default packing. A 32-bit build, for example,
// would put geturl at 4 and stop here rather than call through the wrong entry at run time.
static_assert(offsetof(NPNetscapeFuncs, size) == 0, "");
static_assert(offsetof(NPNetscapeFuncs, version) == 2, "");
static_assert(offsetof(NPNetscapeFuncs, geturl) == 8, "");
static_assert(offsetof(NPNetscapeFuncs, posturl) == 16, "");
static_assert(offsetof(NPNetscapeFuncs, requestread) == 24, "");
static_assert(offsetof(NPNetscapeFuncs, newstream) == 32, "");
static_assert(offsetof(NPNetscapeFuncs, write) == 40, "");
static_assert(offsetof(NPNetscapeFuncs, destroystream) == 48, "");
static_assert(offsetof(NPNetscapeFuncs, status) == 56, "");
static_assert(offsetof(NPNetscapeFuncs, uagent) == 64, "");
static_assert(offsetof(NPNetscapeFuncs, memalloc) == 72, "");
static_assert(offsetof(NPNetscapeFuncs, memfree) == 80, "");
static_assert(offsetof(NPNetscapeFuncs, memflush) == 88, "");
static_assert(offsetof(NPNetscapeFuncs, reloadplugins) == 96, "");
static_assert(offsetof(NPNetscapeFuncs, getJavaEnv) == 104, "");
static_assert(offsetof(NPNetscapeFuncs, getJavaPeer) == 112, "");
static_assert(offsetof(NPNetscapeFuncs, geturlnotify) == 120, "");
static_assert(offsetof(NPNetscapeFuncs, posturlnotify) == 128, "");
static_assert(offsetof(NPNetscapeFuncs, getvalue) == 136, "");
static_assert(offsetof(NPNetscapeFuncs, setvalue) == 144, "");
static_assert(offsetof(NPNetscapeFuncs, invalidaterect) == 152, "");
static_assert(offsetof(NPNetscapeFuncs, invalidateregion) == 160, "");
static_assert(offsetof(NPNetscapeFuncs, forceredraw) == 168, "");
// NP_Initialize uses this size both as the smallest table it accepts and as the length it copies.
// Adding a member would therefore turn away browsers whose table ends at 176.
static_assert(sizeof(NPNetscapeFuncs) == 176, "");

static_assert(offsetof(NPPluginFuncs, version) == 2, "");
static_assert(offsetof(NPPluginFuncs, newp) == 8, "");
static_assert(offsetof(NPPluginFuncs, destroy) == 16, "");
static_assert(offsetof(NPPluginFuncs, setwindow) == 24, "");
static_assert(offsetof(NPPluginFuncs, newstream) == 32, "");
static_assert(offsetof(NPPluginFuncs, destroystream) == 40, "");
static_assert(offsetof(NPPluginFuncs, asfile) == 48, "");
static_assert(offsetof(NPPluginFuncs, writeready) == 56, "");
static_assert(offsetof(NPPluginFuncs, write) == 64, "");
static_assert(offsetof(NPPluginFuncs, print) == 72, "");
static_assert(offsetof(NPPluginFuncs, event) == 80, "");
static_assert(offsetof(NPPluginFuncs, urlnotify) == 88, "");
// The unused slot must keep its eight bytes, or getvalue and setvalue would move down to 96 and
// 104.
static_assert(offsetof(NPPluginFuncs, javaClass) == 96, "");
static_assert(offsetof(NPPluginFuncs, getvalue) == 104, "");
static_assert(offsetof(NPPluginFuncs, setvalue) == 112, "");

static_assert(offsetof(NPP_t, ndata) == 8, "");
// These offsets also carry NPEmbedPrint, which contains a whole NPWindow.
static_assert(offsetof(NPWindow, x) == 8 && offsetof(NPWindow, width) == 16 &&
                  offsetof(NPWindow, clipRect) == 24 &&
                  offsetof(NPWindow, type) == 32 && sizeof(NPWindow) == 40,
              "");
static_assert(offsetof(NPStream, url) == 16 && offsetof(NPStream, end) == 24 &&
                  offsetof(NPStream, lastmodified) == 28 &&
                  offsetof(NPStream, notifyData) == 32 &&
                  offsetof(NPStream, headers) == 40,
              "");
static_assert(offsetof(NPSavedData, buf) == 8, "");
// Guards the gap of six bytes between mode and the union.
static_assert(offsetof(NPPrint, print) == 8, "");
