// The contract between the browser-facing gates and the plug-in instance.
//
// Classes in this file:
//   nsPluginInstanceBase  abstract instance: one virtual operation per gate
//   PluginCreateRecord    the arguments of NPP_New, handed to CreatePluginInstance
//
// The instance is always destroyed through DestroyPluginInstance, never
// through a base pointer's destructor: the base has none that is virtual.
#pragma once

#include "npapi.h"

class nsPluginInstanceBase {
 public:
  virtual bool AttachWindow(NPWindow* window) = 0;
  virtual void DetachWindow() = 0;
  virtual bool IsAttached() = 0;
  virtual NPError OnSetWindow(NPWindow* window) { return NPERR_NO_ERROR; }
  virtual NPError OnNewStream(NPMIMEType type, NPStream* stream, NPBool seekable,
                              uint16_t* stype) {
    return NPERR_NO_ERROR;
  }
  virtual NPError OnDestroyStream(NPStream* stream, NPReason reason) {
    return NPERR_NO_ERROR;
  }
  virtual void OnStreamAsFile(NPStream* stream, const char* fileName) {}
  virtual int32_t OnWriteReady(NPStream* stream) { return 0x0FFFFFFF; }
  virtual int32_t OnWrite(NPStream* stream, int32_t offset, int32_t len,
                          void* buffer) {
    return len;
  }
  virtual void OnPrint(NPPrint* print) {}
  virtual int16_t OnHandleEvent(void* event) { return 0; }
  virtual void OnURLNotify(const char* url, NPReason reason, void* notifyData) {}
  virtual NPError OnGetValue(NPPVariable variable, void* value) {
    return NPERR_NO_ERROR;
  }
  virtual NPError OnSetValue(NPNVariable variable, void* value) {
    return NPERR_NO_ERROR;
  }
};

struct PluginCreateRecord {
  NPP npp;
  NPMIMEType mimeType;
  uint16_t mode;
  int16_t argc;
  char** argn;
  char** argv;
  NPSavedData* saved;
};

// Made by the plug-in instance's source: a new instance bound to the
// record's NPP, or null (null record, or no memory).
nsPluginInstanceBase* CreatePluginInstance(PluginCreateRecord* record);
// Destroys and frees an instance; null does nothing.
void DestroyPluginInstance(nsPluginInstanceBase* instance);

// The module's copy of the browser's function table; zero until
// NP_Initialize accepted a table.
extern NPNetscapeFuncs g_browserFuncs;

// Wrappers over the browser table. None of the plug-in's own paths calls
// them; they are the module's face for code that needs the browser.
NPError NPN_GetURL(NPP instance, const char* url, const char* window);
NPError NPN_PostURL(NPP instance, const char* url, const char* window,
                    uint32_t len, const char* buf, NPBool file);
NPError NPN_RequestRead(NPStream* stream, NPByteRange* rangeList);
NPError NPN_NewStream(NPP instance, NPMIMEType type, const char* window,
                      NPStream** stream);
int32_t NPN_Write(NPP instance, NPStream* stream, int32_t len, void* buffer);
NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void NPN_Status(NPP instance, const char* message);
const char* NPN_UserAgent(NPP instance);
void* NPN_MemAlloc(uint32_t size);
void NPN_MemFree(void* ptr);
uint32_t NPN_MemFlush(uint32_t size);
void NPN_ReloadPlugins(NPBool reloadPages);
NPError NPN_GetURLNotify(NPP instance, const char* url, const char* window,
                         void* notifyData);
NPError NPN_PostURLNotify(NPP instance, const char* url, const char* window,
                          uint32_t len, const char* buf, NPBool file,
                          void* notifyData);
NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value);
NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value);
void NPN_InvalidateRect(NPP instance, NPRect* rect);
void NPN_InvalidateRegion(NPP instance, NPRegion region);
void NPN_ForceRedraw(NPP instance);
void NPN_Version(int* pluginMajor, int* pluginMinor, int* browserMajor,
                 int* browserMinor);

// Exported entry points (undecorated names, see the module definition file).
extern "C" {
NPError NP_GetEntryPoints(NPPluginFuncs* table);
NPError NP_Initialize(NPNetscapeFuncs* browser);
NPError NP_Shutdown();
}
