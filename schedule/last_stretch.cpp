#include "schedule/last_stretch.h"

bool HandsOverLastStretch() { return true; }
