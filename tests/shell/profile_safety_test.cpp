// The profile where it is not a plain file of the user's own: symbolic and hard links to files
// that are not profiles, links that lead nowhere, read-only profiles, and other instances of the
// program writing the same file, or killed in the middle of a write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "shell/settings_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/whole_file.h"

namespace {

using namespace shell;
using namespace std::chrono_literals;
using testsupport::ReadWhole;
using testsupport::WriteWhole;

// An owner that is not the user running the tests, for the cases only root can set up.
constexpr uid_t OtherUser = 65534;
constexpr gid_t OtherGroup = 65534;

// Not itself a test fixture, so that it can be joined with both TestWithParam and Test, and handed
// to LinkCase::make on its own. folder has to stay before path, whose initial value is made from
// it.
class ProfileFolder {
  public:
    QTemporaryDir folder;
    std::string path = At("quenbry.ini");

    std::string At(const char* name) const { return folder.filePath(name).toStdString(); }
    // Hidden takes in the dot files a write may leave behind, System the pipes and the links that
    // lead nowhere; sorting lets tests compare the list as a whole.
    QStringList Entries() const {
        QStringList entries =
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        entries.sort();
        return entries;
    }
};

// What the profile path is, and where it leads.
using testsupport::PrintTo;

struct LinkCase {
    const char* description;
    // Sets up ProfileFolder::path; false when this machine or user cannot give the case.
    std::function<bool(ProfileFolder&)> make;
    bool written;           // the write goes through and reads back
    const char* untouched;  // a file whose bytes must stay as they were, or nullptr
};

class ProfileThroughALink : public ProfileFolder, public testing::TestWithParam<LinkCase> {};

TEST_P(ProfileThroughALink, WritesOnlyIntoAProfileAndSaysOnceWhenItWillNot) {
    const LinkCase& c = GetParam();
    if (!c.make(*this)) GTEST_SKIP() << "cannot set up: " << c.description;
    const std::string untouched = c.untouched != nullptr ? At(c.untouched) : std::string();
    const std::string before = c.untouched != nullptr ? ReadWhole(untouched) : std::string();
    struct stat beforeInfo {};
    if (c.untouched != nullptr) {
        ASSERT_EQ(::lstat(untouched.c_str(), &beforeInfo), 0);
    }

    // Off the test thread, so that a write that waits on a pipe fails the case instead of
    // hanging the suite.
    auto run = std::async(std::launch::async, [this] {
        SettingsProfile profile(path);
        testing::internal::CaptureStderr();
        const bool first = profile.WriteVelocity(99);
        const bool second = profile.WriteFilter(0x1234);
        return std::make_tuple(first, second, testing::internal::GetCapturedStderr());
    });
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready) << "the write waited";
    const auto [first, second, said] = run.get();

    EXPECT_EQ(first, c.written);
    EXPECT_EQ(second, c.written);
    int32_t velocity = 0;
    // A new object reads what is on the disk, not what the writing one may remember. Where the
    // write is refused the read must fail too: Velo under [Other] is not taken for the program's
    // own.
    EXPECT_EQ(SettingsProfile(path).QueryVelocity(velocity), c.written);
    if (c.written) {
        EXPECT_EQ(velocity, 99);
        EXPECT_EQ(said, "");
    } else {
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path), std::string::npos) << said;
    }
    if (c.untouched != nullptr) {
        EXPECT_EQ(ReadWhole(untouched), before);
        struct stat afterInfo {};
        ASSERT_EQ(::lstat(untouched.c_str(), &afterInfo), 0);
        // Equal bytes are not enough: a file written aside and renamed into place could hold the
        // same text under a new inode.
        EXPECT_EQ(afterInfo.st_ino, beforeInfo.st_ino) << "replaced";
        EXPECT_EQ(afterInfo.st_uid, beforeInfo.st_uid);
        EXPECT_EQ(afterInfo.st_mode, beforeInfo.st_mode);
    }
    for (const QString& entry : Entries()) {
        EXPECT_FALSE(entry.contains(QStringLiteral(".save-"))) << entry.toStdString();
    }
}

// The target is stored as given and need not exist. A relative one is looked up from the folder of
// the link, so "middle" means the file beside the profile.
bool Link(const std::string& target, const std::string& at) {
    return ::symlink(target.c_str(), at.c_str()) == 0;
}

