// A library with zlib's entry point names but without inflateInit2_: loading
// it as the zlib component must fail as a whole. None of these is called.
extern "C" {
__declspec(dllexport) int deflateInit_(void*, int, const char*, int) { return -2; }
__declspec(dllexport) int deflate(void*, int) { return -2; }
__declspec(dllexport) int deflateEnd(void*) { return -2; }
__declspec(dllexport) int inflateInit_(void*, const char*, int) { return -2; }
__declspec(dllexport) int inflate(void*, int) { return -2; }
__declspec(dllexport) int inflateEnd(void*) { return -2; }
__declspec(dllexport) unsigned long deflateBound(void*, unsigned long) { return 0; }
}
