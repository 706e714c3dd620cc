/* A DLL that does nothing: what a planted DLL would be, for the DLL search test. */
__declspec(dllexport) int VeriduneProbe(void) { return 42; }
