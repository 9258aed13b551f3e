/*
 * Checks how a command line becomes player options, which error text a bad one gives, and how
 * audio options override settings taken from the environment. Each parameterized suite runs one
 * test body over a table of rows: the row's arguments go to ParsePlayerOptions, and the parsed
 * options or the error are compared with the row's expectations. An empty error string means
 * success, so the suites that read options assert it first. Error texts are mostly compared whole,
 * so a change of wording in the parser has to be made here too. The audio tests also ask the
 * device code for its driver names and limits instead of repeating them.
 */
#include "player/player_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/audio_settings.h"
#include "outputs/audio_drivers.h"
#include "tests/support/case_name.h"

namespace {

using player::ParsePlayerOptions;

using testsupport::PrintTo;

// One accepted command line and the options it should give. The arguments leave out the program's
// name. An empty output, capture or soundFont means the option is expected to be unset.
struct GoodCase {
    // Becomes part of the GoogleTest name through the lambda at the end of the table, so it must
    // be unique within its table and hold no spaces or punctuation.
    const char* name;
    std::vector<std::string> arguments;
    std::string song, output, capture;
    bool virtualTime;
    uint16_t filter;
    // Last and defaulted, so that rows without a sound font can leave it out.
    std::string soundFont = "";
};

class GoodCommandLine : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLine, GivesTheOptions) {
    player::ParsedOptions parsed = ParsePlayerOptions(GetParam().arguments);
    // ASSERT ends the row here on a parse error, so the option checks below don't add failures
    // that only follow from it.
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.songPath, GetParam().song);
    // value_or folds an unset option into "", the same value the rows use for not given; an option
    // set to an empty string would therefore compare equal as well.
    EXPECT_EQ(parsed.options.output.value_or(""), GetParam().output);
    EXPECT_EQ(parsed.options.capturePath.value_or(""), GetParam().capture);
    EXPECT_EQ(parsed.options.virtualTime, GetParam().virtualTime);
    EXPECT_EQ(parsed.options.filterFlags, GetParam().filter);
    EXPECT_EQ(parsed.options.soundFont.value_or(""), GetParam().soundFont);
}

// The rows cover both ways to give a value, as the next argument or after "=", and both number
// forms of the filter: 0x44 is read as hex (68) and 12 as decimal. After "--" an argument is the
// song even if it starts with dashes, so "--odd.mid" isn't an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoodCommandLine,
    testing::Values(
        GoodCase{"FileOnly", {"song.mid"}, "song.mid", "", "", false, 0},
        GoodCase{"Everything",
                 {"--output", "wav:out.wav", "--capture", "c.txt", "--virtual-time", "--filter",
                  "0x44", "song.mid"},
                 "song.mid",
                 "wav:out.wav",
                 "c.txt",
                 true,
                 0x44},
        GoodCase{"EqualsForm",
                 {"--output=null", "--filter=12", "a.mid"},
                 "a.mid",
                 "null",
                 "",
                 false,
                 12},
        GoodCase{"FileThatLooksLikeAnOption", {"--", "--odd.mid"}, "--odd.mid", "", "", false, 0},
        GoodCase{"SoundFont",
                 {"--soundfont", "/sf/gm.sf3", "a.mid"},
                 "a.mid",
                 "",
                 "",
                 false,
                 0,
                 "/sf/gm.sf3"},
        GoodCase{"SoundFontEqualsForm",
                 {"--soundfont=gm.dls", "a.mid"},
                 "a.mid",
                 "",
                 "",
                 false,
                 0,
                 "gm.dls"}),
    [](const auto& test) { return std::string(test.param.name); });

// One refused command line and the complete error text it should give.
struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
};

class BadCommandLine : public testing::TestWithParam<BadCase> {};

// Looks at the error alone; what the options hold after a refusal is left unchecked.
TEST_P(BadCommandLine, SaysWhatIsWrong) {
    EXPECT_EQ(ParsePlayerOptions(GetParam().arguments).error, GetParam().error);
}

