// An easy object owned by a test: released with FFM_Release when it goes.
#ifndef FFM_TEST_EASY_OBJ_H
#define FFM_TEST_EASY_OBJ_H

#include <memory>

#include "ffm/ffm_api.h"

namespace media {

struct EasyRelease {
    void operator()(FFM_EasyObj *o) const { FFM_Release(o); }
};
using EasyObj = std::unique_ptr<FFM_EasyObj, EasyRelease>;

}  // namespace media

#endif
