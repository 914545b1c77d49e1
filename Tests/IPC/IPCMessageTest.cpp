// IPCMessageTest.cpp - the wire text byte for byte, and how received datagrams are cut.
//
// Portable test code: no platform calls.
#include "IPC/IPCMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using Vorlix::IPCFields;

namespace {

// A one-byte string holding the separator byte 27, so expected texts can be joined with `+` around
// it.
const std::string E(1, '\x1B');

// Takes an explicit length so the string holds exactly those bytes, whatever they are. For
// example, "Vorlix" and four separators make 10 bytes.
std::string wire(const char* literal, size_t length)
{
    return std::string(literal, length);
}

} // namespace

// buildMessage writes "Vorlix", then type, id and text, each after a separator and each followed
// by the next one. When the sender is empty nothing more is written. When it is not empty, the
// sender and one closing separator follow. With only a sender "s", that is 6 + 4 + 1 + 1 = 12
// bytes.
TEST(IPCMessage, BuildsExactBytes)
{
    struct Case {
        std::string type, id, text, sender, expected;
        const char* why;
    } cases[] = {
        {"COMMAND", "SEND_PROCESS_INFO", "DIE", "Sentinel_u1",
         "Vorlix" + E + "COMMAND" + E + "SEND_PROCESS_INFO" + E + "DIE" + E + "Sentinel_u1" + E,
         "all four fields"},
        {"LOGMSG", "", "T", "", "Vorlix" + E + "LOGMSG" + E + E + "T" + E, "empty id and sender"},
        {"REPLY", "", "", "srv", "Vorlix" + E + "REPLY" + E + E + E + "srv" + E, "empty id and text"},
        {"", "", "", "", wire("Vorlix\x1B\x1B\x1B\x1B", 10), "all empty: four separators"},
        {"", "", "", "s", wire("Vorlix\x1B\x1B\x1B\x1Bs\x1B", 12), "only the sender"},
        {"RUN_PROG", "x", "a b\x1A\x1C", "", "Vorlix" + E + "RUN_PROG" + E + "x" + E + "a b\x1A\x1C" + E,
         "bytes 26 and 28 travel unescaped"},
    };
    // SCOPED_TRACE attaches each case's `why` to any failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Vorlix::buildMessage(c.type, c.id, c.text, c.sender), c.expected);
    }
}

TEST(IPCMessage, EverySenderlessCombinationHasFourSeparatorsAndCutsBack)
{
    const char* values[] = {"", "v"};
    // Each of the four mask bits picks "" or "v" for one field: bit 0 the type, bit 1 the id, bit
    // 2 the text and bit 3 the sender. For example, mask 5 gives type "v" and text "v" with the id
    // and sender empty.
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        const std::string type = values[mask & 1], id = values[(mask >> 1) & 1],
                          text = values[(mask >> 2) & 1], sender = values[(mask >> 3) & 1];
        const std::string built = Vorlix::buildMessage(type, id, text, sender);
        const size_t separators = static_cast<size_t>(std::count(built.begin(), built.end(), '\x1B'));
        // Whatever the other fields hold, only the sender decides the count: 4 separators without
        // it, 5 with it. In both forms the text ends on a separator.
        EXPECT_EQ(separators, sender.empty() ? 4u : 5u);
        EXPECT_EQ(built.back(), '\x1B');
        // The round trip must give every field back, even empty ones, and the result must always
        // be addressed to us.
        const IPCFields cut = Vorlix::cutMessage(built);
        EXPECT_TRUE(Vorlix::isAddressedToUs(cut));
        EXPECT_EQ(cut.type, type);
        EXPECT_EQ(cut.id, id);
        EXPECT_EQ(cut.text, text);
        EXPECT_EQ(cut.sender, sender);
    }
}

