// The settings profile on real files in a temporary folder: round trips bit for bit, values that
// read as missing, what a write keeps of the file, and writes that fail without harm.
#include "shell/settings_profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "device/audio_settings.h"
#include "outputs/audio_drivers.h"
#include "shell/output_settings.h"
#include "shell/playback_settings.h"
#include "tests/support/case_name.h"
#include "tests/support/whole_file.h"

namespace {

using namespace shell;

// Compares field by field with EXPECT, not ASSERT, so one mismatch still lets the other fields
// report theirs. A field added to AudioSettings has to be added here too, or the audio tests will
// not notice it being lost.
void ExpectSameAudio(const device::AudioSettings& read, const device::AudioSettings& expected) {
    EXPECT_EQ(read.driver, expected.driver);
    EXPECT_EQ(read.periodFrames, expected.periodFrames);
    EXPECT_EQ(read.periods, expected.periods);
    EXPECT_EQ(read.sampleRate, expected.sampleRate);
}

// Each test gets a temporary folder of its own, which QTemporaryDir removes with the fixture. The
// profile file is not created here, so a test starts without one unless it writes it first.
class Profile : public testing::Test {
  protected:
    QTemporaryDir folder;
    // Built from folder, so it has to stay declared after it: members are initialized in the order
    // of their declaration.
    std::string path = folder.filePath("quenbry.ini").toStdString();

