// The device's settings as the shell and the player use them: the output texts, the system's
// MIDI ports listed afresh, and a failure's hint naming what set the failing output.
#include "device/output_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/software_mpu401.h"
#include "outputs/midi_outputs.h"
#include "outputs/offered_outputs.h"
#include "platform/char_device.h"
#include "tests/support/case_name.h"
#include "tests/support/jack_midi_sink.h"

namespace devicetest {
namespace {

using device::OutputChoice;
using device::OutputKind;

// Follows an output setting from its text to the typed choice, into the device options and finally
// into the line printed when opening fails. One table sends texts through ParseOutputText and back
// through OutputText, another applies them to options that already hold a choice. The port list is
// compared while a JACK client lives and after it has gone, which needs a running server. The last
// table opens a device that must fail and checks which setting its message names.
struct TextCase {
    const char* text;
    OutputKind kind;
    const char* port;
    const char* wavPath;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TextCase;
// without it a failing row would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class OutputTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(OutputTextTest, ReadsAndWritesTheSameText) {
    const std::optional<OutputChoice> choice = device::ParseOutputText(GetParam().text);
    // Stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->kind, GetParam().kind);
    EXPECT_EQ(choice->port, GetParam().port);
    EXPECT_EQ(choice->wavPath, GetParam().wavPath);
    EXPECT_EQ(device::OutputText(*choice), GetParam().text);
}

// Only the first colon separates: "port:probe:in" yields the port "probe:in", and a path keeps its
// spaces. A bare "port" is valid with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Texts, OutputTextTest,
    testing::Values(TextCase{"synth", OutputKind::Synth, "", ""},
                    TextCase{"null", OutputKind::None, "", ""},
                    TextCase{"port", OutputKind::Port, "", ""},
                    TextCase{"port:probe:in", OutputKind::Port, "probe:in", ""},
                    TextCase{"wav:/tmp/a b.wav", OutputKind::Wav, "", "/tmp/a b.wav"}),
    [](const testing::TestParamInfo<TextCase>& param) {
        // gtest allows only letters, digits and underscores in a case name, while these texts hold
        // colons, slashes and spaces.
        return testsupport::CaseName(param.param.text);
    });

TEST(OutputText, TextsThatNameNoOutputAreRefused) {
    // Matching is exact and case-sensitive, so neither "synthesizer" nor "Synth" passes for
    // "synth", and a colon must be followed by something.
    for (const char* text : {"", "wav:", "port:", "synthesizer", "Synth"}) {
        EXPECT_FALSE(device::ParseOutputText(text).has_value()) << text;
    }
}

struct EdgeCase {
    const char* text;
    OutputKind kind;  // what the options then choose
    const char* unknownOutput;
};
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class OutputTextEdgeTest : public testing::TestWithParam<EdgeCase> {};

// A text read at the edge sets the typed choice; one that names no output leaves the choice as
// it was and is kept, so that opening refuses it by name.
TEST_P(OutputTextEdgeTest, SetsTheChoiceOrKeepsTheTextThatNamesNone) {
    device::DeviceOptions options;
    // Starts from Wav, a kind that no accepted row selects, so the final kind tells whether the
    // choice was replaced: "null" ends as None, while "speaker" leaves Wav and is itself kept in
    // unknownOutput.
    device::ApplyOutputText(options, "wav:/tmp/before.wav");
    device::ApplyOutputText(options, GetParam().text);
    EXPECT_EQ(options.output.kind, GetParam().kind);
    EXPECT_EQ(options.unknownOutput, GetParam().unknownOutput);
}

INSTANTIATE_TEST_SUITE_P(Texts, OutputTextEdgeTest,
                         testing::Values(EdgeCase{"null", OutputKind::None, ""},
                                         EdgeCase{"port:probe:in", OutputKind::Port, ""},
                                         EdgeCase{"synth", OutputKind::Synth, ""},
                                         EdgeCase{"speaker", OutputKind::Wav, "speaker"},
                                         EdgeCase{"port:", OutputKind::Wav, "port:"},
                                         EdgeCase{"wav:", OutputKind::Wav, "wav:"}),
                         [](const testing::TestParamInfo<EdgeCase>& param) {
                             return testsupport::CaseName(param.param.text);
                         });

TEST(OutputTextEdge, AChoiceAfterAnUnknownTextReplacesIt) {
    device::DeviceOptions options;
    device::ApplyOutputText(options, "speaker");
    // A typed choice must clear the remembered text, or opening would still refuse the earlier
    // "speaker".
    device::ApplyChoice(options, OutputChoice{OutputKind::None, "", "", ""});
    EXPECT_EQ(options.unknownOutput, "");
    // Sets the unknown text again, since the choice above cleared it, to show that an accepted
    // text clears it too.
    device::ApplyOutputText(options, "speaker");
    device::ApplyOutputText(options, "null");
    EXPECT_EQ(options.unknownOutput, "");
}

TEST(OutputChoiceTest, APortChoiceCarriesItsSystem) {
    device::DeviceOptions options;
    // The third field is the port's system. It ends up in midiApi because the text form has no
    // place for it.
    device::ApplyChoice(options, OutputChoice{OutputKind::Port, "probe:in", "jack", ""});
    EXPECT_EQ(device::OutputText(options.output), "port:probe:in");
    EXPECT_EQ(options.midiApi, "jack");
}

TEST(MidiPortList, AJackClientsInputIsListedOnceItExistsAndGoneAfter) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    // The process id keeps test runs on the same server apart, so a count of exactly one is
    // meaningful.
    const std::string name = "quenbry-list-" + std::to_string(getpid());
    // Asks for the list anew on each call and counts matches, so that a port listed twice fails as
    // well.
    const auto listed = [&name] {
        const std::vector<device::MidiPort> ports = device::ListMidiOutputPorts();
        return std::count_if(ports.begin(), ports.end(), [&name](const device::MidiPort& port) {
            return port.api == "jack" && port.name == name + ":in";
        });
    };
    {
        // The sink lives only within this block; its client has to be gone before the second
        // count.
        testsupport::JackMidiSink sink(name);
        ASSERT_TRUE(sink.Ready());
        EXPECT_EQ(listed(), 1);
    }
    EXPECT_EQ(listed(), 0);
}

