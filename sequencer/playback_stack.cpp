#include "sequencer/playback_stack.h"

#include <utility>

namespace sequencer {

PlaybackStack::~PlaybackStack() {
    sequencer.reset();
    // Closing twice is harmless: a rig may already have closed the output to release a producer.
    mpu::CloseOutput(output);
}

std::unique_ptr<PlaybackStack> OpenPlaybackStack(PostUserMessage post) {
    // The record holds the queue's system-exclusive pool: too big for the stack.
    auto stack = std::make_unique<PlaybackStack>();
    if (!mpu::OpenOutput(stack->output)) return nullptr;
    mpu::StartOutput(stack->output);
    stack->sequencer = CreateSequencer(stack->target, std::move(post));
    return stack;
}

}  // namespace sequencer
