/* The control of the load/unload measurement: a DLL of no content that imports
 * the system libraries ffmpeg.dll imports besides KERNEL32 and msvcrt (Winsock
 * and the cryptography library, which FFmpeg's network code and random seeds
 * use). What loading and unloading it leaves behind is the system loader's
 * own, for those libraries. */
/* winsock2.h before windows.h, which would include the older winsock.h;
 * bcrypt.h needs windows.h's types. */
#include <winsock2.h>

#include <windows.h>

#include <bcrypt.h>

__declspec(dllexport) int control_uses_its_imports(int x) {
    if (x == 12345) {
        BCryptGenRandom(NULL, NULL, 0, 0);
        return WSAGetLastError();
    }
    return x;
}