using testsupport::PrintTo;

// A row passes when the failure contains shown and lacks notShown. Empty names leave the defaults,
// which point to the environment variables.
struct HintCase {
    const char* name;
    device::SettingNames names;
    const char* shown;
    const char* notShown;
};

class FailureHintTest : public testing::TestWithParam<HintCase> {};

// The device cannot write into a folder that does not exist; the hint names what chose the file.
TEST_P(FailureHintTest, NamesWhatSetTheOutput) {
    device::DeviceOptions options;
    device::ApplyOutputText(options, "wav:/nonexistent-folder/out.wav");
    options.soundFont = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS") != nullptr
                            ? std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS")
                            : "";
    options.virtualTime = true;
    options.settingNames = GetParam().names;
    // Without an opener the open would be refused for that reason and never reach the missing
    // folder.
    options.openOutputs = device::OpenMidiOutputs;
    testing::internal::CaptureStderr();
    const device::OpenedMpu401 opened = device::OpenSoftwareMpu401(options);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened.device, nullptr);
    const std::string& failure = opened.failure;
    // Whole equality also proves that the line was printed once and that nothing else went to
    // stderr.
    EXPECT_EQ(printed, failure + "\n") << "the line returned is the line printed";
    // Rendering to WAV needs a SoundFont too; where that is what failed, the message says nothing
    // about the folder, so the row is skipped.
    if (failure.find("SoundFont") != std::string::npos) GTEST_SKIP() << failure;
    EXPECT_NE(failure.find("/nonexistent-folder/out.wav"), std::string::npos) << failure;
    EXPECT_NE(failure.find(GetParam().shown), std::string::npos) << failure;
    EXPECT_EQ(failure.find(GetParam().notShown), std::string::npos) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Setters, FailureHintTest,
    testing::Values(HintCase{"environment", {}, "set MPU401_OUTPUT", "--output"},
                    HintCase{"option",
                             {"--output", "--soundfont", "--capture"},
                             "set --output",
                             "MPU401_OUTPUT"}),
    [](const testing::TestParamInfo<HintCase>& param) {
        return testsupport::CaseName(param.param.name);
    });

}  // namespace
}  // namespace devicetest
