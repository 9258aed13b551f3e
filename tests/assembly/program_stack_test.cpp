// The program's stack as the window and the player open it: a chosen output that does not open
// comes back as the line the device printed, and the window's variant runs on without sound.
#include "assembly/program_stack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "device/output_settings.h"
#include "tests/support/temp_path.h"

namespace assemblytest {
namespace {

// Names no output, so that it fails the same way on every machine.
constexpr char UNKNOWN_OUTPUT[] = "speaker";

void Ignore(int) {}

device::DeviceOptions OptionsFor(const std::string& output) {
    device::DeviceOptions options;
    device::ApplyOutputText(options, output);
    options.virtualTime = true;
    return options;
}

TEST(ProgramStack, OpensOnTheChosenOutputWithNoFailure) {
    const assembly::ProgramStack opened = assembly::OpenProgramStack(OptionsFor("null"), Ignore);
    ASSERT_NE(opened.stack, nullptr);
    EXPECT_NE(opened.stack->sequencer, nullptr);
    EXPECT_EQ(opened.failure, "");
}

TEST(ProgramStack, AnOutputThatDoesNotOpenComesBackAsTheLinePrinted) {
    device::DeviceOptions options = OptionsFor(UNKNOWN_OUTPUT);
    options.settingNames.output = "--output";
    testing::internal::CaptureStderr();
    const assembly::ProgramStack opened = assembly::OpenProgramStack(options, Ignore);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened.stack, nullptr);
    EXPECT_EQ(printed, opened.failure + "\n");
    EXPECT_NE(opened.failure.find("cannot open output 'speaker'"), std::string::npos)
        << opened.failure;
    EXPECT_NE(opened.failure.find("set --output"), std::string::npos) << opened.failure;
}

struct SilentCase {
    const char* name;
    bool captureWritable;
};
void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentFallbackTest : public testing::TestWithParam<SilentCase> {};

// The capture file stays when it can be written, and goes when it is what failed.
TEST_P(SilentFallbackTest, RunsOnTheNullOutputAndSaysWhyTheChosenOneDidNot) {
    const std::string capture = GetParam().captureWritable
                                    ? testsupport::UniqueTempPath("capture.txt")
                                    : testsupport::UniqueTempPath("no-folder") + "/capture.txt";
    device::DeviceOptions options = OptionsFor(UNKNOWN_OUTPUT);
    options.capturePath = capture;
    testing::internal::CaptureStderr();
    const assembly::ProgramStack opened = assembly::OpenProgramStackOrSilent(options, Ignore);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(opened.stack, nullptr);
    EXPECT_NE(opened.failure.find("cannot open output 'speaker'"), std::string::npos)
        << opened.failure;
    EXPECT_EQ(std::filesystem::exists(capture), GetParam().captureWritable);
    std::filesystem::remove(capture);
}

INSTANTIATE_TEST_SUITE_P(Capture, SilentFallbackTest,
                         testing::Values(SilentCase{"Writable", true},
                                         SilentCase{"Unwritable", false}),
                         [](const testing::TestParamInfo<SilentCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace assemblytest
