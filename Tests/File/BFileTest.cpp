/*
 * Exercises BFile, a file object opened in one of modes 1 to 6, whose lastError() holds the
 * numeric code of the last call. The tests cover which modes create, truncate or need the file,
 * which read and write directions each mode allows, and line splitting with CR LF. They also cover
 * reads past the end, seeking by origin and direction, and how an open file shares with a rename
 * or delete from the same process. Every test works in its own TempDir, writes its input with
 * writeBytes, and checks results after close with readBytes or fileExists.
 */
#include "File/BFile.h"

#include "Foundation/Win32.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using Vorlix::BFile;
using namespace TestSupport;

TEST(BFile, OpenModesAndCodes)
{
    TempDir dir;
    const std::string existing = dir.file("e.txt");
    writeBytes(existing, "abc");

    struct Case {
        std::string file;
        int32_t mode;
        bool opened;
        int32_t code;
        std::string contentAfter; // of the file once closed; "-" when it must not exist
        const char* why;
    };
    // Mode 0 reports success yet leaves the object closed and creates no file. Mode 7 fails with
    // code 3, and a missing file fails with code 4 in modes 1 and 4.
    const Case cases[] = {
        {existing, 1, true, 0, "abc", "read an existing file"},
        {dir.file("none1"), 1, false, 4, "-", "read needs the file"},
        {existing, 2, true, 0, "", "write truncates"},
        {dir.file("new2"), 2, true, 0, "", "write creates"},
        {dir.file("new3"), 3, true, 0, "", "append creates"},
        {dir.file("none4"), 4, false, 4, "-", "read-write needs the file"},
        {dir.file("new5"), 5, true, 0, "", "read-write-truncate creates"},
        {dir.file("new6"), 6, true, 0, "", "read-write-append creates"},
        {dir.file("none7"), 7, false, 3, "-", "invalid mode"},
        {dir.file("none0"), 0, true, 0, "-", "mode 0 leaves the object closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        BFile f;
        EXPECT_EQ(f.open(c.file, c.mode), c.opened);
        EXPECT_EQ(f.lastError(), c.code);
        // mode() is the opened mode, or 0 whenever the open failed or mode 0 was given.
        EXPECT_EQ(f.mode(), c.opened ? c.mode : 0);
        f.close();
        if (c.contentAfter == "-") {
            EXPECT_FALSE(fileExists(c.file));
        } else {
            EXPECT_EQ(readBytes(c.file), c.contentAfter);
        }
        // The shared file is rewritten after each case because mode 2 truncates it.
        writeBytes(existing, "abc");
    }

    BFile twice;
    ASSERT_TRUE(twice.open(existing, 1));
    // Opening an object that is already open fails with code 2 and leaves it as it was.
    EXPECT_FALSE(twice.open(existing, 4));
    EXPECT_EQ(twice.lastError(), 2);
    EXPECT_EQ(twice.mode(), 1) << "still open as before";
}

TEST(BFile, AReaderNeverBlocksARenameAndAWriterKeepsItsFile)
{
    // A log rotation renames a file that a follower reads: reading may not refuse it, and the
    // reader goes on with the file under its new name. A writer keeps its file in place: a lock
    // file's holder relies on that, so that no other process removes a lock it still holds.
    TempDir dir;
    for (int32_t mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file("held" + std::to_string(mode));
        const std::string moved = path + ".moved";
        writeBytes(path, "abc");
        BFile held;
        ASSERT_TRUE(held.open(path, mode));
        BFile reader;
        // A second, read-only open succeeds beside a holder in every mode.
        EXPECT_TRUE(reader.open(path, 1)) << "a reader beside every mode";
        reader.close();
        const bool reading = mode == 1;
        // Clearing the error first makes the GetLastError printed on failure belong to MoveFileA.
        SetLastError(0);
        EXPECT_EQ(MoveFileA(path.c_str(), moved.c_str()) != FALSE, reading) << GetLastError();
        if (!reading) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            EXPECT_FALSE(DeleteFileA(path.c_str()));
            // In every mode but 1 the rename fails with a sharing violation, the delete fails as
            // well, and the holder closes normally.
            EXPECT_TRUE(held.close());
            continue;
        }
        std::string content;
        // Only in mode 1: the open object keeps reading the same data after the rename, and the
        // old name is gone once it closes.
        EXPECT_TRUE(held.read(content, 3));
        EXPECT_EQ(content, "abc") << "read on from the renamed file";
        EXPECT_TRUE(held.close());
        EXPECT_FALSE(fileExists(path));

        ASSERT_TRUE(held.open(moved, mode));
        // A file held open in mode 1 can also be deleted by name while it is open.
        EXPECT_TRUE(DeleteFileA(moved.c_str())) << GetLastError();
        held.close();
        EXPECT_FALSE(fileExists(moved));
    }
}

