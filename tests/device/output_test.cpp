// Choosing and opening the outputs: the environment, the one-line failures, the capture file and
// the synthesizer rendered to WAV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/software_mpu401.h"
#include "device_host.h"
#include "outputs/midi_outputs.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"
#include "tests/support/whole_file.h"

namespace devicetest {
namespace {

// Checks outputs from the choice of options to the files they leave behind. The failure tests
// install options, open the device by name and examine the single line on stderr; the capture and
// WAV tests run a DeviceHost on a virtual clock, let it go out of scope and then read the file
// back. Tests that render or must get past the font check take their SoundFont from TestSoundFont,
// which prefers QUENBRY_SOUNDFONT_FOR_TESTS and otherwise uses a fixed system path. Environment
// variables belong to the whole process, so tests that set them also remove them.
const char* TestSoundFont() {
    const char* path = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    return path != nullptr ? path : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

TEST(DeviceOptionsTest, EnvironmentChoosesOutputCaptureSoundFontAndMidiApi) {
    // The final 1 overwrites a value inherited from the shell, so the result does not depend on
    // who runs the test.
    setenv("MPU401_OUTPUT", "port:Synth", 1);
    setenv("MPU401_CAPTURE", "/tmp/capture.txt", 1);
    setenv("MPU401_SOUNDFONT", "/tmp/font.sf2", 1);
    setenv("MPU401_MIDI_API", "jack", 1);
    const device::DeviceOptions options = device::OptionsFromEnvironment();
    EXPECT_EQ(device::OutputText(options.output), "port:Synth");
    EXPECT_EQ(options.capturePath, "/tmp/capture.txt");
    EXPECT_EQ(options.soundFont, "/tmp/font.sf2");
    EXPECT_EQ(options.midiApi, "jack");
    EXPECT_FALSE(options.virtualTime);
    // Left in place, these would leak into later tests in this process that read the environment.
    for (const char* name :
         {"MPU401_OUTPUT", "MPU401_CAPTURE", "MPU401_SOUNDFONT", "MPU401_MIDI_API"}) {
        unsetenv(name);
    }
}

TEST(DeviceOptionsTest, UnsetOrEmptyOutputMeansTheBuiltInSynthesizer) {
    unsetenv("MPU401_OUTPUT");
    EXPECT_EQ(device::OptionsFromEnvironment().output.kind, device::OutputKind::Synth);
    // An empty variable counts as unset here, although ParseOutputText refuses an empty text.
    setenv("MPU401_OUTPUT", "", 1);
    EXPECT_EQ(device::OptionsFromEnvironment().output.kind, device::OutputKind::Synth);
    unsetenv("MPU401_OUTPUT");
}

using testsupport::PrintTo;

// Strings rather than char pointers, because rows are joined from constants at run time. Every
// part in lineContains must occur in the printed line, in no particular order.
struct OpenFailure {
    const char* name;
    std::string output;
    std::string soundFont;
    std::string midiApi;
    std::string capturePath;
    std::vector<std::string> lineContains;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, FailsTheOpenWithOneLineThatSaysWhatAndHowToChooseAnother) {
    const OpenFailure& failure = GetParam();
    device::DeviceOptions options;
    // An unknown text such as "speaker" is not refused here but only remembered; the refusal under
    // test comes from DeviceOpen.
    device::ApplyOutputText(options, failure.output);
    options.soundFont = failure.soundFont;
    options.midiApi = failure.midiApi;
    options.capturePath = failure.capturePath;
    options.virtualTime = true;
    options.openOutputs = device::OpenMidiOutputs;
    device::InstallSoftwareMpu401(options);
    platform::DeviceHandle handle = nullptr;
    ::testing::internal::CaptureStderr();
    const uint32_t result = platform::DeviceOpen(mpu::MPU_DEVICE_NAME, &handle);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, platform::DEVICE_ERROR_OPEN_FAILED);
    EXPECT_EQ(handle, nullptr);
    // Must stop on an empty string: size() - 1 would wrap round to npos, which is also what find
    // returns, and the one-line check below would pass.
    ASSERT_FALSE(printed.empty());
    // The first newline has to be the last character, which makes the output exactly one line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(printed.rfind("MPU401: cannot open ", 0), 0u) << printed;
    for (const std::string& part : failure.lineContains) {
        EXPECT_NE(printed.find(part), std::string::npos) << printed << "lacks: " << part;
    }
}

// Must not exist, since rows rely on the system's "No such file or directory" for files beneath
// it.
const std::string NO_DIRECTORY = "/nonexistent-quenbry-directory/";
// Includes the newline, so a row that expects this hint also pins it to the end of the line.
const std::string OUTPUT_HINT = "(set MPU401_OUTPUT to synth, wav:PATH, port[:NAME] or null)\n";

// Each row leaves only one thing to go wrong. WavInMissingDirectory gets a real SoundFont, or the
// font would be reported instead of the path, and CaptureInMissingDirectory uses "null" so that
// only the capture file can fail. NoSuchPort gives the text before and after the reason, leaving
// the reason itself open.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"UnknownOutput",
                    "speaker",
                    "",
                    "",
                    "",
                    {"MPU401: cannot open output 'speaker': unknown output " + OUTPUT_HINT}},
        OpenFailure{"PortWithEmptyName", "port:", "", "", "", {"unknown output " + OUTPUT_HINT}},
        OpenFailure{"NoSuchPort",
                    "port:no-such-port-quenbry",
                    "",
                    "",
                    "",
                    {"MPU401: cannot open output 'port:no-such-port-quenbry': ", OUTPUT_HINT}},
        OpenFailure{"UnknownMidiApi",
                    "port",
                    "",
                    "winmm",
                    "",
                    {"unknown MIDI API 'winmm'", "MPU401_MIDI_API"}},
        OpenFailure{
            "NoSoundFontFile",
            "synth",
            NO_DIRECTORY + "gm.sf2",
            "",
            "",
            {"'synth': no SoundFont file '" + NO_DIRECTORY + "gm.sf2'", "MPU401_SOUNDFONT"}},
        OpenFailure{"SoundFontThatIsNotOne",
                    "wav:" + testsupport::UniqueTempPath("unused.wav"),
                    "/etc/hostname",
                    "",
                    "",
                    {"'/etc/hostname' is not a SoundFont", "MPU401_SOUNDFONT"}},
        OpenFailure{"WavInMissingDirectory",
                    "wav:" + NO_DIRECTORY + "song.wav",
                    TestSoundFont(),
                    "",
                    "",
                    {"cannot write '" + NO_DIRECTORY + "song.wav': No such file or directory"}},
        OpenFailure{"CaptureInMissingDirectory",
                    "null",
                    "",
                    "",
                    NO_DIRECTORY + "capture.txt",
                    {"MPU401: cannot open capture file '" + NO_DIRECTORY +
                         "capture.txt': No such file or directory",
                     "MPU401_CAPTURE"}}),
    [](const auto& param) { return std::string(param.param.name); });

