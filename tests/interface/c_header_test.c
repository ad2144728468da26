/* A C program using the public headers: proves they are C, and that the
 * exported names link with C linkage. */
#include <stdio.h>

#include "ffm/ffm_api.h"
#include "ffm/ffm_easy.h"

int main(void) {
    FFM_EasyObj *obj;
    FFM_ClipInfo info;
    if (FFM_GlobalInit() != 0) return 1;
    obj = FFM_easyInit();
    if (!obj) return 2;
    if (FFM_easySetOpt(obj, 6, 0) != 1) return 3;   /* 6 is no option */
    if (FFM_easyGetInfo(obj, &info) != 1) return 4; /* no input open */
    if (FFM_easyCleanup(obj) != 0) return 5;
    if (FFM_Release(NULL) != 0) return 6;
    if (FFM_DetectionClipInfo("/nonexistent/clip.mp4", &info) != 0) return 7;
    puts("c program ok");
    return 0;
}
