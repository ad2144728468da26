#include "engine/ffm_status.h"

#include "engine/ffm_diag.h"

namespace ffm {

Status ffmpeg_status(Code code, const char *what, int err) {
    return {code, std::string(what) + ": " + diag::error_text(err)};
}

}  // namespace ffm
