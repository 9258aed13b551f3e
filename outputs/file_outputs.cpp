/*
 * Two process-wide flags that start false and are only ever set, so a failure or a stop request
 * holds until the program ends.
 */
#include "outputs/file_outputs.h"

#include <atomic>

namespace device {
namespace {

std::atomic<bool> fileOutputFailed{false};
std::atomic<bool> rendersStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void NoteFileOutputFailed() {
    fileOutputFailed.store(true);
}

bool AnyFileOutputFailed() {
    return fileOutputFailed.load();
}

void StopFileRenders() {
    rendersStopped.store(true);
}

bool FileRendersStopped() {
    return rendersStopped.load(std::memory_order_relaxed);
}

}  // namespace device
