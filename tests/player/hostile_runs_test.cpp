// quenbry-play given what a hostile user or machine gives it: paths that are not song files,
// outputs that name the song itself, a disk that fills up during a recording.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "midi/note_tracker.h"
#include "smf/smf_bytes.h"
#include "tests/player/player_process.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

namespace playertest {
namespace {

using smf::Bytes;

const char* TestSoundFont() {
    const char* path = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    return path != nullptr ? path : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// Notes on channel 1 a sixteenth apart at division 96 and 120 beats per minute.
Bytes Notes(int count) {
    Bytes track;
    for (int i = 0; i < count; ++i) {
        const auto key = static_cast<uint8_t>(48 + i % 24);
        track.insert(track.end(), {0x00, 0x90, key, 0x64, 0x18, 0x80, key, 0x00});
    }
    return smf::File(smf::Header(0, 1, 96), {track});
}

class HostileRun : public testing::Test {
  protected:
    const testsupport::TestFolder scratch{"hostile"};
    const fs::path folder = scratch.Path();
    const fs::path song = folder / "song.mid";

    void WriteSong(const Bytes& bytes) const {
        std::ofstream(song, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ProcessRun Play(ProcessOptions options) const {
        options.environment.emplace_back("MPU401_SOUNDFONT", TestSoundFont());
        return RunProcess(QUENBRY_PLAY, folder, options);
    }
};

// A song path that blocks on open or is no file at all: refused at once, as a bad file or, for a
// folder, as a name that cannot be opened.
using testsupport::PrintTo;

struct SongPathCase {
    const char* description;
    std::function<bool(const fs::path& at)> make;
    const char* cannotOpenReason = nullptr;  // null: the header check refuses it
};

class SongPathThatIsNoSong : public HostileRun, public testing::WithParamInterface<SongPathCase> {};

TEST_P(SongPathThatIsNoSong, IsRefusedAtOnceWithoutWaiting) {
    const fs::path path = folder / "not-a-song.mid";
    if (!GetParam().make(path)) GTEST_SKIP() << "cannot make " << GetParam().description;
    ProcessOptions options;
    options.arguments = {"--output", "null", "--virtual-time", path.string()};
    options.limit = 10s;
    const ProcessRun run = Play(options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, GetParam().cannotOpenReason != nullptr
                           ? "quenbry-play: cannot open " + path.string() + ": " +
                                 GetParam().cannotOpenReason + "\n"
                           : "Error: Bad File format - missing or invalid header\n");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SongPathThatIsNoSong,
    testing::Values(
        SongPathCase{"a FIFO without a writer",
                     [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        SongPathCase{"a link to a FIFO",
                     [](const fs::path& at) {
                         const fs::path fifo = at.string() + ".fifo";
                         return ::mkfifo(fifo.c_str(), 0600) == 0 &&
                                ::symlink(fifo.c_str(), at.c_str()) == 0;
                     }},
        SongPathCase{"an endless device",
                     [](const fs::path& at) { return ::symlink("/dev/zero", at.c_str()) == 0; }},
        SongPathCase{"a folder", [](const fs::path& at) { return fs::create_directory(at); },
                     "is a directory"}),
    [](const testing::TestParamInfo<SongPathCase>& param) {
        return testsupport::CaseName(param.param.description);
    });

// An output naming the song file by some path: refused before it is opened (which would empty
// it), and the song is left as it was.
struct SameFileCase {
    const char* description;
    // Makes the output's path from the song's; returns the player's output arguments.
    std::function<std::vector<std::string>(const fs::path& folder, const fs::path& song)> outputs;
};

class OutputThatIsTheSong : public HostileRun, public testing::WithParamInterface<SameFileCase> {};

TEST_P(OutputThatIsTheSong, IsRefusedAndTheSongKept) {
    const Bytes bytes = Notes(4);
    WriteSong(bytes);
    ProcessOptions options;
    options.arguments = GetParam().outputs(folder, song);
    options.arguments.insert(options.arguments.end(), {"--virtual-time", song.string()});
    const ProcessRun run = Play(options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("is the song file"), std::string::npos) << run.err;
    EXPECT_EQ(ReadWhole(song), std::string(bytes.begin(), bytes.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputThatIsTheSong,
    testing::Values(
        SameFileCase{
            "capture by the same path",
            [](const fs::path&, const fs::path& song) {
                return std::vector<std::string>{"--output", "null", "--capture", song.string()};
            }},
        SameFileCase{"capture by another path to it",
                     [](const fs::path& folder, const fs::path& song) {
                         fs::create_directory(folder / "sub");
                         return std::vector<std::string>{
                             "--output", "null", "--capture",
                             (folder / "sub" / ".." / song.filename()).string()};
                     }},
        SameFileCase{"capture through a symbolic link",
                     [](const fs::path& folder, const fs::path& song) {
                         fs::create_symlink(song, folder / "link.txt");
                         return std::vector<std::string>{"--output", "null", "--capture",
                                                         (folder / "link.txt").string()};
                     }},
        SameFileCase{"WAV by the same path",
                     [](const fs::path&, const fs::path& song) {
                         return std::vector<std::string>{"--output", "wav:" + song.string()};
                     }},
        SameFileCase{
            "WAV through a hard link",
            [](const fs::path& folder, const fs::path& song) {
                fs::create_hard_link(song, folder / "out.wav");
                return std::vector<std::string>{"--output", "wav:" + (folder / "out.wav").string()};
            }}),
    [](const testing::TestParamInfo<SameFileCase>& param) {
        return testsupport::CaseName(param.param.description);
    });

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

TEST_F(HostileRun, ARecordingOnAFullDiskExitsWithOneAndLeavesAValidWavOfWhatWasWritten) {
    WriteSong(Notes(64));  // eight seconds: far more than the disk takes
    const fs::path wav = folder / "out.wav";
    ProcessOptions options;
    options.arguments = {"--output", "wav:" + wav.string(), "--virtual-time", song.string()};
    options.fileSizeLimit = 100000;  // about half a second of audio
    const ProcessRun run = Play(options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("writing '" + wav.string() + "' failed"), std::string::npos) << run.err;
    const std::string file = ReadWhole(wav);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(36, 4), "data");
    const uint32_t data = LittleEndian32(file, 40);
    EXPECT_GT(data, 0u) << "the header counts what was written";
    EXPECT_EQ(data % 4, 0u) << "whole stereo frames";
    EXPECT_EQ(file.size(), 44u + data);
    EXPECT_EQ(LittleEndian32(file, 4), 36u + data);
}

TEST_F(HostileRun, ACaptureOnAFullDiskExitsWithOne) {
    WriteSong(Notes(400));
    const fs::path capture = folder / "capture.txt";
    ProcessOptions options;
    options.arguments = {"--output",  "null",           "--virtual-time",
                         "--capture", capture.string(), song.string()};
    options.fileSizeLimit = 4096;
    const ProcessRun run = Play(options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("writing capture file"), std::string::npos) << run.err;
}

// A few bytes that wait for hours: in virtual time the render cuts the silence to the limit, with
// a line, instead of writing hours of nothing.
struct SilenceCase {
    const char* description;
    std::vector<std::string> options;
    double longestSeconds;  // of audio in the file
    bool saysSo;
};

class LongSilenceInARender : public HostileRun, public testing::WithParamInterface<SilenceCase> {};

TEST_P(LongSilenceInARender, IsCutToTheLimitWithALine) {
    // A note, a rest of 0x1FFFFF ticks (three hours at 96 per quarter note), a note of 2 s.
    WriteSong(smf::File(smf::Header(0, 1, 96),
                        {{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0xFF, 0xFF, 0x7F, 0x90,
                          0x3E, 0x64, 0x83, 0x00, 0x80, 0x3E, 0x00}}));
    const fs::path wav = folder / "out.wav";
    ProcessOptions options;
    options.arguments = GetParam().options;
    options.arguments.insert(options.arguments.end(),
                             {"--output", "wav:" + wav.string(), "--virtual-time", song.string()});
    options.limit = 120s;
    const ProcessRun run = Play(options);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.find("a silence of") != std::string::npos, GetParam().saysSo) << run.err;
    const std::string file = ReadWhole(wav);
    ASSERT_GE(file.size(), 44u);
    const double seconds = static_cast<double>(file.size() - 44) / (44100.0 * 4);
    EXPECT_LT(seconds, GetParam().longestSeconds);
    // The second note sounds whole after the cut silence: after a second or more of silence
    // the file is loud again for as long as the note is held.
    size_t quietFrames = 0;
    size_t soundAfterSilence = 0;  // frame of the first loud sample after the silence
    size_t lastLoud = 0;
    for (size_t frame = 0; 44 + frame * 4 + 4 <= file.size(); ++frame) {
        const size_t at = 44 + frame * 4;
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(
            static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8));
        if (std::abs(int{sample}) <= 8) {
            ++quietFrames;
            continue;
        }
        if (soundAfterSilence == 0 && quietFrames >= 44100) soundAfterSilence = frame;
        quietFrames = 0;
        lastLoud = frame;
    }
    ASSERT_GT(soundAfterSilence, 0u) << "the note after the silence is in the file";
    EXPECT_GE(static_cast<double>(lastLoud - soundAfterSilence) / 44100.0, 1.9)
        << "the note after the silence is held for its 2 s";
    EXPECT_EQ(run.err.find("a silence of"), run.err.rfind("a silence of")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Limits, LongSilenceInARender,
                         testing::Values(SilenceCase{"the default of a minute", {}, 75, true},
                                         SilenceCase{
                                             "two seconds", {"--max-silence", "2"}, 8, true}),
                         [](const testing::TestParamInfo<SilenceCase>& param) {
                             return testsupport::CaseName(param.param.description);
                         });

// Ctrl+C during a render in virtual time, which runs far ahead of real time: the run ends at once
// with the signal's status, the song silenced (the render fades out to a silent last frame; the
// capture ends with the note-off of the song's note then sounding, nothing left sounding) and
// the WAV's header counting what was written.
struct InterruptCase {
    const char* description;
    bool capture;
};

class InterruptedRender : public HostileRun, public testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedRender, EndsAtOnceSilencedWithAValidWav) {
    WriteSong(Notes(30000));  // an hour of sixteenths
    const fs::path wav = folder / "out.wav";
    const fs::path capture = folder / "capture.txt";
    ProcessOptions options;
    options.arguments = {"--output", "wav:" + wav.string(), "--virtual-time"};
    if (GetParam().capture)
        options.arguments.insert(options.arguments.end(), {"--capture", capture.string()});
    options.arguments.push_back(song.string());
    options.signal = SIGINT;
    // Well into the render: a few seconds of audio are in the file.
    options.ready = [&wav] {
        std::error_code error;
        return fs::file_size(wav, error) > 1000000 && !error;
    };
    const ProcessRun run = Play(options);
    EXPECT_EQ(run.exitStatus, 128 + SIGINT) << run.err;
    ASSERT_TRUE(run.endedAfterSignal.has_value());
    // Generous for a loaded machine; the time it takes is measured by signal_exit_bench.
    EXPECT_LT(*run.endedAfterSignal, 5s);
    RecordProperty(
        "ms_from_signal_to_exit",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*run.endedAfterSignal).count()));

    const std::string file = ReadWhole(wav);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(36, 4), "data");
    const uint32_t data = LittleEndian32(file, 40);
    EXPECT_GT(data, 1000000u - 44u);
    EXPECT_EQ(data % 4, 0u) << "whole stereo frames";
    EXPECT_EQ(file.size(), 44u + data) << "the header counts what was written";
    EXPECT_EQ(LittleEndian32(file, 4), 36u + data);
    EXPECT_LT(data, 44100u * 4 * 3600) << "the render stopped before the song's end";
    // It fades out rather than ending on a click in the middle of the music.
    EXPECT_EQ(LittleEndian32(file, file.size() - 4), 0u) << "the last frame is silent";

    if (!GetParam().capture) return;
    const std::string text = ReadWhole(capture);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the capture ends in a whole line";
    const std::vector<std::vector<uint8_t>> messages = CapturedMessages(text);
    midi::NoteTracker tracker;
    for (const auto& bytes : messages) tracker.Apply(bytes);
    EXPECT_EQ(tracker.SoundingNotes(), (std::vector<std::pair<int, int>>{}));
    // The stop's silence closes the capture: after the song's last note-on only releases come
    // (its own note-off, or the stop's for the note it left sounding).
    const auto start = std::find_if(messages.rbegin(), messages.rend(), [](const auto& bytes) {
        return bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0;
    });
    ASSERT_NE(start, messages.rend());
    for (auto it = messages.rbegin(); it != start; ++it) {
        const std::vector<uint8_t>& bytes = *it;
        ASSERT_EQ(bytes.size(), 3u);
        const bool release =
            (bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0);
        EXPECT_TRUE(release) << "a message after the song's last note-on that is no release";
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, InterruptedRender,
                         testing::Values(InterruptCase{"a WAV render", false},
                                         InterruptCase{"a WAV render with a capture", true}),
                         [](const testing::TestParamInfo<InterruptCase>& param) {
                             return testsupport::CaseName(param.param.description);
                         });

}  // namespace
}  // namespace playertest
