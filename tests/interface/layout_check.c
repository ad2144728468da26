/* Compiled (not run) natively and with -m32: the static assertions in the
 * layout headers are the test. */
#include "bridge/ffm_bridge_layout.h"
#include "engine/ffm_layout.h"
#include "plugin/qmw_layout.h"

int layout_check_anchor;