// Rows that miss a value put the option last, after the song; placed before it, the option would
// have "a.mid" to take as its value. 0x10000 is the first number past 16 bits and would become 0
// if it were cut to uint16_t, so it has to be refused before narrowing. The "-1" row shows that a
// value with a leading dash is still read as the filter's value, not as an option.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLine,
    testing::Values(
        BadCase{"NoFile", {}, "no song file given"},
        BadCase{"TwoFiles", {"a.mid", "b.mid"}, "give one song file"},
        BadCase{"UnknownOption", {"--loud", "a.mid"}, "unknown option --loud"},
        BadCase{"OutputWithoutValue", {"a.mid", "--output"}, "--output needs a value"},
        BadCase{"SoundFontWithoutPath", {"a.mid", "--soundfont"}, "--soundfont needs a path"},
        BadCase{"FilterNotANumber",
                {"--filter", "lots", "a.mid"},
                "--filter needs a number from 0 to 0xFFFF"},
        BadCase{"FilterTooLarge",
                {"--filter", "0x10000", "a.mid"},
                "--filter needs a number from 0 to 0xFFFF"},
        BadCase{"FilterNegative",
                {"--filter", "-1", "a.mid"},
                "--filter needs a number from 0 to 0xFFFF"}),
    [](const auto& test) { return std::string(test.param.name); });

// The same call without --help is the NoFile row above and is an error, so asking for help has to
// lift the need for a song.
TEST(HelpOption, NeedsNoFile) {
    player::ParsedOptions parsed = ParsePlayerOptions({"--help"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.help);
}

struct FromCase {
    const char* name;
    std::string value;
    std::optional<int64_t> micros;  // none: refused
};

class FromOption : public testing::TestWithParam<FromCase> {};

TEST_P(FromOption, GivesThePointToStartFromOrSaysWhatIsWrong) {
    player::ParsedOptions parsed = ParsePlayerOptions({"--from", GetParam().value, "a.mid"});
    // Tests whether a time is expected, not whether it is non-zero: the Start row expects 0
    // microseconds and must take this branch.
    if (GetParam().micros) {
        ASSERT_EQ(parsed.error, "");
        // Both sides are optionals, so an unset fromMicros fails here even when the expected time
        // is 0.
        EXPECT_EQ(parsed.options.fromMicros, GetParam().micros);
    } else {
        EXPECT_EQ(parsed.error, "--from needs a time as M:SS, e.g. 1:05");
    }
}

// Minutes may pass 59 while seconds need two digits below 60: 75:03 is 75 * 60 + 3 = 4503 seconds,
// or 4,503,000,000 microseconds, which no longer fits in 32 bits. The fraction goes down to one
// microsecond, its sixth digit, and a point with no digit after it is refused.
INSTANTIATE_TEST_SUITE_P(Values, FromOption,
                         testing::Values(FromCase{"Start", "0:00", 0},
                                         FromCase{"OneMinuteFive", "1:05", 65'000'000},
                                         FromCase{"PastAnHour", "75:03", 4'503'000'000},
                                         FromCase{"TenthsOfASecond", "0:02.5", 2'500'000},
                                         FromCase{"Microseconds", "0:00.000001", 1},
                                         FromCase{"SixtySeconds", "1:60", std::nullopt},
                                         FromCase{"OneDigitSeconds", "1:5", std::nullopt},
                                         FromCase{"SecondsOnly", "65", std::nullopt},
                                         FromCase{"NoMinutes", ":05", std::nullopt},
                                         FromCase{"Negative", "-1:00", std::nullopt},
                                         FromCase{"EmptyFraction", "1:05.", std::nullopt},
                                         FromCase{"Letters", "a:bc", std::nullopt}),
                         [](const auto& test) { return std::string(test.param.name); });

// Without --from the option stays unset rather than 0, so a caller can tell "not given" from an
// explicit 0:00. A missing value gives the same message as a malformed one.
TEST(FromOptionForm, TakesTheEqualsFormAndIsUnsetWhenNotGiven) {
    EXPECT_EQ(ParsePlayerOptions({"--from=2:00", "a.mid"}).options.fromMicros, 120'000'000);
    EXPECT_FALSE(ParsePlayerOptions({"a.mid"}).options.fromMicros);
    EXPECT_EQ(ParsePlayerOptions({"a.mid", "--from"}).error,
              "--from needs a time as M:SS, e.g. 1:05");
}

// The synthesizer's audio options: each is unset unless given, and what it gives.
struct AudioCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> driver;
    // std::nullopt expects the parser to leave the option unset, not to fill in a default.
    std::optional<int> periodFrames, periods, sampleRate;
};

class AudioOptions : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioOptions, GiveTheSettingsTheyName) {
    std::vector<std::string> arguments = GetParam().arguments;
    // The rows list audio options only, and the song is added here because a command line without
    // one is refused. A row must therefore not end in an option that lacks its value, or that
    // option would have the song to take.
    arguments.push_back("a.mid");
    const player::ParsedOptions parsed = ParsePlayerOptions(arguments);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.audioDriver, GetParam().driver);
    EXPECT_EQ(parsed.options.periodFrames, GetParam().periodFrames);
    EXPECT_EQ(parsed.options.periods, GetParam().periods);
    EXPECT_EQ(parsed.options.sampleRate, GetParam().sampleRate);
}