// Null contents leave the target unmade. The target is named as untouched only if it was made and
// the write is to be refused: ".bashrc" for the start-up file, but nullptr for "real.ini", which
// the write may change. The lambda keeps the bare pointers, so both strings must outlive the
// table, as literals do.
LinkCase LinkTo(const char* description, const char* target, const char* contents, bool written) {
    return LinkCase{description,
                    [target, contents](ProfileFolder& f) {
                        if (contents != nullptr) WriteWhole(f.At(target), contents);
                        return Link(f.At(target), f.path);
                    },
                    written, contents != nullptr && !written ? target : nullptr};
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ProfileThroughALink,
    testing::Values(
        LinkTo("link to a profile", "real.ini", "[Quenbry]\nVelo=01000000\n", true),
        LinkTo("link to an empty file", "empty.ini", "", true),
        LinkTo("link to a profile yet to be made in the user's folder", "new.ini", nullptr, true),
        LinkTo("link to a shell start-up file", ".bashrc", "export PATH=/usr/bin\nalias l=ls\n",
               false),
        LinkTo("link to a file with another program's section", "other.ini",
               "[Other]\nVelo=01000000\n", false),
        LinkCase{"link to a link to a password file",
                 [](ProfileFolder& f) {
                     WriteWhole(f.At("passwd"), "root:x:0:0:root:/root:/bin/bash\n");
                     return Link(f.At("passwd"), f.At("middle")) && Link("middle", f.path);
                 },
                 false, "passwd"},
        LinkCase{"hard link to a shell start-up file",
                 [](ProfileFolder& f) {
                     WriteWhole(f.At(".profile"), "umask 022\n");
                     return ::link(f.At(".profile").c_str(), f.path.c_str()) == 0;
                 },
                 false, ".profile"},
        LinkCase{"link to a pipe",
                 [](ProfileFolder& f) {
                     // A plain open of a pipe waits until someone opens the other end, so the
                     // write has to find out what the path is before opening it that way.
                     return ::mkfifo(f.At("fifo").c_str(), 0600) == 0 && Link("fifo", f.path);
                 },
                 false, nullptr},
        LinkCase{"link to a folder",
                 [](ProfileFolder& f) {
                     return QDir(f.folder.path()).mkdir(QStringLiteral("sub")) &&
                            Link("sub", f.path);
                 },
                 false, nullptr},
        LinkCase{"link to a device", [](ProfileFolder& f) { return Link("/dev/null", f.path); },
                 false, nullptr},
        LinkCase{"link to itself", [](ProfileFolder& f) { return Link("quenbry.ini", f.path); },
                 false, nullptr},
        LinkCase{"link to a new file in another user's folder",
                 [](ProfileFolder& f) {
                     // Giving the folder away needs root's rights; for others make returns false
                     // and the case is skipped. Since root may write there all the same, the
                     // refusal must come from whose folder it is, not from a denied write.
                     return QDir(f.folder.path()).mkdir(QStringLiteral("theirs")) &&
                            ::chown(f.At("theirs").c_str(), OtherUser, OtherGroup) == 0 &&
                            Link("theirs/quenbry.ini", f.path);
                 },
                 false, nullptr}),
    [](const testing::TestParamInfo<LinkCase>& param) {
        return testsupport::CaseName(param.param.description);
    });

class ProfileOwnership : public ProfileFolder, public testing::Test {};

// A replacement file would by default belong to the user who writes it, here root, with a mode of
// its own; both have to be carried over from the old one.
TEST_F(ProfileOwnership, AProfileReplacedThroughALinkKeepsItsOwnerAndMode) {
    const std::string target = At("real.ini");
    WriteWhole(target, "[Quenbry]\nVelo=01000000\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    if (::chown(target.c_str(), OtherUser, OtherGroup) != 0) {
        GTEST_SKIP() << "only root can give the profile to another user";
    }
    ASSERT_TRUE(Link(target, path));
    SettingsProfile profile(path);
    ASSERT_TRUE(profile.WriteVelocity(5));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OtherUser);
    EXPECT_EQ(info.st_gid, OtherGroup);
    // st_mode also holds the file type: 0100640 & 07777 leaves 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    int32_t velocity = 0;
    EXPECT_TRUE(SettingsProfile(path).QueryVelocity(velocity));
    EXPECT_EQ(velocity, 5);
}

TEST_F(ProfileOwnership, AReadOnlyProfileIsNotRewrittenAndThatIsSaidOnce) {
    const std::string text = "[Quenbry]\nVelo=01000000\n";
    WriteWhole(path, text);
    // The folder stays writable, so a new file could still be renamed over this one, and root is
    // not stopped by the mode at all; the profile has to look at the mode itself.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    SettingsProfile profile(path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(profile.WriteVelocity(7));
    EXPECT_FALSE(profile.WriteFilter(3));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("read-only"), std::string::npos) << said;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadWhole(path), text);
    int32_t velocity = 0;
    EXPECT_TRUE(profile.QueryVelocity(velocity)) << "a read-only profile is still read";
    EXPECT_EQ(velocity, 1);
}

// Other instances of the program are processes of their own: each is forked here, writes, and
// leaves with _exit so that nothing of the test runner runs twice.
template <typename Body>
pid_t Fork(Body body) {
    const pid_t child = ::fork();
    if (child == 0) _exit(body());
    return child;
}

