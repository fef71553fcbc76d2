/* A DLL with nothing in it but an export, for the file version tests. */
__declspec(dllexport) int ServicesTestExport(void) { return 1; }
