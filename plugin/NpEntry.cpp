// The exported entry points and the gates: each plug-in function checks the
// browser's instance record, finds the instance in it and forwards the call.
// Each gate frees the class library's temporary wrappers made during the
// call when it returns (the browser's loop gives the module no idle time).
#include "PluginBase.h"

#include <cstring>

#include "cl_app.h"

namespace {

// The module initialisation and shutdown have no work of their own.
NPError ModuleInitialize() { return NPERR_NO_ERROR; }
void ModuleShutdown() {}

// The browser tables this module understands end after forceredraw.
const uint16_t kMinBrowserTableSize = sizeof(NPNetscapeFuncs);

nsPluginInstanceBase* InstanceOf(NPP npp) {
  return static_cast<nsPluginInstanceBase*>(npp->pdata);
}

NPError NPP_New(NPMIMEType pluginType, NPP npp, uint16_t mode, int16_t argc,
                char* argn[], char* argv[], NPSavedData* saved) {
  CTempMapScope temporaries;
  if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
  PluginCreateRecord record = {npp, pluginType, mode, argc, argn, argv, saved};
  nsPluginInstanceBase* instance = CreatePluginInstance(&record);
  if (!instance) return NPERR_OUT_OF_MEMORY_ERROR;
  npp->pdata = instance;
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP npp, NPSavedData** save) {
  CTempMapScope temporaries;
  if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* instance = InstanceOf(npp);
  if (!instance) return NPERR_NO_ERROR;
  instance->DetachWindow();
  DestroyPluginInstance(instance);
  npp->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP npp, NPWindow* window) {
  CTempMapScope temporaries;
  if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* instance = InstanceOf(npp);
  if (!window || !instance) return NPERR_GENERIC_ERROR;
  if (!instance->IsAttached() && window->window) {
    if (!instance->AttachWindow(window)) {
      DestroyPluginInstance(instance);
      npp->pdata = nullptr;
      return NPERR_MODULE_LOAD_FAILED_ERROR;
    }
  }
  return instance->OnSetWindow(window);
}

NPError NPP_NewStream(NPP npp, NPMIMEType type, NPStream* stream,
                      NPBool seekable, uint16_t* stype) {
  CTempMapScope temporaries;
  if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* instance = InstanceOf(npp);
  if (!instance) return NPERR_GENERIC_ERROR;
  return instance->OnNewStream(type, stream, seekable, stype);
}

NPError NPP_DestroyStream(NPP npp, NPStream* stream, NPReason reason) {
  CTempMapScope temporaries;
  if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* instance = InstanceOf(npp);
  if (!instance) return NPERR_GENERIC_ERROR;
  return instance->OnDestroyStream(stream, reason);
}

void NPP_StreamAsFile(NPP npp, NPStream* stream, const char* fname) {
  CTempMapScope temporaries;
  if (!npp || !InstanceOf(npp)) return;
  InstanceOf(npp)->OnStreamAsFile(stream, fname);
}

int32_t NPP_WriteReady(NPP npp, NPStream* stream) {
  CTempMapScope temporaries;
  if (!npp || !InstanceOf(npp)) return 0x0FFFFFFF;
  return InstanceOf(npp)->OnWriteReady(stream);
}

int32_t NPP_Write(NPP npp, NPStream* stream, int32_t offset, int32_t len,
                  void* buffer) {
  CTempMapScope temporaries;
  if (!npp || !InstanceOf(npp)) return len;
  return InstanceOf(npp)->OnWrite(stream, offset, len, buffer);
}

void NPP_Print(NPP npp, NPPrint* print) {
  CTempMapScope temporaries;
  if (!npp || !InstanceOf(npp)) return;
  InstanceOf(npp)->OnPrint(print);
}

int16_t NPP_HandleEvent(NPP npp, void* event) {
  CTempMapScope temporaries;
  if (!npp || !InstanceOf(npp)) return 0;
  return InstanceOf(npp)->OnHandleEvent(event);
}

void NPP_URLNotify(NPP npp, const char* url, NPReason reason,
                   void* notifyData) {
  CTempMapScope temporaries;
  if (!npp || !InstanceOf(npp)) return;
  InstanceOf(npp)->OnURLNotify(url, reason, notifyData);
}

NPError NPP_GetValue(NPP npp, NPPVariable variable, void* value) {
  CTempMapScope temporaries;
  if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* instance = InstanceOf(npp);
  if (!instance) return NPERR_GENERIC_ERROR;
  return instance->OnGetValue(variable, value);
}

NPError NPP_SetValue(NPP npp, NPNVariable variable, void* value) {
  CTempMapScope temporaries;
  if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
  nsPluginInstanceBase* instance = InstanceOf(npp);
  if (!instance) return NPERR_GENERIC_ERROR;
  return instance->OnSetValue(variable, value);
}

}  // namespace

NPNetscapeFuncs g_browserFuncs = {};

extern "C" NPError NP_GetEntryPoints(NPPluginFuncs* table) {
  if (!table) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The size field is the browser's; javaClass is left as it came.
  table->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  table->newp = NPP_New;
  table->destroy = NPP_Destroy;
  table->setwindow = NPP_SetWindow;
  table->newstream = NPP_NewStream;
  table->destroystream = NPP_DestroyStream;
  table->asfile = NPP_StreamAsFile;
  table->writeready = NPP_WriteReady;
  table->write = NPP_Write;
  table->print = NPP_Print;
  table->event = NPP_HandleEvent;
  table->urlnotify = NPP_URLNotify;
  table->getvalue = NPP_GetValue;
  table->setvalue = NPP_SetValue;
  return NPERR_NO_ERROR;
}

extern "C" NPError NP_Initialize(NPNetscapeFuncs* browser) {
  if (!browser) return NPERR_INVALID_FUNCTABLE_ERROR;
  // The major version is tested before the size: a newer browser is
  // refused as incompatible whatever its table looks like.
  if ((browser->version >> 8) > NP_VERSION_MAJOR)
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (browser->size < kMinBrowserTableSize) return NPERR_INVALID_FUNCTABLE_ERROR;

  // Only the first 176 bytes are ours to read; a longer table's further
  // entries are ignored.
  NPNetscapeFuncs copy;
  std::memcpy(&copy, browser, sizeof(copy));
  copy.getJavaEnv = nullptr;
  copy.getJavaPeer = nullptr;
  g_browserFuncs = copy;
  return ModuleInitialize();
}

extern "C" NPError NP_Shutdown() {
  ModuleShutdown();
  return NPERR_NO_ERROR;
}