TEST(BFile, DirectionRulesPerMode)
{
    TempDir dir;
    const std::string path = dir.file("f");
    struct Case {
        int32_t mode;
        int32_t readCode;  // of read() and readLine()
        int32_t writeCode; // of write()
    };
    // Mode 5 truncates, so its read finds the end at once and gets the end-of-file code 10, the
    // one LineRules sees after the last line.
    const Case cases[] = {{1, 0, 8}, {2, 6, 0}, {3, 6, 0}, {4, 0, 0}, {5, 10, 0}, {6, 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        writeBytes(path, "line\n");
        BFile f;
        ASSERT_TRUE(f.open(path, c.mode));
        std::string out = "stale";
        f.read(out, 2);
        EXPECT_EQ(f.lastError(), c.readCode);
        f.close();
        // The file is reopened so that readLine starts from the beginning rather than where read
        // left off.
        ASSERT_TRUE(f.open(path, c.mode));
        f.readLine();
        EXPECT_EQ(f.lastError(), c.readCode);
        f.write("x");
        EXPECT_EQ(f.lastError(), c.writeCode);
    }
    BFile closed;
    std::string out;
    // A closed object refuses read, write and tell alike with code 1; tell returns -1.
    EXPECT_FALSE(closed.read(out, 1));
    EXPECT_EQ(closed.lastError(), 1);
    EXPECT_FALSE(closed.write("x"));
    EXPECT_EQ(closed.lastError(), 1);
    EXPECT_EQ(closed.tell(2), -1);
    EXPECT_EQ(closed.lastError(), 1);
}

TEST(BFile, LineRules)
{
    TempDir dir;
    struct Case {
        std::string content;
        std::vector<std::string> lines;
        const char* why;
    };
    // A lone CR is removed inside a line. A file of one "\n" is one empty line, not two.
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}, "CR LF and a last line without end"},
        {"x\ry\n", {"xy"}, "a lone CR is dropped"},
        {"a\n\nb\n", {"a", "", "b"}, "an empty line"},
        {"\n", {""}, "one empty line"},
        {std::string(1000, 'q') + "\n", {std::string(1000, 'q')}, "long line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.file("lines");
        writeBytes(path, c.content);
        BFile f;
        ASSERT_TRUE(f.open(path, 1));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(f.readLine(), c.lines[i]);
            EXPECT_EQ(f.lastError(), 0);
            // atEnd(2) turns true right after the last line is read, not only after a failed read.
            EXPECT_EQ(f.atEnd(2), i + 1 == c.lines.size());
        }
        // One more readLine past the last line returns an empty string with code 10, which sets it
        // apart from a real empty line.
        EXPECT_EQ(f.readLine(), "");
        EXPECT_EQ(f.lastError(), 10);
    }

    const std::string empty = dir.file("empty");
    writeBytes(empty, "");
    BFile f;
    ASSERT_TRUE(f.open(empty, 1));
    EXPECT_TRUE(f.atEnd(2));
    std::string out = "stale";
    // A count of 0 succeeds even at the end and empties the output string; a count of 1 fails with
    // 10.
    EXPECT_TRUE(f.read(out, 0)) << "a zero count succeeds even at the end";
    EXPECT_EQ(out, "");
    EXPECT_FALSE(f.read(out, 1));
    EXPECT_EQ(f.lastError(), 10);
    f.readLine();
    EXPECT_EQ(f.lastError(), 10);
}