// Both ends of each range are accepted, and so is a value between them that is no power of two,
// such as 100 frames. The rows that set only some options check that the others stay unset.
INSTANTIATE_TEST_SUITE_P(
    Lines, AudioOptions,
    testing::Values(
        AudioCase{"None", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        AudioCase{"All",
                  {"--audio-driver", "pulseaudio", "--period", "128", "--periods", "3",
                   "--sample-rate", "44100"},
                  "pulseaudio",
                  128,
                  3,
                  44100},
        AudioCase{"EqualsForm",
                  {"--audio-driver=auto", "--period=512", "--periods=4", "--sample-rate=96000"},
                  "auto",
                  512,
                  4,
                  96000},
        AudioCase{"LowestOfEachRange",
                  {"--period", "32", "--periods", "2", "--sample-rate", "22050"},
                  std::nullopt,
                  32,
                  2,
                  22050},
        AudioCase{"HighestOfEachRange",
                  {"--period", "8192", "--periods", "16", "--sample-rate", "96000"},
                  std::nullopt,
                  8192,
                  16,
                  96000},
        AudioCase{"APeriodTheDialogDoesNotOffer",
                  {"--period", "100"},
                  std::nullopt,
                  100,
                  std::nullopt,
                  std::nullopt},
        AudioCase{"PeriodsAlone", {"--periods", "8"}, std::nullopt, std::nullopt, 8, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

// Each of these texts answers a number out of range, a malformed one and a missing value alike.
// The option's name comes first, which tells --period and --periods apart.
constexpr char BAD_PERIOD[] = "--period: the period must be 32 to 8192 frames";
constexpr char BAD_PERIODS[] = "--periods: the buffer must hold 2 to 16 periods";
constexpr char BAD_RATE[] =
    "--sample-rate: the sample rate must be 22050 to 96000 Hz (or 0: the sound server's own)";

// A second table for the BadCommandLine suite; its prefix has to differ from "Lines" to keep the
// test names apart. The out-of-range rows sit just past each limit, such as 31 and 8193 frames.
// 4294967552 is 2^32 + 256, which would pass as 256 if cut to 32 bits. Unlike --filter, --period
// takes no hex.
INSTANTIATE_TEST_SUITE_P(
    Audio, BadCommandLine,
    testing::Values(
        BadCase{"PeriodBelowTheRange", {"--period", "31", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodAboveTheRange", {"--period", "8193", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodZero", {"--period=0", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodNegative", {"--period", "-256", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodInHex", {"--period", "0x100", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodWithUnit", {"--period", "256frames", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodPastAnInt", {"--period", "4294967552", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodEmpty", {"--period=", "a.mid"}, BAD_PERIOD},
        BadCase{"PeriodWithoutValue", {"a.mid", "--period"}, BAD_PERIOD},
        BadCase{"OnePeriod", {"--periods", "1", "a.mid"}, BAD_PERIODS},
        BadCase{"SeventeenPeriods", {"--periods", "17", "a.mid"}, BAD_PERIODS},
        BadCase{"PeriodsWithoutValue", {"a.mid", "--periods"}, BAD_PERIODS},
        BadCase{"RateBelowTheRange", {"--sample-rate", "22049", "a.mid"}, BAD_RATE},
        BadCase{"RateAboveTheRange", {"--sample-rate", "96001", "a.mid"}, BAD_RATE},
        BadCase{"RateInKilohertz", {"--sample-rate", "48k", "a.mid"}, BAD_RATE},
        BadCase{"RateWithoutValue", {"a.mid", "--sample-rate"}, BAD_RATE},
        BadCase{"DriverWithoutName", {"a.mid", "--audio-driver"}, "--audio-driver needs a name"},
        BadCase{"DriverEmpty", {"--audio-driver=", "a.mid"}, "--audio-driver needs a name"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(AudioDriverOption, RefusesADriverThisMachineLacksAndListsThoseItHas) {
    const std::string error = ParsePlayerOptions({"--audio-driver", "nosuch", "a.mid"}).error;
    // rfind with position 0 can only match at the start, so this is a "starts with" check. The
    // rest of the message depends on the drivers of the machine that runs the test.
    EXPECT_EQ(error.rfind("--audio-driver: unknown audio driver 'nosuch' (here: auto", 0), 0u)
        << error;
    // The names are asked for at run time, so no fixed list is needed. The leading ", " ties each
    // match to an entry of the list that follows "auto".
    for (const std::string& driver : device::AudioDriverNames())
        EXPECT_NE(error.find(", " + driver), std::string::npos) << driver << ": " << error;
    // The reverse check: each name the error offers from the device's list is accepted when given.
    for (const std::string& driver : device::AudioDriverNames())
        EXPECT_EQ(ParsePlayerOptions({"--audio-driver", driver, "a.mid"}).error, "") << driver;
}

// Builds the range texts from the device's own limits, so changing a limit without updating the
// usage text fails here.
TEST(AudioOptionsHelp, ListsEachOptionWithTheRangeTheDeviceTakes) {
    const std::string usage = player::PlayerUsage;
    const auto range = [](int low, int high) {
        return std::to_string(low) + " to " + std::to_string(high);
    };
    // The placeholders matter: "--period" alone would also be found inside "--periods", while
    // "--period FRAMES" can't be.
    for (const std::string& text :
         {std::string("--audio-driver NAME"), std::string("--period FRAMES"),
          std::string("--periods N"), std::string("--sample-rate HZ"),
          range(device::MIN_PERIOD_FRAMES, device::MAX_PERIOD_FRAMES),
          range(device::MIN_PERIODS, device::MAX_PERIODS),
          range(device::MIN_SAMPLE_RATE, device::MAX_SAMPLE_RATE)}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
}

// The environment's settings (as MPU401_AUDIO_* gave them), each option given winning.
struct PrecedenceCase {
    const char* name;
    std::vector<std::string> arguments;
    device::AudioSettings expected;
};

class AudioPrecedence : public testing::TestWithParam<PrecedenceCase> {};

// The environment's settings are passed in as a literal, so the result doesn't depend on variables
// set where the test runs.
TEST_P(AudioPrecedence, EachOptionGivenWinsOverItsVariableAndNoOther) {
    // Each value differs from what the rows' options give for the same field, so an option that
    // was ignored shows up as a mismatch.
    const device::AudioSettings fromEnvironment{"alsa", 1024, 4, 44100};
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.push_back("a.mid");
    const player::ParsedOptions parsed = ParsePlayerOptions(arguments);
    ASSERT_EQ(parsed.error, "");
    const device::AudioSettings audio = player::AudioSettingsFor(parsed.options, fromEnvironment);
    EXPECT_EQ(audio.driver, GetParam().expected.driver);
    EXPECT_EQ(audio.periodFrames, GetParam().expected.periodFrames);
    EXPECT_EQ(audio.periods, GetParam().expected.periods);
    EXPECT_EQ(audio.sampleRate, GetParam().expected.sampleRate);
}

// Expected settings are in the order driver, frames per period, periods, sample rate. Each
// single-option row changes one field and keeps the other three: "--period 64" turns 1024 into 64
// and leaves alsa, 4 and 44100. This also catches --period and --periods being swapped.
INSTANTIATE_TEST_SUITE_P(
    Lines, AudioPrecedence,
    testing::Values(
        PrecedenceCase{"NoOption", {}, {"alsa", 1024, 4, 44100}},
        PrecedenceCase{"Driver", {"--audio-driver", "pulseaudio"}, {"pulseaudio", 1024, 4, 44100}},
        PrecedenceCase{"Period", {"--period", "64"}, {"alsa", 64, 4, 44100}},
        PrecedenceCase{"Periods", {"--periods", "2"}, {"alsa", 1024, 2, 44100}},
        PrecedenceCase{"SampleRate", {"--sample-rate", "48000"}, {"alsa", 1024, 4, 48000}},
        PrecedenceCase{"All",
                       {"--audio-driver", "auto", "--period", "128", "--periods", "3",
                        "--sample-rate", "96000"},
                       {"auto", 128, 3, 96000}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
