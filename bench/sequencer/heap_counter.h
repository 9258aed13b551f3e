// Counts the bytes held on the heap, for peak-memory figures (global operator new and delete
// of the benchmark program).
#pragma once

#include <cstddef>

namespace bench {

size_t HeapBytesInUse();
// The most held since the last ResetHeapPeak.
size_t HeapPeakBytes();
void ResetHeapPeak();

}  // namespace bench
