/*
 * Opens a software device, installs it, and only then opens the playback stack, which is passed no
 * device and so relies on that install. The silent variant runs this sequence up to three times,
 * asking for less each time: the chosen output, the null output, then the null output without
 * capture.
 */
#include "assembly/program_stack.h"

#include <utility>

#include "device/output_settings.h"
#include "device/software_mpu401.h"
#include "outputs/midi_outputs.h"

namespace assembly {
namespace {

// The device opened, but the access layer would not take it (its information block refused).
constexpr char UNUSABLE_DEVICE[] = "MPU401: the device could not be opened";

}  // namespace

ProgramStack OpenProgramStack(const device::DeviceOptions& options,
                              sequencer::PostUserMessage post) {
    device::DeviceOptions withOutputs = options;
    if (!withOutputs.openOutputs) withOutputs.openOutputs = device::OpenMidiOutputs;
    device::OpenedMpu401 opened = device::OpenSoftwareMpu401(withOutputs);
    if (opened.device == nullptr) return {nullptr, std::move(opened.failure)};
    device::InstallOpenedSoftwareMpu401(std::move(opened.device), withOutputs);
    std::unique_ptr<sequencer::PlaybackStack> stack = sequencer::OpenPlaybackStack(std::move(post));
    if (stack == nullptr) return {nullptr, UNUSABLE_DEVICE};
    return {std::move(stack), {}};
}

ProgramStack OpenProgramStackOrSilent(const device::DeviceOptions& options,
                                      sequencer::PostUserMessage post) {
    // Each attempt consumes its callback, so post is copied here and for the first fallback; only
    // the last attempt may move it.
    ProgramStack chosen = OpenProgramStack(options, post);
    if (chosen.stack != nullptr) return chosen;
    device::DeviceOptions silent = options;
    device::OutputChoice none;
    none.kind = device::OutputKind::None;
    device::ApplyChoice(silent, none);
    ProgramStack fallback = OpenProgramStack(silent, post);
    if (fallback.stack == nullptr) {
        silent.capturePath.clear();
        fallback = OpenProgramStack(silent, std::move(post));
    }
    // The first attempt's failure is returned even when a fallback opened, so a non-null stack can
    // carry failure text.
    return {std::move(fallback.stack), std::move(chosen.failure)};
}

}  // namespace assembly
