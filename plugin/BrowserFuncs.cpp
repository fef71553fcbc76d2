// Calls into the browser through the module's copy of its function table.
// Entries that a browser of an older minor version lacks are not called:
// the wrapper returns the fallback instead.
#include "PluginBase.h"

namespace {

// The low byte: version 0x000D gives minor 13. Until NP_Initialize has accepted a table the
// version is 0, so the wrappers with a version test return their fallback; the others must not be
// called before then.
int BrowserMinor() { return g_browserFuncs.version & 0xFF; }
int BrowserMajor() { return g_browserFuncs.version >> 8; }

// Minor versions that brought the stream and notification entries.
const int kStreamsMinor = 8;
// The tests below compare the minor alone, because NP_Initialize refuses a major above 0. A
// browser at minor 8 gets the stream calls but not the notification calls.
const int kNotifyMinor = 9;

}  // namespace

NPError NPN_GetURL(NPP instance, const char* url, const char* window) {
  return g_browserFuncs.geturl(instance, url, window);
}

NPError NPN_PostURL(NPP instance, const char* url, const char* window,
                    uint32_t len, const char* buf, NPBool file) {
  return g_browserFuncs.posturl(instance, url, window, len, buf, file);
}

NPError NPN_RequestRead(NPStream* stream, NPByteRange* rangeList) {
  return g_browserFuncs.requestread(stream, rangeList);
}

NPError NPN_NewStream(NPP instance, NPMIMEType type, const char* window,
                      NPStream** stream) {
  if (BrowserMinor() < kStreamsMinor) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  return g_browserFuncs.newstream(instance, type, window, stream);
}

// The result is a byte count, not an NPError, so the fallback is a negative number.
int32_t NPN_Write(NPP instance, NPStream* stream, int32_t len, void* buffer) {
  if (BrowserMinor() < kStreamsMinor) return -1;
  return g_browserFuncs.write(instance, stream, len, buffer);
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  if (BrowserMinor() < kStreamsMinor) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  return g_browserFuncs.destroystream(instance, stream, reason);
}

void NPN_Status(NPP instance, const char* message) {
  g_browserFuncs.status(instance, message);
}

const char* NPN_UserAgent(NPP instance) {
  return g_browserFuncs.uagent(instance);
}

// Memory that changes hands between browser and module has to come from this allocator and go back
// through NPN_MemFree, not the C++ heap.
void* NPN_MemAlloc(uint32_t size) { return g_browserFuncs.memalloc(size); }

void NPN_MemFree(void* ptr) { g_browserFuncs.memfree(ptr); }

uint32_t NPN_MemFlush(uint32_t size) { return g_browserFuncs.memflush(size); }

void NPN_ReloadPlugins(NPBool reloadPages) {
  g_browserFuncs.reloadplugins(reloadPages);
}

// The browser hands notifyData back through NPP_URLNotify when the request ends, so whatever it
// points to must live until then.
NPError NPN_GetURLNotify(NPP instance, const char* url, const char* window,
                         void* notifyData) {
  if (BrowserMinor() < kNotifyMinor) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  return g_browserFuncs.geturlnotify(instance, url, window, notifyData);
}

// With file set, buf holds the path of a file to post rather than the data itself.
NPError NPN_PostURLNotify(NPP instance, const char* url, const char* window,
                          uint32_t len, const char* buf, NPBool file,
                          void* notifyData) {
  if (BrowserMinor() < kNotifyMinor) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  return g_browserFuncs.posturlnotify(instance, url, window, len, buf, file,
                                      notifyData);
}

// variable decides what value must point to; the void pointer leaves the compiler nothing to
// check.
NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
  return g_browserFuncs.getvalue(instance, variable, value);
}

NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value) {
  return g_browserFuncs.setvalue(instance, variable, value);
}

void NPN_InvalidateRect(NPP instance, NPRect* rect) {
  g_browserFuncs.invalidaterect(instance, rect);
}

void NPN_InvalidateRegion(NPP instance, NPRegion region) {
  g_browserFuncs.invalidateregion(instance, region);
}

void NPN_ForceRedraw(NPP instance) { g_browserFuncs.forceredraw(instance); }

// The plug-in pair comes from constants, the browser pair from the table copy: a browser version
// of 0x001B gives 0.13 and 0.27. The four pointers are written without a null test.
void NPN_Version(int* pluginMajor, int* pluginMinor, int* browserMajor,
                 int* browserMinor) {
  *pluginMajor = NP_VERSION_MAJOR;
  *pluginMinor = NP_VERSION_MINOR;
  *browserMajor = BrowserMajor();
  *browserMinor = BrowserMinor();
}
