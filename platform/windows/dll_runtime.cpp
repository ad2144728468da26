// What the compiler's runtime, linked statically into ffmpeg.dll, would leave
// behind in its host each time the DLL is unloaded, given back.
//
// A host may load and unload its plug-ins many times in one process. The C++
// runtime keeps an emergency pool for exceptions (about 19 KiB here) that it
// frees only when asked (__gnu_cxx::__freeres). Its locks (the unwinder's
// table of this DLL's frames, static initialisation, emulated thread-local
// storage) are semaphores that it never closes, and emulated thread-local
// storage takes a TLS index that it never frees; both are resources of the
// process that run out.
//
// The DLL's imports of CreateSemaphoreW, CloseHandle, TlsAlloc and TlsFree go
// through a ledger here instead (the linker's --wrap, cmake/ffm_windows.cmake):
// it notes what is made and what is given back, and what is still held once
// the runtime is done with it is released. The runtime is done when the
// unwinder forgets this DLL's frames: the last step of unloading the DLL,
// after its static destructors (crtbegin's deregistration, run from the
// DLL's own atexit list, which was registered first and so runs last).
//
// Only for an unload (FreeLibrary): when the process ends, it takes
// everything with it, and other threads may still hold the locks.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>

namespace __gnu_cxx {
void __freeres() noexcept;  // the C++ runtime's own release of its pools
}

namespace {

// A few of each are made (the unwinder's lock, the static-initialisation
// locks, the emulated TLS lock); more than this many are left alone.
constexpr size_t kLedgerSlots = 64;

SRWLOCK g_lock = SRWLOCK_INIT;  // no kernel object of its own, nothing to release
HANDLE g_semaphores[kLedgerSlots];
DWORD g_tls_indexes[kLedgerSlots];
size_t g_tls_used;
bool g_unloading;

class Held {
  public:
    Held() { ::AcquireSRWLockExclusive(&g_lock); }
    ~Held() { ::ReleaseSRWLockExclusive(&g_lock); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

void note_semaphore(HANDLE h) {
    const Held held;
    for (HANDLE &slot : g_semaphores)
        if (!slot) {
            slot = h;
            return;
        }
}

// Forgets `h`; true when it was in the ledger.
bool forget_semaphore(HANDLE h) {
    const Held held;
    for (HANDLE &slot : g_semaphores)
        if (slot == h) {
            slot = nullptr;
            return true;
        }
    return false;
}

void note_tls(DWORD index) {
    const Held held;
    if (g_tls_used < kLedgerSlots) g_tls_indexes[g_tls_used++] = index;
}

void forget_tls(DWORD index) {
    const Held held;
    for (size_t i = 0; i < g_tls_used; ++i)
        if (g_tls_indexes[i] == index) {
            g_tls_indexes[i] = g_tls_indexes[--g_tls_used];
            return;
        }
}

}  // namespace

// The imports as the linker has them, and the entries the DLL's references
// are routed to. Their names carry the i386 decoration.
extern "C" {
extern HANDLE(WINAPI *const real_create_semaphore)(
    LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) __asm__("___real__imp__CreateSemaphoreW@16");
extern BOOL(WINAPI *const real_close_handle)(HANDLE) __asm__("___real__imp__CloseHandle@4");
extern DWORD(WINAPI *const real_tls_alloc)(void) __asm__("___real__imp__TlsAlloc@0");
extern BOOL(WINAPI *const real_tls_free)(DWORD) __asm__("___real__imp__TlsFree@4");
}

namespace {

HANDLE WINAPI ledger_create_semaphore(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                      LPCWSTR name) {
    const HANDLE h = real_create_semaphore(attributes, initial, maximum, name);
    if (h) note_semaphore(h);
    return h;
}

BOOL WINAPI ledger_close_handle(HANDLE h) {
    // Forgotten first: once closed, the value may name a new object at once.
    forget_semaphore(h);
    return real_close_handle(h);
}

DWORD WINAPI ledger_tls_alloc() {
    const DWORD index = real_tls_alloc();
    if (index != TLS_OUT_OF_INDEXES) note_tls(index);
    return index;
}

BOOL WINAPI ledger_tls_free(DWORD index) {
    forget_tls(index);
    return real_tls_free(index);
}

// Everything still held: the runtime has made its last use of it.
void release_runtime() {
    __gnu_cxx::__freeres();
    const Held held;
    for (HANDLE &slot : g_semaphores)
        if (slot) {
            real_close_handle(slot);
            slot = nullptr;
        }
    for (size_t i = 0; i < g_tls_used; ++i) real_tls_free(g_tls_indexes[i]);
    g_tls_used = 0;
}

}  // namespace

extern "C" {

extern HANDLE(WINAPI *const wrapped_create_semaphore)(
    LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) __asm__("___wrap__imp__CreateSemaphoreW@16");
extern BOOL(WINAPI *const wrapped_close_handle)(HANDLE) __asm__("___wrap__imp__CloseHandle@4");
extern DWORD(WINAPI *const wrapped_tls_alloc)(void) __asm__("___wrap__imp__TlsAlloc@0");
extern BOOL(WINAPI *const wrapped_tls_free)(DWORD) __asm__("___wrap__imp__TlsFree@4");
HANDLE(WINAPI *const wrapped_create_semaphore)
(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) = &ledger_create_semaphore;
BOOL(WINAPI *const wrapped_close_handle)(HANDLE) = &ledger_close_handle;
DWORD(WINAPI *const wrapped_tls_alloc)(void) = &ledger_tls_alloc;
BOOL(WINAPI *const wrapped_tls_free)(DWORD) = &ledger_tls_free;

// The unwinder's deregistration of this DLL's frames.
void *__real___deregister_frame_info(const void *begin);
void *__wrap___deregister_frame_info(const void *begin) {
    void *object = __real___deregister_frame_info(begin);
    if (g_unloading) release_runtime();
    return object;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A null `reserved` on detach: FreeLibrary, not the end of the process.
    if (reason == DLL_PROCESS_DETACH) g_unloading = reserved == nullptr;
    return TRUE;
}

}  // extern "C"
