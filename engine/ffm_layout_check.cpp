// Compile-time checks of the records whose layout is part of the interface.
#include "engine/ffm_layout.h"
