// A DLL that links nothing of the library: the floor of probe_dllrounds.
extern "C" __declspec(dllexport) int Use() { return 1; }