// Also reaps the child. One ended by a signal gives 128 plus the signal's number, so SIGKILL, 9,
// gives 137 and cannot be taken for the small codes the bodies return; -1 means that waiting
// failed.
int ExitCodeOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class TwoInstances : public ProfileFolder, public testing::Test {};

TEST_F(TwoInstances, EachKeepsTheOthersSavesWhenBothWriteAtOnce) {
    constexpr int Writes = 60;
    // A key neither writer touches: it would vanish if a write put only its own key into the file.
    SettingsProfile(path).WriteString(KEY_OPEN_DIRECTORY, "/kept/");
    // The pipe is a starting gate. Nothing is written to it: read returns 0 once the last write
    // end is closed, which is why each child first closes its own copy, or it would wait for
    // itself. Any other result is reported as 3, a failed write as 1.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const auto writer = [&](auto write) {
        return Fork([&] {
            ::close(go[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 0) return 3;  // waits for the start
            SettingsProfile profile(path);
            for (int i = 1; i <= Writes; ++i) {
                if (!write(profile, i)) return 1;
            }
            return 0;
        });
    };
    const pid_t velocities =
        writer([](SettingsProfile& p, int i) { return p.WriteVelocity(i % 128); });
    const pid_t filters =
        writer([](SettingsProfile& p, int i) { return p.WriteFilter(static_cast<uint16_t>(i)); });
    ::close(go[0]);
    ::close(go[1]);  // both start together
    EXPECT_EQ(ExitCodeOf(velocities), 0);
    EXPECT_EQ(ExitCodeOf(filters), 0);

    const SettingsProfile profile(path);
    int32_t velocity = -1;
    uint16_t filter = 0;
    std::string directory;
    EXPECT_TRUE(profile.QueryVelocity(velocity));
    EXPECT_EQ(velocity, Writes % 128);
    EXPECT_TRUE(profile.QueryFilter(filter));
    EXPECT_EQ(filter, Writes);
    EXPECT_TRUE(profile.QueryString(KEY_OPEN_DIRECTORY, directory));
    EXPECT_EQ(directory, "/kept/");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("quenbry.ini")});
}

TEST_F(TwoInstances,
       AnInstanceKilledMidWriteLeavesAWholeProfileAndNoTemporaryFileAfterTheNextStart) {
    constexpr int Kills = 40;
    std::mt19937 random(20261222);
    SettingsProfile(path).WriteString(KEY_OPEN_DIRECTORY, "/kept/");
    for (int kill = 0; kill < Kills; ++kill) {
        const pid_t child = Fork([&] {
            SettingsProfile profile(path);
            // Without an end, so that it is the kill that stops it; the return after it is not
            // reached and only gives the lambda the int that Fork passes to _exit.
            for (int i = 0;; ++i) profile.WriteVelocity(i % 128);
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
        ::kill(child, SIGKILL);
        // The exit code does not matter, the wait does: once it returns the child is gone and its
        // hold on the profile with it, so the children write one after another.
        ExitCodeOf(child);
    }
    // Files of the user's that merely look alike are kept.
    for (const char* name :
         {".quenbry.ini.save-ab", "quenbry.ini.backup", ".other.ini.save-abcdef"})
        WriteWhole(At(name), "mine\n");
    // Told apart by its ending: six characters after ".save-", where the one kept above has two.
    WriteWhole(At(".quenbry.ini.save-Zz9aQ1"), "[Quenbry]\n");  // as a killed write leaves it

    const SettingsProfile profile(path);
    std::string directory;
    EXPECT_TRUE(profile.QueryString(KEY_OPEN_DIRECTORY, directory));
    EXPECT_EQ(directory, "/kept/");
    EXPECT_EQ(Entries(), (QStringList{".other.ini.save-abcdef", ".quenbry.ini.save-ab",
                                      "quenbry.ini", "quenbry.ini.backup"}));
}

TEST_F(TwoInstances, TemporaryFilesAreLeftAloneWhileAnotherInstanceWrites) {
    SettingsProfile(path).WriteVelocity(1);
    const std::string inFlight = At(".quenbry.ini.save-Ab12Cd");
    WriteWhole(inFlight, "[Quenbry]\n");
    // The lock is taken on the folder and not on the profile, which a write may replace by a new
    // file.
    const int lock = ::open(folder.path().toStdString().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    // A flock belongs to the open file description, so the profile's own open of the folder in
    // this same process is held off just as another process would be.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // the other instance in the middle of its write
    { const SettingsProfile starting(path); }
    // The start above came back with the lock held: it does not wait for the lock but leaves the
    // cleaning to a later start.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(inFlight)));
    ::close(lock);
    { const SettingsProfile starting(path); }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(inFlight)));
}

}  // namespace
