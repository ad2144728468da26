/* A program of another project, built against the installed package: probes
 * a clip and grabs its first frame turned a quarter to the right. */
#include <stdio.h>

#include "ffm/ffm_api.h"

int main(int argc, char **argv) {
    FFM_ClipInfo info;
    FFM_EasyObj *obj;
    uint8_t *pixels = NULL;
    int32_t w = 0, h = 0, grabbed;

    if (argc != 2) {
        fprintf(stderr, "usage: consumer CLIP\n");
        return 2;
    }
    FFM_GlobalInit();
    if (!FFM_DetectionClipInfo(argv[1], &info)) {
        fprintf(stderr, "consumer: cannot probe %s\n", argv[1]);
        return 1;
    }
    obj = FFM_Create();
    grabbed = FFM_GetBufferFromFile(obj, argv[1], &pixels, -1, -1, &w, &h, FFM_ROTATE_RIGHT90);
    if (grabbed)
        printf("consumer: %s %dx%d, first frame %dx%d, first pixel alpha %d\n",
               info.video_codec_name, info.video_width, info.video_height, w, h, pixels[3]);
    FFM_Release(obj);
    FFM_GlobalDeInit();
    return grabbed ? 0 : 1;
}