    void WriteText(const std::string& text) const { testsupport::WriteWhole(path, text); }
    std::string ReadText() const { return testsupport::ReadWhole(path); }
    // A fresh profile object: what the next start of the program would read.
    SettingsProfile Reopened() const { return SettingsProfile(path); }
    // Hidden and System are asked for so that a leftover temporary file shows up even under a name
    // that starts with a dot.
    QStringList FolderEntries() const {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

// Values are written through one profile object and read through a fresh one each time, so a read
// can succeed only from what has reached the file, not from anything the writing object remembers.
TEST_F(Profile, EveryTypedKeyRoundTripsThroughTheFile) {
    SettingsProfile profile(path);
    for (const int32_t velocity : {0, 1, 64, 127}) {
        ASSERT_TRUE(profile.WriteVelocity(velocity));
        int32_t read = -1;
        EXPECT_TRUE(Reopened().QueryVelocity(read));
        EXPECT_EQ(read, velocity);
    }
    // The ends of the 16 bits, a single low bit, and two values that split the word: 0x007F and
    // 0xFF80 share no bit and together make 0xFFFF.
    for (const uint16_t filter :
         std::initializer_list<uint16_t>{0x0000, 0x0002, 0x007F, 0xFF80, 0xFFFF}) {
        ASSERT_TRUE(profile.WriteFilter(filter));
        uint16_t read = 0;
        EXPECT_TRUE(Reopened().QueryFilter(read));
        EXPECT_EQ(read, filter);
    }
    // A negative x or y is valid, as for a window on a screen left of or above the main one, while
    // width and height stay positive. The corrupt cases below show a size of zero or less reading
    // as missing.
    const SavedWindowPos positions[] = {{0, 288, 1024, 192}, {-1200, -5, 300, 2}, {7, 8, 9, 10}};
    for (const char* key : {KEY_MAIN_WINDOW_POS, KEY_VELOCITY_DIALOG_POS, KEY_FILTERS_DIALOG_POS}) {
        for (const SavedWindowPos& pos : positions) {
            ASSERT_TRUE(profile.WriteWindowPos(key, pos));
            SavedWindowPos read{};
            EXPECT_TRUE(Reopened().QueryWindowPos(key, read)) << key;
            EXPECT_EQ(read.x, pos.x);
            EXPECT_EQ(read.y, pos.y);
            EXPECT_EQ(read.cx, pos.cx);
            EXPECT_EQ(read.cy, pos.cy);
        }
    }
}

TEST_F(Profile, StringsRoundTripWhateverCharactersTheyHold) {
    SettingsProfile profile(path);
    // Characters that mean something in an INI file, line breaks, backslashes, and a 0xFF byte
    // that is not valid UTF-8. They survive because the value is stored as hex digits. 255
    // characters is the longest string accepted; a later test has 256 refused.
    const std::string values[] = {"/home/ann/MIDI songs/", "C:\\MIDI\\",          "a=b;[c]\n#d\r\n",
                                  "\xC3\xA4\xFF",          std::string(255, 'x'), ""};
    for (const std::string& value : values) {
        ASSERT_TRUE(profile.WriteString(KEY_OPEN_DIRECTORY, value));
        // Starts with a text that is not among the values, so a query that returns true without
        // storing anything is caught.
        std::string read = "unchanged";
        EXPECT_TRUE(Reopened().QueryString(KEY_OPEN_DIRECTORY, read));
        EXPECT_EQ(read, value);
    }
}

// Checks the raw bytes through QueryData, which a round trip cannot do: a writer and reader that
// both used the wrong byte order would still agree with each other.
TEST_F(Profile, ValuesAreStoredInTheirLittleEndianLayout) {
    SettingsProfile profile(path);
    profile.WriteVelocity(100);
    profile.WriteFilter(0x1234);
    profile.WriteWindowPos(KEY_MAIN_WINDOW_POS, {1, -2, 1024, 192});
    uint8_t velo[4] = {}, filter[2] = {}, pos[16] = {};
    ASSERT_TRUE(profile.QueryData(KEY_VELOCITY, velo, 4));
    ASSERT_TRUE(profile.QueryData(KEY_FILTER, filter, 2));
    ASSERT_TRUE(profile.QueryData(KEY_MAIN_WINDOW_POS, pos, 16));
    // 100 is 0x64 and takes the lowest byte of four. Below, 0x1234 becomes 34 12, -2 becomes FE FF
    // FF FF in two's complement, and 1024, which is 0x400, becomes 00 04 00 00.
    EXPECT_EQ(std::vector<int>(velo, velo + 4), (std::vector<int>{100, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(filter, filter + 2), (std::vector<int>{0x34, 0x12}));
    EXPECT_EQ(std::vector<int>(pos, pos + 16),
              (std::vector<int>{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 4, 0, 0, 192, 0, 0, 0}));
    // 44100 is 0xAC44, hence the bytes 44 AC 00 00.
    profile.WriteInt32(KEY_AUDIO_RATE, 44100);
    uint8_t rate[4] = {};
    ASSERT_TRUE(profile.QueryData(KEY_AUDIO_RATE, rate, 4));
    EXPECT_EQ(std::vector<int>(rate, rate + 4), (std::vector<int>{0x44, 0xAC, 0, 0}));
    // The size asked for has to match the stored size exactly. Three bytes of a four-byte value
    // are refused rather than cut short.
    uint8_t wrongSize[3] = {9, 9, 9};
    EXPECT_FALSE(profile.QueryData(KEY_VELOCITY, wrongSize, 3));
    EXPECT_EQ(wrongSize[0], 9) << "the buffer stays untouched";
}

// A failed query returns false and leaves the caller's variable as it was, which lets callers set
// a default first and then query over it.
TEST_F(Profile, AMissingFileReadsAsMissingKeysAndTheDefaultsApply) {
    const SettingsProfile profile(path);
    int32_t velocity = 5;
    uint16_t filter = 5;
    SavedWindowPos pos{1, 2, 3, 4};
    std::string directory = "kept";
    EXPECT_FALSE(profile.QueryVelocity(velocity));
    EXPECT_FALSE(profile.QueryFilter(filter));
    EXPECT_FALSE(profile.QueryWindowPos(KEY_MAIN_WINDOW_POS, pos));
    EXPECT_FALSE(profile.QueryString(KEY_OPEN_DIRECTORY, directory));
    EXPECT_EQ(velocity, 5);
    EXPECT_EQ(pos.x, 1);
    EXPECT_EQ(directory, "kept");
    // ReadPlaybackSettings turns the missing keys into its defaults, velocity 127 and filter 0.
    const PlaybackSettings settings = ReadPlaybackSettings(profile);
    EXPECT_EQ(settings.velocity, 127);
    EXPECT_EQ(settings.filter, 0);
}

// One broken file. The same checks run on every case, so a new text must not hold a valid main
// window position or open directory, nor a velocity, filter or audio value that differs from its
// default.
struct CorruptCase {
    const char* what;
    const char* text;
};
// GoogleTest finds this through the namespace of the argument and prints the description in place
// of the raw bytes of the struct.
void PrintTo(const CorruptCase& c, std::ostream* os) {
    *os << c.what;
}

class CorruptProfile : public Profile, public testing::WithParamInterface<CorruptCase> {};

// Goes through both layers: the settings readers have to fall back to their defaults, and the
// direct queries have to return false without touching the caller's string.
TEST_P(CorruptProfile, ReadsAsMissingAndNeverCrashes) {
    WriteText(GetParam().text);
    const SettingsProfile profile(path);
    const PlaybackSettings settings = ReadPlaybackSettings(profile);
    EXPECT_EQ(settings.velocity, 127);
    EXPECT_EQ(settings.filter, 0);
    SavedWindowPos pos{};
    EXPECT_FALSE(profile.QueryWindowPos(KEY_MAIN_WINDOW_POS, pos));
    std::string directory = "kept";
    EXPECT_FALSE(profile.QueryString(KEY_OPEN_DIRECTORY, directory));
    EXPECT_EQ(directory, "kept");
    ExpectSameAudio(ReadOutputSettings(profile).audio, device::AudioSettings{});
}

// Numbers are little-endian hex: 80000000 is 128, one above the highest velocity, and ffffffff is
// -1. A window position is x, y, width and height of four bytes each, so the case without width
// has 0 by 10, f6ffffff is a height of -10, and 00000080 is an x of -2147483648. In the odd digit
// count case the velocity has seven digits, so its last byte is incomplete.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, CorruptProfile,
    testing::Values(
        CorruptCase{"not hex", "[Quenbry]\nVelo=zz00zz00\nFilter=xyzw\nMWPos=hello\nOpenDir=/x/\n"},
        CorruptCase{"odd digit count", "[Quenbry]\nVelo=7f00000\nFilter=001\nOpenDir=2f2\n"},
        CorruptCase{"wrong sizes",
                    "[Quenbry]\nVelo=7f00\nFilter=000000\nMWPos=00000000000000000000000000\n"},
        CorruptCase{"velocity above 127", "[Quenbry]\nVelo=80000000\n"},
        CorruptCase{"negative velocity", "[Quenbry]\nVelo=ffffffff\n"},
        CorruptCase{"window without width or height",
                    "[Quenbry]\nMWPos=0000000000000000000000000a000000\n"},
        CorruptCase{"window of negative size",
                    "[Quenbry]\nMWPos=00000000000000000a000000f6ffffff\n"},
        CorruptCase{"window far off any desktop",
                    "[Quenbry]\nMWPos=00000080000000000a0000000a000000\n"},
        CorruptCase{"string with a zero byte", "[Quenbry]\nOpenDir=2f00782f\n"},
        CorruptCase{
            "string longer than 255",
            "[Quenbry]\nOpenDir="
            "41414141414141414141414141414141414141414141414141414141414141414141414141414141"
            "41414141414141414141414141414141414141414141414141414141414141414141414141414141"
            "41414141414141414141414141414141414141414141414141414141414141414141414141414141"
            "41414141414141414141414141414141414141414141414141414141414141414141414141414141"
            "41414141414141414141414141414141414141414141414141414141414141414141414141414141"
            "41414141414141414141414141414141414141414141414141414141414141414141414141414141"
            "41414141414141414141414141414141\n"},
        CorruptCase{"keys of another application", "[Other]\nVelo=40000000\nFilter=0100\n"},
        CorruptCase{"no section header", "Velo=40000000\nFilter=0100\n"},
        CorruptCase{"binary garbage", "\x01\x02\xFF\xFE\n=\n[\n]]]\n[Quenbry\nVelo\n\x00\x00="},
        CorruptCase{"empty file", ""}),
    [](const testing::TestParamInfo<CorruptCase>& caseInfo) {
        // GoogleTest takes only letters, digits and underscores in a case name, so the description
        // with its spaces goes through CaseName.
        return testsupport::CaseName(caseInfo.param.what);
    });

// The comment line, the unknown key Colour and the Velo of the other section stay as they are. The
// two Velo lines of the application's section become one, so no stale duplicate remains. Filter,
// which was not there, is added after the section's last key and before the blank line, not at the
// end of the file, where it would belong to [Last].
TEST_F(Profile, AWriteKeepsEveryOtherLineOfTheFile) {
    WriteText(
        "; written by hand\n[Other]\nVelo=01000000\n\n[Quenbry]\nColour=blue\n"
        "Velo=02000000\nVelo=03000000\n\n[Last]\nkey=value\n");
    SettingsProfile profile(path);
    ASSERT_TRUE(profile.WriteVelocity(100));
    ASSERT_TRUE(profile.WriteFilter(2));
    EXPECT_EQ(ReadText(),
              "; written by hand\n[Other]\nVelo=01000000\n\n[Quenbry]\nColour=blue\n"
              "Velo=64000000\nFilter=0200\n\n[Last]\nkey=value\n");
}

// Without a file the write has to create both the file and the section header, since keys without
// the header read as missing. 0x41 is stored low byte first, as 4100.
TEST_F(Profile, AFirstWriteCreatesTheApplicationSection) {
    SettingsProfile profile(path);
    ASSERT_TRUE(profile.WriteFilter(0x41));
    EXPECT_EQ(ReadText(), "[Quenbry]\nFilter=4100\n");
}

// The new content goes to another file that is renamed over the old one, so a reader sees the old
// text or the new one, never half of it. Such a new file does not inherit the old permissions, so
// they have to be carried over.
TEST_F(Profile, AWriteReplacesTheFileWholeKeepingItsPermissionsAndLeavesNoTemporaryFile) {
    WriteText("[Quenbry]\nVelo=01000000\n");
    // 0640 is neither the 0600 of a typical temporary file nor the 0644 of a usual umask, so
    // finding it again shows that it was copied.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    SettingsProfile profile(path);
    ASSERT_TRUE(profile.WriteVelocity(2));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "renamed over, not rewritten in place";
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(), QStringList{"quenbry.ini"});
}

// A rename onto the link's own path would replace the link with a plain file and leave the target
// stale, so the write has to work on the path the link leads to.
TEST_F(Profile, AWriteThroughASymbolicLinkUpdatesItsTargetAndKeepsTheLink) {
    const std::string target = folder.filePath("real.ini").toStdString();
    std::ofstream(target) << "[Quenbry]\n";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    SettingsProfile profile(path);
    ASSERT_TRUE(profile.WriteFilter(1));
    struct stat link {};
    // lstat describes the link itself; stat would follow it and report the target.
    ASSERT_EQ(lstat(path.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    uint16_t filter = 0;
    EXPECT_TRUE(SettingsProfile(target).QueryFilter(filter));
    EXPECT_EQ(filter, 1);
}

// A full disk, as the file size limit makes it: the write fails part way.
class FileSizeLimit {
  public:
    // Past the limit the kernel sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead, so the signal is dealt with before the limit is
    // lowered. The limit covers the whole process, so keep its scope short.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit goes down. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the signal stays ignored until the limit is back.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Standard error through a pipe, which the file size limit does not cut short.
class StderrPipe {
  public:
    // Points standard error at the pipe, keeping a duplicate of the original in saved_. Finish has
    // to be called, once, to put it back. Nothing reads the pipe until then, so the text has to
    // fit into the pipe's buffer, or the writer would block.
    StderrPipe() {
        if (pipe(ends_) != 0) return;
        saved_ = dup(STDERR_FILENO);
        dup2(ends_[1], STDERR_FILENO);
        // Leaves STDERR_FILENO as the only write end here. With this one still open, the read loop
        // in Finish would never see the end of the pipe and would hang.
        close(ends_[1]);
    }
    // Restores standard error and returns what was written meanwhile (a few lines at most).
    std::string Finish() {
        // Also closes the pipe's last write end, so it has to come before the reading.
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::string text;
        char chunk[256];
        // read returns 0 once the pipe is empty and has no write end left, which ends the loop.
        for (ssize_t got; (got = read(ends_[0], chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<size_t>(got));
        }
        close(ends_[0]);
        return text;
    }

  private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
};

// The pipe is set up before the limit and read after the limit is gone. The results are kept in
// variables and checked outside the block, so that test output going to a file is not cut by the
// limit as well.
TEST_F(Profile, AWriteThatFailsLeavesTheOldFileIntactAndSaysSoOnce) {
    const std::string old = "[Quenbry]\nVelo=40000000\nOpenDir=2f\n";
    WriteText(old);
    SettingsProfile profile(path);
    StderrPipe stderrPipe;
    bool first = true, second = true;
    {
        // The old text is 35 bytes, so the limit is 34. The long string goes far beyond it, and
        // the velocity write, which replaces eight digits by eight others, still needs 35 and
        // misses by one byte.
        const FileSizeLimit limit(old.size() - 1);  // no new copy of the file fits
        first = profile.WriteString(KEY_OPEN_DIRECTORY, std::string(200, 'd'));
        second = profile.WriteVelocity(1);
    }
    const std::string said = stderrPipe.Finish();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(ReadText(), old);
    EXPECT_EQ(FolderEntries(), QStringList{"quenbry.ini"}) << "the temporary file is removed";
    EXPECT_NE(said.find("\"OpenDir\""), std::string::npos) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    // Two writes failed but one line was said, and it names the key of the first failure. The
    // second failure shows only in its return value.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// A file that exists but cannot be read must not be taken for an empty one, or the write would
// replace content it never saw. The write has to fail, name the key on standard error and leave
// the folder in place.
TEST_F(Profile, AProfileThatCannotBeReadIsNeverOverwritten) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("quenbry.ini"));  // a folder where the file should be
    SettingsProfile profile(path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(profile.WriteVelocity(3));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Velo"), std::string::npos);
    EXPECT_TRUE(QDir(QString::fromStdString(path)).exists());
    int32_t velocity = 0;
    EXPECT_FALSE(profile.QueryVelocity(velocity));
}

// 256 characters is one more than the limit. The write is refused whole, not cut to 255, and the
// earlier value stays in the file.
TEST_F(Profile, AStringTooLongForItsKeyIsNotWritten) {
    SettingsProfile profile(path);
    profile.WriteString(KEY_OPEN_DIRECTORY, "/short/");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(profile.WriteString(KEY_OPEN_DIRECTORY, std::string(256, 'x')));
    // Ends the capture; the message is kept out of the test output and not checked here.
    testing::internal::GetCapturedStderr();
    std::string read;
    EXPECT_TRUE(Reopened().QueryString(KEY_OPEN_DIRECTORY, read));
    EXPECT_EQ(read, "/short/");
}

TEST_F(Profile, TheSynthesizersAudioSettingsRoundTripThroughTheFile) {
    std::vector<device::AudioSettings> cases;
    // Takes the names from the device layer, because a stored driver that this machine lacks reads
    // back as the default and would not round trip.
    for (const std::string& driver : device::AudioDriverNames()) {
        device::AudioSettings settings;
        settings.driver = driver;
        cases.push_back(settings);
    }
    // The ends of each range, and values the dialog does not offer but the device takes.
    cases.push_back(
        {"auto", device::MIN_PERIOD_FRAMES, device::MIN_PERIODS, device::MIN_SAMPLE_RATE});
    cases.push_back(
        {"auto", device::MAX_PERIOD_FRAMES, device::MAX_PERIODS, device::MAX_SAMPLE_RATE});
    cases.push_back({"pulseaudio", 100, 3, 32000});
    cases.push_back(device::AudioSettings{});
    SettingsProfile profile(path);
    for (const device::AudioSettings& audio : cases) {
        OutputSettings settings;
        settings.audio = audio;
        // All cases go through the same profile and file, so each write also has to replace what
        // the case before it left there.
        ASSERT_TRUE(WriteOutputSettings(profile, settings));
        // A failure inside ExpectSameAudio is reported at the helper's own lines, so the trace
        // adds which settings were being checked.
        SCOPED_TRACE(audio.driver + " " + std::to_string(audio.periods) + " x " +
                     std::to_string(audio.periodFrames) + " at " +
                     std::to_string(audio.sampleRate));
        ExpectSameAudio(ReadOutputSettings(Reopened()).audio, audio);
    }
}

// The expected settings are the defaults except for the good value, so a reader that drops
// everything on one bad value fails as surely as one that accepts the bad value.
struct BadAudioCase {
    const char* what;
    const char* text;  // one bad value and one good one
    device::AudioSettings expected;
};
void PrintTo(const BadAudioCase& c, std::ostream* os) {
    *os << c.what;
}

class BadAudioValue : public Profile, public testing::WithParamInterface<BadAudioCase> {};

// Each setting is judged alone: the bad one gets its default, and its neighbour in the file is
// still read.
TEST_P(BadAudioValue, FallsBackToItsDefaultAndCostsNoOtherSetting) {
    WriteText(GetParam().text);
    ExpectSameAudio(ReadOutputSettings(SettingsProfile(path)).audio, GetParam().expected);
}

// Periods 3 or a period of 512 frames, stored beside the bad value, must be kept.
const device::AudioSettings THREE_PERIODS{"auto", device::AudioSettings{}.periodFrames, 3, 0};
// 512 is 0x200, stored as 00020000 in the cases below. The other fields are the values expected
// when their keys are missing or bad.
const device::AudioSettings PERIOD_512{"auto", 512, 2, 0};

// The out-of-range numbers, read low byte first: period 1f000000 is 31 and 01200000 is 8193,
// periods 11000000 is 17, and rate 21560000 is 22049 and 01770100 is 96001. The good value stands
// after the bad one in the file, so reading has to go on past a bad line.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, BadAudioValue,
    testing::Values(
        BadAudioCase{"period below the range",
                     "[Quenbry]\nAudioPeriod=1f000000\nAudioPeriods=03000000\n", THREE_PERIODS},
        BadAudioCase{"period above the range",
                     "[Quenbry]\nAudioPeriod=01200000\nAudioPeriods=03000000\n", THREE_PERIODS},
        BadAudioCase{"negative period", "[Quenbry]\nAudioPeriod=ffffffff\nAudioPeriods=03000000\n",
                     THREE_PERIODS},
        BadAudioCase{"period of two bytes", "[Quenbry]\nAudioPeriod=0001\nAudioPeriods=03000000\n",
                     THREE_PERIODS},
        BadAudioCase{"period not hex", "[Quenbry]\nAudioPeriod=zz000000\nAudioPeriods=03000000\n",
                     THREE_PERIODS},
        BadAudioCase{"one period", "[Quenbry]\nAudioPeriods=01000000\nAudioPeriod=00020000\n",
                     PERIOD_512},
        BadAudioCase{"seventeen periods",
                     "[Quenbry]\nAudioPeriods=11000000\nAudioPeriod=00020000\n", PERIOD_512},
        BadAudioCase{"rate below the range",
                     "[Quenbry]\nAudioRate=21560000\nAudioPeriod=00020000\n", PERIOD_512},
        BadAudioCase{"rate above the range",
                     "[Quenbry]\nAudioRate=01770100\nAudioPeriod=00020000\n", PERIOD_512},
        BadAudioCase{"negative rate", "[Quenbry]\nAudioRate=ffffffff\nAudioPeriod=00020000\n",
                     PERIOD_512},
        BadAudioCase{"driver this machine lacks",
                     "[Quenbry]\nAudioDriver=6e6f737563686472697665\nAudioPeriod=00020000\n",
                     PERIOD_512},
        BadAudioCase{"empty driver", "[Quenbry]\nAudioDriver=\nAudioPeriod=00020000\n", PERIOD_512},
        BadAudioCase{"driver with a zero byte",
                     "[Quenbry]\nAudioDriver=616c736100\nAudioPeriod=00020000\n", PERIOD_512}),
    [](const testing::TestParamInfo<BadAudioCase>& caseInfo) {
        // Descriptions have to stay distinct within the suite, since GoogleTest does not accept
        // two cases of the same name.
        return testsupport::CaseName(caseInfo.param.what);
    });

// The environment belongs to the whole process, so the variable is saved before each test and put
// back afterwards; otherwise a later test would see the changed value.
class ProfilePath : public testing::Test {
  protected:
    void SetUp() override {
        const char* value = std::getenv("QUENBRY_INI");
        // Copied into a string, because a later setenv may invalidate the pointer getenv returned.
        if (value != nullptr) saved_ = value;
    }
    void TearDown() override {
        if (saved_) {
            setenv("QUENBRY_INI", saved_->c_str(), 1);
        } else {
            // A variable that was not set has to be removed again, since setting it to an empty
            // text would count as set.
            unsetenv("QUENBRY_INI");
        }
    }

  private:
    // Without a value when the variable was not set, which a plain string could not tell from one
    // set to nothing.
    std::optional<std::string> saved_;
};

// The path is asked for again after each change in the same process, so the function has to read
// the environment on every call and not remember its first answer. No profile is opened, so the
// paths need not exist.
TEST_F(ProfilePath, ComesFromQuenbryIniWhenSetEvenEmptyElseTheCurrentFolder) {
    setenv("QUENBRY_INI", "/tmp/elsewhere.ini", 1);
    EXPECT_EQ(ProfilePathFromEnvironment(), "/tmp/elsewhere.ini");
    setenv("QUENBRY_INI", "", 1);
    EXPECT_EQ(ProfilePathFromEnvironment(), "");
    unsetenv("QUENBRY_INI");
    EXPECT_EQ(ProfilePathFromEnvironment(), "./quenbry.ini");
}

}  // namespace
