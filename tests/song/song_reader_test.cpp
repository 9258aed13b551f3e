/*
 * Feeds small hand-built byte strings to the song reader and checks what comes back from the open
 * check, the header fields, the track chunks and the raw stream. Most tests build a file with the
 * smf helpers, wrap it with Stream and pass that one stream from call to call. The stream's read
 * position is the shared state, so ReadSongHeader has to run before LoadTrack, which starts where
 * the header ended. Error boxes land in a MessageBoxes, and parse reports in a
 * CollectedParseReports that must be alive while the reading happens.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "smf/smf_bytes.h"
#include "song/check_song_file.h"
#include "song/song_file.h"
#include "song/song_header.h"
#include "song/track_slot.h"
#include "tests/support/case_name.h"
#include "tests/support/parse_reports.h"
#include "tests/support/test_folder.h"

namespace {

using smf::Bytes;
using smf::operator+;

std::unique_ptr<song::SongFile> Stream(const Bytes& bytes) {
    return song::SongFile::FromBytes(bytes);
}

// The newline is part of the search, so a match must reach the end of its line, but it may start
// in the middle of one. "premature EOF\npremature EOF\n" gives 2, an empty text 0.
int CountLines(const std::string& text, const std::string& line) {
    int count = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos;
         at = text.find(line + "\n", at + 1)) {
        ++count;
    }
    return count;
}

struct MessageBoxes {
    std::vector<std::string> shown;
    // The returned hook holds a pointer to this object, so the MessageBoxes must stay in place for
    // as long as the hook may be called.
    song::ShowMessageHook Hook() {
        return [this](const std::string& caption, const std::string& text) {
            shown.push_back(caption + ": " + text);
        };
    }
};

// --- The open check -------------------------------------------------------------------------

using testsupport::PrintTo;

struct RefusalCase {
    const char* name;
    Bytes file;
    // Caption and text joined by ": ", the form in which MessageBoxes stores a box.
    const char* message;
};

class OpenCheckRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(OpenCheckRefusal, RefusesTheFileWithItsErrorBox) {
    MessageBoxes boxes;
    auto file = Stream(GetParam().file);
    testsupport::CollectedParseReports reports;  // the refusal's box is what counts here
    EXPECT_EQ(song::CheckSongFile(*file, boxes.Hook()), 0);
    // Has to be an ASSERT: with no box shown, the next line would index an empty vector.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], GetParam().message);
}

const char BadHeader[] = "Error: Bad File format - missing or invalid header";
const char NoTracks[] = "Error: Strange File format - no tracks!";

INSTANTIATE_TEST_SUITE_P(
    Files, OpenCheckRefusal,
    testing::Values(
        RefusalCase{"Empty", {}, BadHeader},
        RefusalCase{"LowerCaseTag",
                    smf::Tag("mthd") + smf::BigEndian32(6) + Bytes{0, 0, 0, 1, 0, 96}, BadHeader},
        RefusalCase{"TrackTagFirst", smf::Track({0x00, 0xFF, 0x2F, 0x00}), BadHeader},
        RefusalCase{"TagCutShort", smf::Tag("MTh"), BadHeader},
        // Ends right after "MThd": every field is missing.
        RefusalCase{"EndsAfterTag", smf::Tag("MThd"), BadHeader},
        RefusalCase{"EndsInsideDivision",
                    smf::Tag("MThd") + smf::BigEndian32(6) + Bytes{0, 0, 0, 1, 0}, BadHeader},
        // Length 5 does not cover the three fields.
        RefusalCase{"LengthBelowSix",
                    smf::Tag("MThd") + smf::BigEndian32(5) + Bytes{0, 0, 0, 1, 0, 96}, BadHeader},
        // Length 10 announces four more header bytes that are not there.
        RefusalCase{"HeaderLongerThanFile",
                    smf::Tag("MThd") + smf::BigEndian32(10) + Bytes{0, 0, 0, 1, 0, 96, 0},
                    BadHeader},
        RefusalCase{"NoTracks", smf::Header(1, 0, 96), NoTracks},
        // Format and division do not matter for the refusal.
        RefusalCase{"NoTracksOddFormat", smf::Header(7, 0, 0x8000), NoTracks}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(OpenCheck, AcceptsAGoodHeaderAndRewindsToTheFirstByte) {
    MessageBoxes boxes;
    auto file = Stream(smf::File(smf::Header(0, 1, 96), {{0x00, 0xFF, 0x2F, 0x00}}));
    EXPECT_EQ(song::CheckSongFile(*file, boxes.Hook()), 1);
    EXPECT_TRUE(boxes.shown.empty());
    // The check has already consumed the header, so getting 'M' here proves the rewind; a caller
    // can then read the same stream from its start.
    EXPECT_EQ(file->GetByte(), 'M');
}

TEST(OpenCheck, RefusesAFileThatCannotBeOpened) {
    MessageBoxes boxes;
    // Open gives a stream object even for a path that does not exist. It reads as empty, which is
    // why the check ends in the same box as for an empty file.
    auto file = song::SongFile::Open("/nonexistent/quenbry/song.mid");
    EXPECT_EQ(file->GetByte(), -1);
    EXPECT_EQ(song::CheckSongFile(*file, boxes.Hook()), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], BadHeader);
}

TEST(OpenCheck, RefusesADirectory) {
    MessageBoxes boxes;
    const testsupport::TestFolder folder("song");
    auto file = song::SongFile::Open(folder.Path().string());
    EXPECT_EQ(song::CheckSongFile(*file, boxes.Hook()), 0);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// --- The header -----------------------------------------------------------------------------

TEST(SongHeaderReader, ReportsEveryMissingByteOfAHeaderCutAfterItsTag) {
    auto file = Stream(smf::Tag("MThd"));
    song::SongHeader header;
    testsupport::CollectedParseReports reports;
    song::ReadSongHeader(*file, header);
    // Four length bytes plus three two-byte fields make 10 missing bytes, with one report for
    // each. The length itself reads as all ones, yet skipping the rest of such a header must add
    // no further report.
    EXPECT_EQ(CountLines(reports.Text(), "premature EOF"), 10);
    // Both bytes of the count are missing and read as 0xFF, which ends up as -1 and not 65535.
    EXPECT_EQ(header.trackCount, -1);
}

TEST(SongHeaderReader, ReadsMissingBytesAsAllOnes) {
    auto file = Stream({0x12});
    testsupport::CollectedParseReports reports;
    EXPECT_EQ(song::ReadBigEndian16(*file), 0x12FF);
    EXPECT_EQ(song::ReadBigEndian32(*file), 0xFFFFFFFFu);
    // One report for the low byte of the 16-bit value and four for the 32-bit value, which starts
    // past the end.
    EXPECT_EQ(CountLines(reports.Text(), "premature EOF"), 5);
}

struct HeaderLengthCase {
    // Must be 6 plus the size of extra; otherwise the track chunk would not begin where the header
    // says it ends.
    uint32_t length;
    Bytes extra;  // the header bytes after the three fields
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of HeaderLengthCase.
void PrintTo(const HeaderLengthCase& c, std::ostream* os) {
    *os << "length " << c.length;
}

class HeaderLength : public testing::TestWithParam<HeaderLengthCase> {};

TEST_P(HeaderLength, SkipsTheExtraHeaderBytesAndFindsTheFirstTrack) {
    Bytes file = smf::Tag("MThd") + smf::BigEndian32(GetParam().length) +
                 Bytes{0, 1, 0, 2, 0x01, 0xE0} + GetParam().extra + smf::Track({0, 0xFF, 0x2F, 0});
    auto stream = Stream(file);
    song::SongHeader header;
    song::ReadSongHeader(*stream, header);
    EXPECT_EQ(header.format, 1);
    EXPECT_EQ(header.trackCount, 2);
    EXPECT_EQ(header.division, 480);
    // Four is the size of the track's data. It can be read only if the stream stands exactly on
    // "MTrk", so this also checks that the extra bytes were skipped.
    EXPECT_EQ(song::ReadTrackChunkHeader(*stream), 4u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, HeaderLength,
                         testing::Values(HeaderLengthCase{6, {}},
                                         HeaderLengthCase{10, {0xAA, 0xBB, 0xCC, 0xDD}}),
                         [](const testing::TestParamInfo<HeaderLengthCase>& caseInfo) {
                             return "Length" + std::to_string(caseInfo.param.length);
                         });

TEST(SongHeaderReader, KeepsATimeCodeDivisionAsAPlainNumber) {
    auto file = Stream(smf::Header(1, 1, 0xE728));
    song::SongHeader header;
    song::ReadSongHeader(*file, header);
    // The top bit is set, so a sign-extended 16-bit read would give -6360 in place of 59176.
    EXPECT_EQ(header.division, 0xE728);
}

// --- Track chunks ---------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    Bytes chunks;  // what follows the header
    bool loads;
    // Bytes expected in the slot afterwards; 0 in each case that fails to load.
    size_t bufferSize;
    int prematureEofLines;
};

class TrackLoading : public testing::TestWithParam<LoadCase> {};

TEST_P(TrackLoading, LoadsTheChunkOrFailsAsDescribed) {
    auto file = Stream(smf::Header(1, 1, 96) + GetParam().chunks);
    song::SongHeader header;
    song::ReadSongHeader(*file, header);
    song::TrackSlot slot;
    // Created after the header has been read, so the count covers LoadTrack alone.
    testsupport::CollectedParseReports reports;
    EXPECT_EQ(song::LoadTrack(*file, slot), GetParam().loads);
    EXPECT_EQ(slot.buffer.size(), GetParam().bufferSize);
    EXPECT_EQ(slot.position, 0u);
    EXPECT_EQ(CountLines(reports.Text(), "premature EOF"), GetParam().prematureEofLines);
}

// A short chunk gives one report for its whole missing tail, not one per byte: CutShort lacks 97
// bytes and still expects 1. Running out of file before a chunk begins is no error report at all,
// as NoChunkLeft shows.
INSTANTIATE_TEST_SUITE_P(
    Chunks, TrackLoading,
    testing::Values(LoadCase{"Whole", smf::Track({0x00, 0x90, 0x3C, 0x64}), true, 4, 0},
                    // Chunks of other types are not skipped.
                    LoadCase{"OtherChunkType", smf::Tag("XFIH") + smf::BigEndian32(2) + Bytes{1, 2},
                             false, 0, 0},
                    LoadCase{"ZeroLength", smf::Track({}), false, 0, 0},
                    LoadCase{"NoChunkLeft", {}, false, 0, 0},
                    // Announces 100 bytes, the file holds 3: cut to what was read.
                    LoadCase{"CutShort",
                             smf::Tag("MTrk") + smf::BigEndian32(100) + Bytes{0x00, 0x90, 0x3C},
                             true, 3, 1},
                    // A hostile length allocates only what the file holds.
                    LoadCase{"HugeLength",
                             smf::Tag("MTrk") + smf::BigEndian32(0xFFFFFFFF) + Bytes{0, 0xC0, 5},
                             true, 3, 1},
                    LoadCase{"NoDataAtAll", smf::Tag("MTrk") + smf::BigEndian32(8), false, 0, 1}),
    [](const auto& test) { return std::string(test.param.name); });

// The tracks differ in length, 3 and 4 bytes, and the second loads only if the first load stopped
// exactly at the end of its chunk.
TEST(TrackLoading, LoadsTracksOneAfterAnother) {
    auto file =
        Stream(smf::File(smf::Header(1, 2, 96), {{0x00, 0xC0, 0x01}, {0x00, 0xC1, 0x02, 0x00}}));
    song::SongHeader header;
    song::ReadSongHeader(*file, header);
    song::TrackSlot first, second;
    ASSERT_TRUE(song::LoadTrack(*file, first));
    ASSERT_TRUE(song::LoadTrack(*file, second));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(first.buffer, (Bytes{0x00, 0xC0, 0x01}));
    EXPECT_EQ(second.buffer, (Bytes{0x00, 0xC1, 0x02, 0x00}));
}

// --- The stream over a real file ------------------------------------------------------------

TEST(SongFileStream, ReadsBytesAndBlocksAcrossItsBufferAndRewinds) {
    const testsupport::TestFolder folder("song");
    const std::filesystem::path path = folder / "stream.bin";
    Bytes content(200 * 1024);
    // Seven is odd, so the pattern runs through all 256 byte values before it repeats; a read that
    // is off by a few bytes cannot match by chance.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    {
        // The inner scope closes the file, which flushes it, before Open reads it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    auto file = song::SongFile::Open(path.string());
    EXPECT_EQ(file->GetByte(), content[0]);
    EXPECT_EQ(file->BytesLeft(), content.size() - 1);
    Bytes block(150 * 1024);
    ASSERT_EQ(file->Read(block.data(), block.size()), block.size());
    // Offset by one because GetByte has already taken the first byte.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), content.begin() + 1));
    EXPECT_EQ(file->GetByte(), content[block.size() + 1]);
    Bytes rest(content.size());
    // Asks for more than is left and gets the remainder: 204800 - 153600 - 2 = 51198, the 2 being
    // the single bytes read before and after the block.
    EXPECT_EQ(file->Read(rest.data(), rest.size()), content.size() - block.size() - 2);
    EXPECT_EQ(file->GetByte(), -1);
    EXPECT_EQ(file->BytesLeft(), 0u);
    // Done after the end has been reached, so Rewind must also make an exhausted stream readable
    // again.
    file->Rewind();
    EXPECT_EQ(file->GetByte(), content[0]);
}

}  // namespace
