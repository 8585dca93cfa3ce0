// Transform units: the ten process-wide slots and the current unit index.
#include "colorlib/vcm_internal.h"

namespace hc2 {

int g_currentUnit = 0;

void endCurrentUnitOnFailure() {}

}  // namespace hc2