// cutMessage splits at every byte 27 into the addressee and four fields. Fields that are absent
// come back empty, and anything past the fourth is dropped. Only an addressee of exactly "Vorlix"
// counts as addressed: case, extra characters and blanks all matter. Nothing is escaped, so a
// separator inside a field starts a new field.
TEST(IPCMessage, CutsReceivedTexts)
{
    struct Case {
        std::string received;
        bool addressed;
        IPCFields expected;
        const char* why;
    } cases[] = {
        {"", false, {"", "", "", "", ""}, "zero length"},
        {"Vorlix", true, {"Vorlix", "", "", "", ""}, "addressee alone: four empty fields"},
        {"Vorlix" + E + "COMMAND", true, {"Vorlix", "COMMAND", "", "", ""}, "no closing separator"},
        {"no separators at all", false, {"no separators at all", "", "", "", ""}, "no separators"},
        {"Vorlix" + E + "a" + E + "b" + E + "c" + E + "d" + E + "e" + E + "f" + E,
         true,
         {"Vorlix", "a", "b", "c", "d"},
         "too many fields: the rest is dropped"},
        {"vorlix" + E + "COMMAND" + E, false, {"vorlix", "COMMAND", "", "", ""}, "letter case differs"},
        {"Vorlix2" + E + "COMMAND" + E, false, {"Vorlix2", "COMMAND", "", "", ""}, "extra characters"},
        {" Vorlix" + E, false, {" Vorlix", "", "", "", ""}, "leading blank is not trimmed"},
        {E + E + E + E, false, {"", "", "", "", ""}, "separators only"},
        {"Vorlix" + E + "T" + E + "i\x1A\x1C" + E + "x" + E,
         true,
         {"Vorlix", "T", "i\x1A\x1C", "x", ""},
         "bytes 26 and 28 inside a field stay"},
        {"Vorlix" + E + "T" + E + "a" + E + "b" + E + "c" + E + "d" + E,
         true,
         {"Vorlix", "T", "a", "b", "c"},
         "byte 27 inside the id shifts the later fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const IPCFields cut = Vorlix::cutMessage(c.received);
        // Checks isAddressedToUs and every field, including the addressee, which is kept even when
        // it is not ours.
        EXPECT_EQ(Vorlix::isAddressedToUs(cut), c.addressed);
        EXPECT_EQ(cut.addressee, c.expected.addressee);
        EXPECT_EQ(cut.type, c.expected.type);
        EXPECT_EQ(cut.id, c.expected.id);
        EXPECT_EQ(cut.text, c.expected.text);
        EXPECT_EQ(cut.sender, c.expected.sender);
    }
}

// datagramText keeps the bytes up to the first NUL, or all of them when there is none. Bytes 26 to
// 28 pass through unchanged.
TEST(IPCMessage, DatagramText)
{
    struct Case {
        std::string bytes, expected;
        const char* why;
    } cases[] = {
        {wire("abc\0", 4), "abc", "terminating NUL"},
        {"abc", "abc", "missing NUL: all bytes"},
        {"", "", "zero length"},
        {wire("\0", 1), "", "an empty text"},
        {wire("ab\0cd\0", 6), "ab", "text ends at the first NUL"},
        {wire("\x1A\x1B\x1C", 3), wire("\x1A\x1B\x1C", 3), "bytes 26 to 28 are kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Vorlix::datagramText(c.bytes.data(), c.bytes.size()), c.expected);
    }
}

TEST(IPCMessage, LargestDatagram)
{
    // A mailslot datagram on one machine may hold up to 64 KiB; a text of that size cuts whole.
    const size_t framing = 17; // "Vorlix", "LOGMSG", four separators, the NUL
    // 65535 − 17 = 65518 bytes of text. With "Vorlix", "LOGMSG" and four separators this builds
    // 65534 bytes, and the NUL makes 65535.
    const std::string text(65535 - framing, 'z');
    const std::string built = Vorlix::buildMessage("LOGMSG", "", text, "");
    // Appends the NUL to match what a datagram carries; datagramText removes it again.
    std::string datagram = built + '\0';
    EXPECT_EQ(datagram.size(), 65535u);
    const IPCFields cut = Vorlix::cutMessage(Vorlix::datagramText(datagram.data(), datagram.size()));
    EXPECT_EQ(cut.text, text);
    EXPECT_EQ(cut.type, "LOGMSG");
}

// A sender's name comes from a peer: only a name that stays among the mailslots is opened.
TEST(IPCMessage, MailslotNames)
{
    struct Case {
        std::string name;
        bool accepted;
    };
    // A name is accepted only if it is one or more non-empty parts joined by single backslashes.
    // Dot parts, a drive colon, slashes, wildcards, quotes, angle brackets, pipes, control bytes
    // and the empty name are refused. The length limit is inclusive at kMostMailslotNameBytes.
    const Case cases[] = {
        {"Sentinel_root", true},
        {"Recorder_j.doe-2", true},
        {"a\\b", true},
        {"..", false},
        {"..\\C:\\x.txt", false},
        {"..\\pipe\\hog", false},
        {"a\\..\\..\\b", false},
        {"a\\.\\b", false},
        {"\\a", false},
        {"a\\", false},
        {"a\\\\b", false},
        {"C:x", false},
        {"a/b", false},
        {"a*", false},
        {"a?", false},
        {"a\"b", false},
        {"a<b>", false},
        {"a|b", false},
        {std::string("a\nb"), false},
        {std::string("a\x7f"), false},
        {"", false},
        {std::string(Vorlix::kMostMailslotNameBytes, 'n'), true},
        {std::string(Vorlix::kMostMailslotNameBytes + 1, 'n'), false},
    };
    for (const Case& c : cases) {
        // The name is printed on failure because the cases carry no `why`.
        EXPECT_EQ(Vorlix::isMailslotName(c.name), c.accepted) << c.name;
    }
}