// The device names no output of its own: options without an opener refuse every open with one
// line, as a failed output does.
TEST(NoOutputOpenerTest, RefusesTheOpenWithOneLineThatSaysSo) {
    // openOutputs stays unset; virtualTime is the only option changed.
    device::DeviceOptions options;
    options.virtualTime = true;
    ::testing::internal::CaptureStderr();
    // The same refusal is provoked twice, directly and then through DeviceOpen, so the captured
    // text must hold the line two times.
    const device::OpenedMpu401 opened = device::OpenSoftwareMpu401(options);
    device::InstallSoftwareMpu401(options);
    platform::DeviceHandle handle = nullptr;
    const uint32_t result = platform::DeviceOpen(mpu::MPU_DEVICE_NAME, &handle);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened.device, nullptr);
    EXPECT_EQ(opened.failure,
              "MPU401: cannot open an output: the device was given nothing to open one");
    EXPECT_EQ(result, platform::DEVICE_ERROR_OPEN_FAILED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(printed, opened.failure + "\n" + opened.failure + "\n");
}

TEST(CaptureTest, WritesOneLinePerMessageWithMicrosecondTimesAndHexBytes) {
    VirtualSetup setup;
    device::DeviceOptions options = setup.Options();
    options.capturePath = testsupport::UniqueTempPath("capture.txt");
    {
        // The host ends with this block, so the capture is complete and closed before it is read
        // below.
        DeviceHost host(options);
        ASSERT_TRUE(host.Opened());
        host.Start();
        // The first byte is the wait in clock ticks before the message. One tick is 5 ms here, so
        // 0x00 gives 0.000000 and the 0x01 of the next answer gives 0.005000.
        EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
        EXPECT_EQ(host.Answer({0x01, 0x80, 0x3C, 0x00}), 0u);  // 5 ms later
        ASSERT_TRUE(host.WaitForRequest());
        // A system message has no timing byte and is stamped with the current time, hence the
        // second 0.005000 in the file.
        EXPECT_EQ(host.PausedCommand(mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, {0xF0, 0x7E, 0x7F, 0xF7}),
                  0u);
    }
    EXPECT_EQ(testsupport::ReadWhole(options.capturePath),
              "0.000000 90 3C 64\n"
              "0.005000 80 3C 00\n"
              "0.005000 F0 7E 7F F7\n");
    std::remove(options.capturePath.c_str());
}