TEST(BFile, ReadsSeeksAndWrites)
{
    TempDir dir;
    const std::string path = dir.file("data");
    writeBytes(path, std::string(3000, 'z') + "END");
    BFile f;
    ASSERT_TRUE(f.open(path, 4));
    EXPECT_EQ(f.size(), 3003);
    std::string out;
    ASSERT_TRUE(f.read(out, 2999));
    EXPECT_EQ(out.size(), 2999u);
    EXPECT_FALSE(f.atEnd(2));
    ASSERT_TRUE(f.read(out, 100)) << "more than remains gives what remains";
    // After 2999 bytes, a read of 100 returns the 4 that remain: the last z and END.
    EXPECT_EQ(out, "zEND");
    EXPECT_TRUE(f.atEnd(2));
    EXPECT_FALSE(f.read(out, 1));
    EXPECT_EQ(f.lastError(), 10);

    // Three bytes back from the end of 3003 is position 3000; one forward makes 3001, so the next
    // two bytes are ND.
    ASSERT_TRUE(f.seek(-3, BFile::ORIGIN_END, BFile::DIR_READ));
    EXPECT_EQ(f.tell(2), 3000);
    EXPECT_FALSE(f.atEnd(2));
    ASSERT_TRUE(f.seek(1, BFile::ORIGIN_CURRENT, BFile::DIR_READ));
    EXPECT_EQ(f.readString(2), "ND");

    EXPECT_FALSE(f.seek(-5, BFile::ORIGIN_START, BFile::DIR_WRITE));
    EXPECT_EQ(f.lastError(), 12);
    // A negative absolute seek fails with code 12. The position stays at 3003, where the read of
    // ND ended.
    EXPECT_EQ(f.tell(2), 3003) << "a failed seek keeps the position";
    EXPECT_FALSE(f.seek(0, 9, BFile::DIR_READ));
    EXPECT_EQ(f.lastError(), 5);

    ASSERT_TRUE(f.seek(0, BFile::ORIGIN_START, BFile::DIR_WRITE));
    ASSERT_TRUE(f.write("AB"));
    ASSERT_TRUE(f.seek(0, BFile::ORIGIN_START, BFile::DIR_READ));
    // A write followed by a read seek shows the write without an explicit flush.
    EXPECT_EQ(f.readString(3), "ABz") << "reading after writing sees the write";
    f.close();
    EXPECT_EQ(readBytes(path).substr(0, 3), "ABz");

    BFile writer;
    ASSERT_TRUE(writer.open(path, 2));
    EXPECT_FALSE(writer.seek(0, BFile::ORIGIN_START, BFile::DIR_READ)) << "read seek refused in mode 2";
    // In mode 2 a read-direction seek returns false but leaves the last code at 0, as the open
    // left it.
    EXPECT_EQ(writer.lastError(), 0);
    ASSERT_TRUE(writer.writeLine("xyz"));
    ASSERT_TRUE(writer.flush());
    // writeLine appends a line feed, so "xyz" leaves the position at 3 + 1 = 4.
    EXPECT_EQ(writer.tell(2), 4);
    writer.close();
    EXPECT_EQ(readBytes(path), "xyz\n");
    EXPECT_FALSE(writer.seek(0, 0, 0));
    // After close, any seek fails with code 1.
    EXPECT_EQ(writer.lastError(), 1);

    BFile appender;
    ASSERT_TRUE(appender.open(path, 3));
    // Mode 3 writes after the existing "xyz\n" instead of truncating it.
    ASSERT_TRUE(appender.write("more"));
    appender.close();
    EXPECT_EQ(readBytes(path), "xyz\nmore");

    BFile fresh;
    // An object never opened also fails a seek with code 1.
    EXPECT_FALSE(fresh.seek(0, 0, 2));
    EXPECT_EQ(fresh.lastError(), 1);
}

TEST(BFile, SeekBothAndAtEndKeepTheirPromises)
{
    TempDir dir;
    const std::string path = dir.file("s.txt");
    writeBytes(path, "0123456789abcdef");
    BFile f;
    ASSERT_TRUE(f.open(path, 4));
    // The relative offset is applied once to the shared position, so both the last and the read
    // position read 5. Adding 2 makes 7, and reading three bytes from index 7 of
    // "0123456789abcdef" gives 789.
    ASSERT_TRUE(f.seek(5, BFile::ORIGIN_CURRENT, BFile::DIR_BOTH));
    EXPECT_EQ(f.tell(BFile::DIR_LAST), 5) << "a relative offset counts once for both positions";
    EXPECT_EQ(f.tell(BFile::DIR_READ), 5);
    ASSERT_TRUE(f.seek(2, BFile::ORIGIN_CURRENT, BFile::DIR_BOTH));
    EXPECT_EQ(f.tell(BFile::DIR_LAST), 7);
    EXPECT_EQ(f.readString(3), "789");

    // An unknown origin sets code 5. The atEnd calls that follow, in every direction, leave that
    // code in place.
    EXPECT_FALSE(f.seek(0, 9, BFile::DIR_READ));
    EXPECT_EQ(f.lastError(), 5);
    for (const int32_t direction : {BFile::DIR_READ, BFile::DIR_WRITE, BFile::DIR_LAST}) {
        f.atEnd(direction);
        EXPECT_EQ(f.lastError(), 5) << "asking for the end leaves the last code alone";
    }
}
