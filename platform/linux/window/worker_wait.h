// How a worker thread waits out a delay. The program sleeps; the benchmark
// builds a spinning variant to compare against.
#pragma once

#include <chrono>

// Returns once more than limit has passed since start (steady clock).
void WaitLongerThan(std::chrono::steady_clock::time_point start, std::chrono::milliseconds limit);
