// Whether the tick before the moment hands the last stretch to a precise
// wait. The program does; the benchmark builds a tick-only variant to compare.
#pragma once

bool HandsOverLastStretch();
