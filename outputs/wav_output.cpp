// The built-in synthesizer rendered into a WAV file at the device's clock: audio up to each
// message's sample (from its device time) is rendered before the message reaches the
// synthesizer, so the file sounds as the device played, the same on the real clock as in virtual
// time. It renders on a thread of its own (OnItsOwnThread), never under the device's lock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "outputs/file_outputs.h"
#include "outputs/fluid_synth.h"
#include "outputs/midi_outputs.h"
#include "outputs/wav_file.h"

namespace device {
namespace {

constexpr int BLOCK_FRAMES = 1024;
// After the device closes, the notes' release and the reverb ring out until this much silence,
// but no longer than the cap.
constexpr double SILENCE_TO_END_SECONDS = 0.5;
constexpr double MAX_TAIL_SECONDS = 10.0;
constexpr int SILENCE_LEVEL = 4;  // of 32767
// An interrupted render does not end on a click: the sound at the interruption fades out.
constexpr double FADE_OUT_SECONDS = 0.01;

class WavOutput : public MidiOutput {
  public:
    WavOutput(std::unique_ptr<FluidSynthInstance> synth, std::string path, double maxSilenceSeconds)
        : synth_(std::move(synth)),
          path_(std::move(path)),
          block_(BLOCK_FRAMES * 2),
          maxSilentFrames_(maxSilenceSeconds > 0
                               ? static_cast<int64_t>(maxSilenceSeconds * synth_->SampleRate())
                               : INT64_MAX) {}

    bool Open(std::string* error) {
        return file_.Open(path_, static_cast<int>(synth_->SampleRate()), 2, error);
    }

    // Once the render has stopped nothing more is heard, and the messages still in the ring
    // (in virtual time the device runs a whole ring ahead of the render) are passed over rather
    // than played into the synthesizer one by one, so that an interrupted render ends at once.
    void Send(const OutgoingMessage& message) override {
        if (RenderStopped()) return;
        RenderTo(message.seconds);
        synth_->Send(message.bytes);
    }

    void Close(double seconds) override {
        if (closed_) return;
        closed_ = true;
        RenderTo(seconds);
        RenderTail();
        if (FileRendersStopped()) FadeOut();
        std::string error;
        if (!file_.Finish(&error)) {
            NoteFileOutputFailed();
            std::fprintf(stderr, "MPU401: writing '%s' failed: %s\n", path_.c_str(), error.c_str());
        }
    }

  private:
    // A song may wait for days between two events; silence longer than the limit is cut, so
    // that a render of a few hundred bytes cannot fill the disk. A render also stops at the
    // first failed write and when the program is interrupted.
    bool RenderStopped() const { return file_.Stopped() || FileRendersStopped(); }

    void RenderTo(double seconds) {
        const auto target = static_cast<int64_t>(std::llround(seconds * synth_->SampleRate()));
        // The message just played may have ended the silence: one block is heard before a
        // silence already at the limit is cut again.
        bool heardOne = false;
        while (renderedFrames_ < target) {
            if (RenderStopped()) {
                renderedFrames_ = target;
                return;
            }
            if (heardOne && silentFrames_ >= maxSilentFrames_) {
                CutSilence(target - renderedFrames_);
                renderedFrames_ = target;
                return;
            }
            const int frames =
                static_cast<int>(std::min<int64_t>(BLOCK_FRAMES, target - renderedFrames_));
            if (RenderBlock(frames) <= SILENCE_LEVEL) {
                silentFrames_ += frames;
            } else {
                silentFrames_ = 0;
                silenceCutSaid_ = false;
            }
            heardOne = true;
        }
    }

    // Said once for each silence, however many silent messages it holds.
    void CutSilence(int64_t frames) {
        if (silenceCutSaid_) return;
        silenceCutSaid_ = true;
        const double rate = synth_->SampleRate();
        const double at = static_cast<double>(writtenFrames_) / rate;
        std::fprintf(stderr, "MPU401: '%s': a silence of %.1f s cut to %.1f s at %d:%04.1f\n",
                     path_.c_str(), static_cast<double>(silentFrames_ + frames) / rate,
                     static_cast<double>(silentFrames_) / rate, static_cast<int>(at / 60),
                     at - 60 * static_cast<int>(at / 60));
    }

    // Returns the block's peak level.
    int RenderBlock(int frames) {
        synth_->Render(block_.data(), frames);
        file_.Append(block_.data(), static_cast<size_t>(frames));
        renderedFrames_ += frames;
        writtenFrames_ += frames;
        int peak = 0;
        for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i)
            peak = std::max(peak, std::abs(int{block_[i]}));
        return peak;
    }

    // The synthesizer still sounds as it did when the render stopped; its next few milliseconds
    // go to the file falling to silence.
    void FadeOut() {
        if (file_.Stopped()) return;
        const int frames =
            std::min(BLOCK_FRAMES, static_cast<int>(FADE_OUT_SECONDS * synth_->SampleRate()) + 1);
        synth_->Render(block_.data(), frames);
        for (int frame = 0; frame < frames; ++frame) {
            const double gain = static_cast<double>(frames - 1 - frame) / (frames - 1);
            for (int channel = 0; channel < 2; ++channel) {
                int16_t& sample = block_[static_cast<size_t>(frame * 2 + channel)];
                sample = static_cast<int16_t>(std::lround(sample * gain));
            }
        }
        file_.Append(block_.data(), static_cast<size_t>(frames));
        writtenFrames_ += frames;
    }

    void RenderTail() {
        const auto quietNeeded =
            static_cast<int64_t>(SILENCE_TO_END_SECONDS * synth_->SampleRate());
        const auto maxFrames = static_cast<int64_t>(MAX_TAIL_SECONDS * synth_->SampleRate());
        int64_t quiet = 0;
        for (int64_t done = 0; done < maxFrames && quiet < quietNeeded && !RenderStopped();
             done += BLOCK_FRAMES) {
            quiet = RenderBlock(BLOCK_FRAMES) <= SILENCE_LEVEL ? quiet + BLOCK_FRAMES : 0;
        }
    }

    std::unique_ptr<FluidSynthInstance> synth_;
    std::string path_;
    WavFile file_;
    std::vector<int16_t> block_;
    int64_t renderedFrames_ = 0;  // on the device's time line, cut silences included
    int64_t writtenFrames_ = 0;   // in the file
    const int64_t maxSilentFrames_;
    int64_t silentFrames_ = 0;  // the quiet frames just rendered
    bool silenceCutSaid_ = false;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<MidiOutput> OpenWavOutput(const std::string& path, const std::string& soundFont,
                                          int sampleRate, double maxSilenceSeconds,
                                          OutputFailure* failure) {
    std::unique_ptr<FluidSynthInstance> synth = FluidSynthInstance::Create(
        soundFont, sampleRate > 0 ? sampleRate : DEFAULT_SAMPLE_RATE, failure);
    if (!synth) return nullptr;
    auto output = std::make_unique<WavOutput>(std::move(synth), path, maxSilenceSeconds);
    std::string error;
    if (!output->Open(&error)) {
        failure->reason = "cannot write '" + path + "': " + error;
        failure->hint = "set MPU401_OUTPUT to wav: and a writable path, synth, port[:NAME] or null";
        return nullptr;
    }
    return OnItsOwnThread(std::move(output));
}

}  // namespace device
