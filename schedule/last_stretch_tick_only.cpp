#include "schedule/last_stretch.h"

// The comparison variant of the benchmark: the run starts at the first tick
// at or after the moment, up to one tick late.
bool HandsOverLastStretch() { return false; }
