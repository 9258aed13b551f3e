// The live synthesizer's two lanes, rendered block by block as an audio callback would: a key
// sounds in the next block, a song message at its frame, and a stop's silence overtakes nothing.
#include "outputs/synth_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/audio_clock.h"
#include "outputs/fluid_synth.h"

namespace {

constexpr int FRAMES = 256;
constexpr double LATENCY = 0.0107;  // the audio path's own, as the callback reports it
constexpr float HEARD = 0.01F;      // louder than this is a note sounding

// Interleaved stereo into a buffer, noting the first loud frame of each block.
class Recorder : public device::BlockWriter {
  public:
    explicit Recorder(fluid_synth_t* synth) : synth_(synth), block_(2 * FRAMES) {}
    bool Write(int from, int to) override {
        if (to <= from) return true;
        float* at = block_.data() + 2 * from;
        fluid_synth_write_float(synth_, to - from, at, 0, 2, at, 1, 2);
        return true;
    }
    float TakePeak() override {
        float peak = 0;
        for (const float sample : block_) peak = std::max(peak, std::fabs(sample));
        return peak;
    }
    void Fade(int from, int to, float first, float last) override {
        for (int frame = from; frame < to; ++frame) {
            const float gain = device::FadeGain(frame, from, to, first, last);
            block_[static_cast<size_t>(2 * frame)] *= gain;
            block_[static_cast<size_t>(2 * frame + 1)] *= gain;
        }
    }
    // The first loud frame of the block just rendered, or -1.
    int FirstLoudFrame() const {
        for (int frame = 0; frame < FRAMES; ++frame)
            if (std::fabs(block_[static_cast<size_t>(2 * frame)]) > HEARD) return frame;
        return -1;
    }

  private:
    fluid_synth_t* synth_;
    std::vector<float> block_;
};

class SynthRendererTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* soundFont = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
        device::OutputFailure failure;
        synth = device::FluidSynthInstance::Create(
            soundFont != nullptr ? soundFont : "/usr/share/sounds/sf2/TimGM6mb.sf2", 48000,
            &failure);
        ASSERT_TRUE(synth) << failure.reason;
        renderer =
            std::make_unique<device::SynthRenderer>(*synth, device::HeardClock::Reports::Exact);
        recorder = std::make_unique<Recorder>(synth->Synth());
    }

    // One callback when the sound before it has played, as a sound server asks for blocks;
    // returns the block's first loud frame.
    int RenderBlock() {
        const double due = start + blocks++ * FRAMES / 48000.0;
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(due))));
        const double now = device::AudioClock::SteadySeconds();
        renderer->Render(now, now + LATENCY, FRAMES, *recorder);
        return recorder->FirstLoudFrame();
    }
    // A message handed over by the device now, on its clock; immediate: a key or a stop.
    void Send(std::vector<uint8_t> bytes, bool immediate) {
        const double now = renderer->Clock()->Now();
        renderer->Send(device::OutgoingMessage{now, now, bytes, immediate});
    }

    // A voice of the key on channel 0 is held: struck and not yet let go.
    bool Held(int key) const {
        fluid_voice_t* voices[64] = {};
        fluid_synth_get_voicelist(synth->Synth(), voices, 64, -1);
        for (fluid_voice_t* voice : voices) {
            if (voice == nullptr) break;
            if (fluid_voice_get_channel(voice) == 0 && fluid_voice_get_key(voice) == key &&
                fluid_voice_is_on(voice))
                return true;
        }
        return false;
    }

    std::unique_ptr<device::FluidSynthInstance> synth;
    std::unique_ptr<device::SynthRenderer> renderer;
    std::unique_ptr<Recorder> recorder;
    double start = device::AudioClock::SteadySeconds();
    int blocks = 0;
};

