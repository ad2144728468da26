// What the one-call functions (api/) take from the engine beyond its public
// interface (ffm/ffm_easy.h). Plain declarations: nothing of FFmpeg or of the
// easy object's layout.
#ifndef FFM_ENGINE_API_H
#define FFM_ENGINE_API_H

#include "ffm/ffm_easy.h"

namespace ffm::engine {

// The engine's process-wide set-up, before the first input opens: the
// pixel-format translation table. Run by FFM_GlobalInit.
void global_init();

// Makes the next option 0 on `obj` open the input for its first picture
// only: the open decodes that picture at once where it tells what FFmpeg's
// full analysis would, and the first read hands it out. The one-call grab
// sets it on its fresh object.
void open_for_first_picture(FFM_EasyObj *obj);

}  // namespace ffm::engine

#endif
