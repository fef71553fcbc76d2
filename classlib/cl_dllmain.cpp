// The entry point of a DLL that links the class library. It lives in a file
// of its own so that only DLLs pull it in; an EXE never references DllMain.
#include "cl_app.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  switch (dwReason) {
    case DLL_PROCESS_ATTACH:
      return AfxDllProcessAttach(hInstance);
    case DLL_PROCESS_DETACH:
      AfxDllProcessDetach();
      break;
    case DLL_THREAD_DETACH:
      AfxDllThreadDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