TEST_F(SynthRendererTest, AKeySoundsInTheNextBlockASongNoteOneLatencyLater) {
    RenderBlock();
    Send({0x90, 60, 127}, true);
    EXPECT_GE(RenderBlock(), 0) << "the key waited";
    Send({0x80, 60, 0}, true);
    Send({0xC0, 0}, true);
    for (int block = 0; block < 200 && RenderBlock() >= 0; ++block) {
    }
    // The same note from the song: silent for the song latency, then sounding.
    Send({0x90, 62, 127}, false);
    int silentBlocks = 0;
    while (RenderBlock() < 0 && silentBlocks < 100) ++silentBlocks;
    EXPECT_GE(silentBlocks, 1) << "the song's note did not keep its latency";
    EXPECT_LT(silentBlocks, 100) << "the song's note never sounded";
}

TEST_F(SynthRendererTest, AStopsSilenceGoesAfterTheSongNotesBeforeItAndLeavesNoneSounding) {
    RenderBlock();
    // The device played a note just before the stop; its frame is still a latency away.
    Send({0x90, 64, 127}, false);
    Send({0xB0, 64, 0}, true);
    Send({0xB0, 123, 0}, true);
    // What sounds of it ends with the silence's release: then nothing.
    for (int block = 0; block < 60; ++block) RenderBlock();
    for (int block = 0; block < 20; ++block) {
        EXPECT_LT(RenderBlock(), 0) << "the song's note sounds on after the stop, block " << block;
    }
}

// A stop ends the song's notes with note-offs, sent at once: one for a note the device played
// just before the stop, still waiting for its frame, must not overtake it, or the note would
// start after its end and sound on.
struct StopRelease {
    const char* name;
    std::vector<uint8_t> noteOff;
};

void PrintTo(const StopRelease& release, std::ostream* os) {
    *os << release.name;
}

class SongNoteBeforeAStop : public SynthRendererTest,
                            public testing::WithParamInterface<StopRelease> {};

INSTANTIATE_TEST_SUITE_P(Releases, SongNoteBeforeAStop,
                         testing::Values(StopRelease{"note_off", {0x80, 64, 0}},
                                         StopRelease{"note_on_of_velocity_0", {0x90, 64, 0}}),
                         [](const testing::TestParamInfo<StopRelease>& param) {
                             return std::string(param.param.name);
                         });

TEST_P(SongNoteBeforeAStop, EndsWithTheStopsReleaseAndSoundsNoMore) {
    RenderBlock();
    Send({0x90, 64, 127}, false);
    Send(GetParam().noteOff, true);
    for (int block = 0; block < 60; ++block) RenderBlock();
    EXPECT_FALSE(Held(64)) << "the note began after its release";
    for (int block = 0; block < 20; ++block) {
        EXPECT_LT(RenderBlock(), 0) << "the song's note sounds on after the stop, block " << block;
    }
}

TEST_F(SynthRendererTest, AKeyLetGoEndsAtOnceWhileAnotherKeysSongNoteWaits) {
    RenderBlock();
    Send({0x90, 60, 127}, true);
    RenderBlock();
    ASSERT_TRUE(Held(60));
    Send({0x90, 62, 127}, false);  // a latency away
    Send({0x80, 60, 0}, true);
    RenderBlock();
    EXPECT_FALSE(Held(60)) << "the key's release waited for the song";
    EXPECT_FALSE(Held(62)) << "the song's note came before its latency";
}

// The stop's release of a song note still waiting is held back; a key struck on the same note
// meanwhile is the player's, and the held-back release must not end it.
TEST_F(SynthRendererTest, AKeyStruckWhileTheStopsReleaseOfItsNoteWaitsSoundsOn) {
    RenderBlock();
    Send({0x90, 64, 127}, false);
    Send({0x80, 64, 0}, true);
    Send({0x90, 64, 100}, true);
    for (int block = 0; block < 60; ++block) RenderBlock();
    EXPECT_TRUE(Held(64)) << "the key played live was ended by the stop";
    Send({0x80, 64, 0}, true);
    RenderBlock();
    EXPECT_FALSE(Held(64)) << "the key's own release ends it";
}

}  // namespace