// A 16-bit stereo WAV file: its header's sizes and its samples.
struct Wav {
    uint32_t sampleRate = 0;
    std::vector<int16_t> samples;  // interleaved
    // Stays false when Read gives up early, so a caller has to check it before using the other
    // members.
    bool headerConsistent = false;

    static Wav Read(const std::string& path) {
        const std::string bytes = testsupport::ReadWhole(path);
        Wav wav;
        // Accepts only the plain 44-byte header, with the data chunk straight after a 16-byte
        // format chunk. The size test comes first because compare throws when its position lies
        // beyond the string, and the subtractions below would wrap.
        if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 ||
            bytes.compare(8, 4, "WAVE") != 0 || bytes.compare(36, 4, "data") != 0) {
            return wav;
        }
        auto u32 = [&](size_t at) {
            uint32_t value = 0;
            // WAV numbers are little-endian, so the loop goes from the highest byte down: 44 AC 00
            // 00 becomes 0xAC44, or 44100. The cast prevents a negative char such as 0xAC from
            // filling the upper bits with ones.
            for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
            return value;
        };
        wav.sampleRate = u32(24);
        // The RIFF size leaves out its own first 8 bytes and the data size leaves out the 44 of
        // the header. Offsets 20 and 32 each hold two 16-bit fields: format 1 (PCM) below 2
        // channels, and the block size below 16 bits per sample.
        wav.headerConsistent = u32(4) == bytes.size() - 8 && u32(40) == bytes.size() - 44 &&
                               (u32(20) & 0xFFFF) == 1 && (u32(20) >> 16) == 2 &&
                               (u32(32) >> 16) == 16;
        // The division drops an odd last byte, so the copy cannot read past the string.
        wav.samples.resize((bytes.size() - 44) / 2);
        std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
        return wav;
    }
    // Two samples make one frame: 529200 samples at 44100 Hz are 6 seconds.
    double Seconds() const { return static_cast<double>(samples.size()) / 2.0 / sampleRate; }
    // Times become whole frames before doubling, so the window starts on a left sample: 0.05 s is
    // frame 2205, index 4410. The end is clamped to the file, and an empty window returns 0.
    int Peak(double from, double to) const {
        int peak = 0;
        const size_t end = std::min(samples.size(), static_cast<size_t>(to * sampleRate) * 2);
        for (size_t i = static_cast<size_t>(from * sampleRate) * 2; i < end; ++i) {
            // As int the magnitude of -32768 fits; in 16 bits it would not.
            peak = std::max(peak, std::abs(int{samples[i]}));
        }
        return peak;
    }
};

TEST(WavOutputTest, RendersTheNotesAtTheirTimesAndSilenceAfterTheEnd) {
    VirtualSetup setup;
    device::DeviceOptions options = setup.Options("wav:" + testsupport::UniqueTempPath("tune.wav"));
    options.soundFont = TestSoundFont();
    {
        DeviceHost host(options);
        ASSERT_TRUE(host.Opened());
        host.Start();
        // With 5 ms ticks, the leading 0x64 of the following answers is 100 ticks, or 0.5 s after
        // the message before. The 0x64 at the end of a note-on is its velocity.
        EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
        EXPECT_EQ(host.Answer({0x64, 0x80, 0x3C, 0x00}), 0u);  // off at 0.5 s
        EXPECT_EQ(host.Answer({0x64, 0x90, 0x43, 0x64}), 0u);  // on at 1.0 s
        EXPECT_EQ(host.Answer({0x64, 0x80, 0x43, 0x00}), 0u);  // off at 1.5 s
        ASSERT_TRUE(host.WaitForRequest());
        // The last note-off is at 1.5 s, and 4.5 s more make the 6 s that the length check
        // expects.
        setup.clock->Advance(4.5);  // the device stays open until 6 s
    }
    const Wav wav = Wav::Read(options.output.wavPath);
    ASSERT_TRUE(wav.headerConsistent);
    EXPECT_EQ(wav.sampleRate, 44100u);
    // This also supports the silence check: in a file shorter than 5 s that window would be empty
    // and its peak 0.
    EXPECT_GE(wav.Seconds(), 6.0);
    // Both windows stay 50 ms inside their note, away from its attack and its release.
    EXPECT_GT(wav.Peak(0.05, 0.45), 200);
    EXPECT_GT(wav.Peak(1.05, 1.45), 200);
    // Starts 3.5 s after the last note-off, so the sound has had time to die away; a peak of 4 out
    // of 32767 still counts as silence.
    EXPECT_LE(wav.Peak(5.0, wav.Seconds()), 4);
    std::remove(options.output.wavPath.c_str());
}

}  // namespace
}  // namespace devicetest
