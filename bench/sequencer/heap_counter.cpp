/*
 * Replaces global new and delete so that allocations add their requested size to a shared atomic
 * total, releases take it off, and a second atomic keeps the highest total reached.
 */
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> inUse{0};
std::atomic<size_t> peak{0};

// Each block carries its size in front, so delete knows what to take off.
constexpr size_t Header = alignof(std::max_align_t);

void* Allocate(size_t size) {
    void* block = std::malloc(size + Header);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    // fetch_add returns the total before the addition: 100 held plus a block of 24 gives 124.
    // Header bytes are not counted.
    size_t now = inUse.fetch_add(size) + size;
    size_t high = peak.load();
    // A failed exchange reloads high, so the loop ends once another thread has recorded a peak at
    // least as large.
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
    return static_cast<char*>(block) + Header;
}

void Release(void* pointer) {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - Header;
    inUse.fetch_sub(*static_cast<size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer) noexcept {
    Release(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    Release(pointer);
}

namespace bench {

size_t HeapBytesInUse() {
    return inUse.load();
}
size_t HeapPeakBytes() {
    return peak.load();
}
void ResetHeapPeak() {
    // Starts from the bytes still held, not zero.
    peak.store(inUse.load());
}

}  // namespace bench
