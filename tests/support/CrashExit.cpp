// Ends a test program with a failing exit code on an unhandled exception.
// Under Wine such a crash goes to the debugger, and after some earlier test
// activity the process was seen to end with exit code 0 there, which ctest
// counts as passed. The line printed names the faulting place as module and
// offset (and, for a call through a null pointer, the caller).
#include <windows.h>

#include <cstdio>

namespace {

void PrintPlace(const char* what, const void* address) {
  HMODULE module = nullptr;
  wchar_t name[MAX_PATH] = L"?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module))
    GetModuleFileNameW(module, name, MAX_PATH);
  std::fprintf(stderr, "  %s %p = %ls+0x%llx\n", what, address, name,
               static_cast<unsigned long long>(static_cast<const char*>(address) -
                                               reinterpret_cast<const char*>(module)));
}

LONG WINAPI ExitOnCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "unhandled exception 0x%08lx at %p: the test program ends\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress);
  PrintPlace("at", info->ExceptionRecord->ExceptionAddress);
  // For a call through a null pointer the caller's return address is on top.
  if (info->ExceptionRecord->ExceptionAddress == nullptr && info->ContextRecord)
    PrintPlace("called from", *reinterpret_cast<void**>(info->ContextRecord->Rsp));
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

const LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = SetUnhandledExceptionFilter(ExitOnCrash);

}  // namespace
