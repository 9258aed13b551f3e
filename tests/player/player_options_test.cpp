/*
 * Checks how ParsePlayerOptions turns a list of arguments, without the program's name, into
 * options or an error text. Tables of cases feed the parameterised tests: one for command lines
 * that parse, one for refused ones and one for the times --from takes. An empty error means
 * success, so the tests for good input check it before they look at the options. Error texts are
 * compared whole, so rewording one in the parser means changing it here too.
 */
#include "player/player_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

using player::ParsePlayerOptions;

using testsupport::PrintTo;

struct GoodCase {
    // Becomes the end of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    // An empty output or capture stands for an option that was not given, because the test reads
    // the unset optional as "".
    std::string song, output, capture;
    bool virtualTime;
    uint16_t filter;
    // Stays last with a default, so that rows without a SoundFont can leave it out.
    std::string soundFont = "";
};

class GoodCommandLine : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLine, GivesTheOptions) {
    player::ParsedOptions parsed = ParsePlayerOptions(GetParam().arguments);
    // Ends the case here on a refused line, as the options are not worth comparing then.
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.songPath, GetParam().song);
    EXPECT_EQ(parsed.options.output.value_or(""), GetParam().output);
    EXPECT_EQ(parsed.options.capturePath.value_or(""), GetParam().capture);
    EXPECT_EQ(parsed.options.virtualTime, GetParam().virtualTime);
    EXPECT_EQ(parsed.options.filterFlags, GetParam().filter);
    EXPECT_EQ(parsed.options.soundFont.value_or(""), GetParam().soundFont);
}

// The rows cover both "--name value" and "--name=value", a filter in hex (0x44 is 68) and in
// decimal, and "--", after which "--odd.mid" counts as the song.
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

struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
};

class BadCommandLine : public testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, SaysWhatIsWrong) {
    EXPECT_EQ(ParsePlayerOptions(GetParam().arguments).error, GetParam().error);
}

// The filter has to fit 16 bits: 0x10000 is 65536, one past the largest, and must be refused, not
// wrapped to 0. "-1" is read as the filter's value, so the error is about the number and not about
// an unknown option.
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

TEST(HelpOption, NeedsNoFile) {
    // Without --help, a line with no song is an error, as the NoFile case shows.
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
    // Asks whether a time is expected, not whether it is nonzero, so "0:00" with its 0 takes this
    // branch.
    if (GetParam().micros) {
        ASSERT_EQ(parsed.error, "");
        // Compares two optionals, so an unset result fails even where 0 is expected.
        EXPECT_EQ(parsed.options.fromMicros, GetParam().micros);
    } else {
        EXPECT_EQ(parsed.error, "--from needs a time as M:SS, e.g. 1:05");
    }
}

// Minutes may pass 59, but seconds need two digits below 60: 75:03 is 75 * 60 + 3 = 4503 seconds,
// or 4'503'000'000 microseconds. A fraction needs at least one digit after the point, and six
// digits reach a single microsecond.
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

TEST(FromOptionForm, TakesTheEqualsFormAndIsUnsetWhenNotGiven) {
    EXPECT_EQ(ParsePlayerOptions({"--from=2:00", "a.mid"}).options.fromMicros, 120'000'000);
    // Unset rather than 0, which keeps a missing --from apart from "--from 0:00".
    EXPECT_FALSE(ParsePlayerOptions({"a.mid"}).options.fromMicros);
    // A missing time gets the same message as a malformed one.
    EXPECT_EQ(ParsePlayerOptions({"a.mid", "--from"}).error,
              "--from needs a time as M:SS, e.g. 1:05");
}

}  // namespace
