// The package's custom actions, their text rules: the watchdog's root set in sentinel.conf with
// every other byte kept, the saved configuration carried through the installer's properties, and
// the markers' key's access list read back and compared with the one the package set.
#include "ConfRoot.h"
#include "ConfSnapshot.h"
#include "KeyAccess.h"

#include "Config/ConfReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using InstallActions::ConfFile;
using InstallActions::ConfSnapshot;

namespace {

// sentinel.conf as the package ships it, with `entry` in place of the root's line and `before`
// ahead of the first object.
std::string sentinelConf(const std::string& entry, const std::string& before = "")
{
    return before +
           "Vorlix() = \"\" {\n"
           "    directories() = \"\" {\n" +
           entry +
           "\n"
           "        conf(DirName) = \"${Vorlix.directories.root}Configuration\" {}\n"
           "        log(DirName) = \"${Vorlix.directories.root}Logs\" {}\n"
           "    }\n"
           "}\n"
           "log() = \"\" {\n"
           "    time(String) = local {}\n"
           "}\n";
}

// What the watchdog reads as `path` from `text`; "<code N>" when the look-up fails.
std::string watchdogReads(const std::string& text, const std::string& path)
{
    Vorlix::ConfReader reader{Vorlix::CountedHandle<Vorlix::LogDispatcher>()};
    if (!reader.buildTreeFromText(text, "sentinel.conf")) {
        return "<unreadable: " + reader.failure() + ">";
    }
    std::string value;
    const int32_t code = reader.getDirName(path, value);
    return code == Vorlix::CONF_OK ? value : "<code " + std::to_string(code) + ">";
}

} // namespace

// The entry is the one the watchdog reads, however the file writes it; only its value's token
// changes, and the watchdog reads back exactly the root given (with its final backslash), and the
// values that refer to it follow.
TEST(ConfRoot, TheWatchdogReadsBackTheRootAndEveryOtherByteStays)
{
    struct Case {
        std::string before; // the file up to the old value's token
        std::string value;  // the old value's token
        std::string after;  // the rest of the file
        std::string root;
        const char* why;
    };
    const std::string in = "        root(DirName) = ";
    // sentinelConf("@") puts a marker where the entry goes, so head is the shipped text up to the
    // entry's line and tail starts at the line break after it; head + in + value + " {}" + tail
    // rebuilds the shipped file with only the value's token chosen by the case.
    const std::string rest = sentinelConf("@");
    const std::string head = rest.substr(0, rest.find('@'));
    const std::string tail = rest.substr(rest.find('@') + 1);
    // The CR LF variant is written out by hand because sentinelConf only uses "\n". Its tail keeps
    // the conf entry, so the derived directory is still checked, but it drops log and the log()
    // object.
    const std::string crlfHead = "Vorlix() = \"\" {\r\n    directories() = \"\" {\r\n" + in;
    const std::string crlfTail =
        " {}\r\n        conf(DirName) = \"${Vorlix.directories.root}Configuration\" {}\r\n"
        "    }\r\n}\r\n";
    // A root line hidden in a block comment, or placed in another top-level object, must not be
    // taken for the entry. The new root has to land in Vorlix.directories, after these decoys.
    const std::string blockComment = "/*\n        root(DirName) = \"C:\\\\Old\" {}\n*/ () = \"\" {}\n";
    const std::string earlierRoot = "sentinel() = \"\" {\n    root(DirName) = \"C:\\\\Elsewhere\" {}\n}\n";
    // Each root is written as the watchdog should read it, with single backslashes. The old values
    // are file text, where a backslash in quotes is doubled, so "C:\\\\x" in this source is C:\\x
    // in the file.
    const Case cases[] = {
        {head + in, "\"C:\\\\Program Files\\\\Vorlix\"", " {}" + tail, "C:\\Program Files (x86)\\Vorlix\\",
         "the shipped entry"},
        {crlfHead, "\"C:\\\\Program Files\\\\Vorlix\"", crlfTail, "D:\\Vorlix\\", "CR LF line ends"},
        {blockComment + head + in, "\"C:\\\\x\"", " {}" + tail, "E:\\V\\",
         "a block comment before it holds a root line (read as an object's name)"},
        {"// root(DirName) = \"C:\\\\Old\" {}\n() = \"\" {}\n" + head + in, "\"x\"", " {}" + tail, "E:\\V\\",
         "a line comment before it holds a root line"},
        {"note(String) = /* root(DirName) = \"C:\\\\Old\" {} */ {}\n" + head + in, "\"x\"", " {}" + tail,
         "E:\\V\\", "a comment as another object's value"},
        {earlierRoot + head + in, "\"x\"", " {}" + tail, "E:\\V\\", "another object's root comes first"},
        {head + in, "'C:\\\\Program Files\\\\Vorlix'", " {}" + tail, "F:\\Vorlix\\", "single quotes"},
        {head + in, "'C:\\\\x'", " {}" + tail, "F:\\Bob's\\Vorlix\\",
         "single quotes, and a root that holds one"},
        {head + in, "\"C:\\\\x\"", " {}" + tail, "F:\\Say \"hi\"\\", "a root that holds a double quote"},
        {head + "        root (DirName) = ", "\"x\"", " {}" + tail, "G:\\V\\", "a blank before the type"},
        {head + "\troot\t(\tDirName )\t=\t", "\"x\"", "\t{}" + tail, "G:\\V\\", "tabs and blanks everywhere"},
        {head + "        root(DirName) =\n            ", "\"x\"", "\n        {}" + tail, "G:\\V\\",
         "the value on the next line, the block on the one after"},
        {head + "        root\n(\nDirName\n)\n=\n", "\"x\"", "\n{\n}" + tail, "G:\\V\\",
         "a line break between every token"},
        {"Vorlix()=\"\"{directories()=\"\"{root(DirName)=", "\"x\"", "{}}}", "G:\\V\\", "all on one line"},
        {head + in, "C:\\\\Vorlix", " {}" + tail, "H:\\Program Files\\Vorlix\\", "an unquoted old value"},
        {head + in, "\"\"", " {}" + tail, "H:\\V\\", "an empty old value"},
        {head + in, "\"a\\\"b\"", " {}" + tail, "H:\\V\\", "an escaped quote in the old value"},
        {head + in, "\"x\"", " { extra(String) = y {} }" + tail, "H:\\V\\",
         "the entry has objects of its own"},
        {head + in, "\"x\"", " {}" + tail, "I:\\$\\{a}\\$ {b}\\", "\"$\" and braces that make no reference"},
        {head + in, "\"x\"", " {}" + tail, "\\\\server\\share\\Vorlix\\", "a network share"},
        {head + in, "\"x\"", " {}" + tail, "J:\\", "a drive's root"},
        {head + in, "\"x\"", " {}" + tail, "J:\\Caf\xe9 (x86)\\V\\", "a byte above 0x7f and parentheses"},
        {head + in, "\"x\"", " {}" + tail, "K:\\V", "a root given without its final backslash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The case's three parts are joined into the file text that setConfRoot edits in place.
        std::string text = c.before + c.value + c.after;
        // The failure starts out non-empty to prove that a successful call clears it rather than
        // leaving a stale reason.
        std::string failure = "left from before";
        ASSERT_TRUE(InstallActions::setConfRoot(text, c.root, failure)) << failure;
        EXPECT_EQ(failure, "");
        // The watchdog reads a root with its final backslash even when it is given without one.
        // For example, "K:\V" must come back as "K:\V\", while "J:\" comes back as it is.
        const std::string withSeparator = c.root.back() == '\\' ? c.root : c.root + "\\";
        EXPECT_EQ(watchdogReads(text, "Vorlix.directories.root"), withSeparator) << text;
        // The conf entry refers to ${Vorlix.directories.root}, so it must follow the new root.
        // With "D:\Vorlix\" the watchdog reads "D:\Vorlix\Configuration\". The check only applies
        // where the after part still holds that entry; the all-on-one-line case drops it.
        if (c.after.find("conf(DirName)") != std::string::npos) {
            EXPECT_EQ(watchdogReads(text, "Vorlix.directories.conf"), withSeparator + "Configuration\\");
        }
        // This guards the substr below. If text were shorter than after, text.size() -
        // c.after.size() would wrap around, and substr would throw instead of failing the check.
        ASSERT_GE(text.size(), c.before.size() + c.after.size());
        // Only the value's token may change: every byte before it and every byte after it must
        // survive unchanged.
        EXPECT_EQ(text.substr(0, c.before.size()), c.before);
        EXPECT_EQ(text.substr(text.size() - c.after.size()), c.after);
    }
}

// A file where the watchdog's entry is not there, not alone or not a directory, and a root the
// file cannot state, fail with a reason and leave the text as it was.
TEST(ConfRoot, NoClearEntryOrNoStatableRootIsRefused)
{
    struct Case {
        std::string text;
        std::string root;
        const char* inFailure;
        const char* why;
    };
    const std::string entry = "        root(DirName) = \"C:\\\\Old\" {}";
    const std::string shipped = sentinelConf(entry);
    const std::string second = "Vorlix() = \"\" {\n    directories() = \"\" {\n" + entry + "\n    }\n}\n";
    // The first cases refuse because of the file (no entry, two entries, wrong type, syntax
    // error). The later ones refuse because of the root: roots the reader would expand, trim or
    // rewrite, roots that no quote character can enclose, and an empty root.
    const Case cases[] = {
        {sentinelConf(""), "C:\\V\\", "has no Vorlix.directories.root entry", "no entry"},
        {sentinelConf("", "/*\n" + second + "*/ () = \"\" {}\n"), "C:\\V\\",
         "has no Vorlix.directories.root entry", "the entry only inside a comment"},
        {"sentinel() = \"\" {\n" + entry + "\n}\n", "C:\\V\\", "has no Vorlix.directories.root entry",
         "a root in another object only"},
        {"", "C:\\V\\", "has no Vorlix.directories.root entry", "an empty file"},
        {sentinelConf(entry + "\n" + entry), "C:\\V\\", "2 times (lines 3 and 4)", "two in one block"},
        {shipped + second, "C:\\V\\", "2 times (lines 3 and 13)", "a second Vorlix object with its own"},
        {sentinelConf("") + second, "C:\\V\\", "on line 13 inside a second object",
         "only in a second Vorlix, which the watchdog never reads"},
        {sentinelConf("        root(String) = \"C:\\\\Old\" {}"), "C:\\V\\",
         "of type \"String\", not as a DirName", "another type"},
        {sentinelConf("        root() = \"\" {}"), "C:\\V\\", "without a type", "no type"},
        {sentinelConf("        root(DirName) \"C:\\\\Old\" {}"), "C:\\V\\",
         "is no configuration the watchdog can read (the text, line 3: Missing '='.)", "a syntax error"},
        {shipped, "C:\\Program Files\\${Vorlix.directories.log}\\", "holds \"${\"",
         "a root that the reader would expand"},
        {shipped, "C:\\a${b\\", "holds \"${\"", "a \"${\" without its brace"},
        {shipped, "C:\\it's \"x\"\\", "both quote characters", "both quotes"},
        {shipped, "C:/Vorlix/", "would give the watchdog the root \"C:\\Vorlix\\\"",
         "separators the reader rewrites"},
        {shipped, " C:\\V\\", "would give the watchdog the root \"C:\\V\\\"", "a blank the reader trims"},
        {shipped, "", "cannot name an empty root", "no root"},
    };
    // Every refusal must name its reason, and it must leave the text byte for byte as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string text = c.text;
        std::string failure;
        EXPECT_FALSE(InstallActions::setConfRoot(text, c.root, failure));
        EXPECT_NE(failure.find(c.inFailure), std::string::npos) << failure;
        EXPECT_EQ(text, c.text);
    }
}

TEST(ConfSnapshot, EveryByteComesBack)
{
    ConfSnapshot snapshot;
    snapshot.installDir = "C:\\Program Files (x86)\\Vorlix\\";
    snapshot.installationKey = true;
    // The bytes 0 to 255 in order cover NUL, tab, CR, LF and every byte above 0x7f in one file's
    // content.
    std::string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte += static_cast<char>(b);
    }
    // The four names come from kConfigurationFiles in their own order. The second file is marked
    // absent with no content. The third holds exactly ".\n", the text's own end line, which must
    // still come back as content.
    snapshot.files = {ConfFile{InstallActions::kConfigurationFiles[0], true, everyByte},
                      ConfFile{InstallActions::kConfigurationFiles[1], false, ""},
                      ConfFile{InstallActions::kConfigurationFiles[2], true, ".\n"},
                      ConfFile{InstallActions::kConfigurationFiles[3], true, ""}};
    // The lengths 4 and 23 are passed explicitly so the strings keep their NUL bytes. The second
    // value counts out as 13 + 1 + 4 + 1 + tab + x + LF + NUL = 23 bytes.
    snapshot.settings = {{"StartupDebugLevel", 4, std::string("\x04\0\0\0", 4)},
                         {"StartupLogDir", 2, std::string("%SystemDrive%\\Logs\\\tx\n\0", 23)}};
    const std::string text = InstallActions::encodeSnapshot(snapshot);
    ConfSnapshot back;
    // The failure is preset to show that a successful decode empties it.
    std::string failure = "left from before";
    ASSERT_TRUE(InstallActions::decodeSnapshot(text, back, failure)) << failure;
    EXPECT_EQ(failure, "");
    EXPECT_EQ(back.installDir, snapshot.installDir);
    EXPECT_TRUE(back.installationKey);
    ASSERT_EQ(back.files.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.files[i].name, snapshot.files[i].name);
        EXPECT_EQ(back.files[i].present, snapshot.files[i].present);
        EXPECT_EQ(back.files[i].content, snapshot.files[i].content);
    }
    ASSERT_EQ(back.settings.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.settings[i].name, snapshot.settings[i].name);
        EXPECT_EQ(back.settings[i].type, snapshot.settings[i].type);
        EXPECT_EQ(back.settings[i].bytes, snapshot.settings[i].bytes)
            << "every byte, a tab, a line end, a NUL";
    }

    // Cut anywhere, at a line's end or inside one, it is no snapshot, and the one held stays.
    for (size_t length = 0; length < text.size(); ++length) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        ConfSnapshot kept = back;
        EXPECT_FALSE(InstallActions::decodeSnapshot(text.substr(0, length), kept, failure));
        EXPECT_EQ(kept.files.size(), 4u);
        EXPECT_EQ(kept.installDir, snapshot.installDir);
    }
}

// The installation directory is where the restore writes: only an absolute one, ending in a
// backslash, with no step that leads out of it.
TEST(ConfSnapshot, OnlyAnAbsoluteInstallationDirectoryIsTaken)
{
    const struct {
        std::string directory;
        bool taken;
        const char* why;
    } cases[] = {
        {"C:\\Program Files (x86)\\Vorlix\\", true, "a drive"},
        {"d:\\", true, "a drive's root"},
        {"\\\\server\\share\\", true, "a share"},
        {"\\\\server\\share\\Vorlix\\", true, "a folder of a share"},
        {"..\\..\\Windows\\", false, "relative"},
        {"Vorlix\\", false, "relative, no dots"},
        {"C:\\Vorlix", false, "no final separator"},
        {"C:Vorlix\\", false, "relative to the drive's current folder"},
        {"\\Vorlix\\", false, "no drive"},
        {"1:\\Vorlix\\", false, "no drive letter"},
        {"\\\\server\\", false, "a server without a share"},
        {"\\\\\\share\\", false, "a share without a server"},
        {"C:\\Vorlix\\..\\..\\Windows\\", false, "steps back out"},
        {"C:\\.\\Vorlix\\", false, "a dot step"},
        {"C:\\Program Files\\\\Vorlix\\", false, "an empty step"},
        {"C:\\Vorlix/..\\", false, "a forward slash inside a step"},
        {"", false, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // This is the smallest text that decodes: the directory line, the key line "0", each
        // configuration file marked absent with "\t-", and the end line. Only the directory
        // differs between cases.
        std::string text = c.directory + "\n0\n";
        for (const char* name : InstallActions::kConfigurationFiles) {
            text += std::string(name) + "\t-\n";
        }
        text += ".\n";
        ConfSnapshot snapshot;
        std::string failure;
        EXPECT_EQ(InstallActions::decodeSnapshot(text, snapshot, failure), c.taken) << failure;
        if (c.taken) {
            EXPECT_EQ(snapshot.installDir, c.directory);
        } else {
            // A refused directory must be quoted in full in the failure, including the empty one.
            EXPECT_NE(failure.find("the saved installation directory \"" + c.directory + "\""),
                      std::string::npos)
                << failure;
        }
    }
}

TEST(ConfSnapshot, DamagedDataIsRefusedWithItsReason)
{
    const std::string head = "C:\\V\\\n0\n";
    std::string files;
    for (const char* name : InstallActions::kConfigurationFiles) {
        files += std::string(name) + "\t-\n";
    }
    const std::string end = ".\n";
    // file and conf are line prefixes (name plus tab) for adding one more file line to the
    // otherwise valid text. A setting line takes the form "=name\ttype\thex digits".
    const std::string file = std::string(InstallActions::kConfigurationFiles[2]) + "\t";
    const std::string conf = std::string(InstallActions::kConfigurationFiles[0]) + "\t";
    const std::string setting = "=StartupDebugLevel\t4\t04000000\n";
    // The undamaged text must decode first, so that each case below fails only because of its own
    // damage.
    ASSERT_TRUE([&] {
        ConfSnapshot whole;
        std::string failure;
        return InstallActions::decodeSnapshot(head + files + setting + end, whole, failure);
    }()) << "the text the cases below damage";
    const struct {
        std::string text;
        const char* inFailure;
        const char* why;
    } damaged[] = {
        {"", "cut short", "empty"},
        {"C:\\V\\\n", "cut short", "no key line"},
        {head + files, "cut short", "no end line"},
        {head + files + setting, "cut short", "cut after a setting"},
        {head + files + ".", "cut short", "the end line without its line feed"},
        {head + files + end + "x", "goes on after its end line", "garbage after the end"},
        {head + files + end + "\n", "goes on after its end line", "an empty line after the end"},
        {head + files + end + head + files + end, "goes on after its end line", "two snapshots"},
        {head + end, "lacks Configuration\\sentinel.conf", "no file"},
        {head + files.substr(files.find('\n') + 1) + end, "lacks Configuration\\sentinel.conf",
         "the first file left out"},
        {head + files + conf + "+41\n" + end, "holds Configuration\\sentinel.conf twice", "a file twice"},
        {head + files + setting + setting + end, "holds the setting StartupDebugLevel twice",
         "a setting twice"},
        {"\n0\n" + files + end, "the saved installation directory \"\"", "no directory"},
        {"C:\\V\\\n" + files + end, "key line is \"Configuration", "the key line left out"},
        {"C:\\V\\\n2\n" + files + end, "key line is \"2\", neither 0 nor 1", "a key line that is neither"},
        {head + files + file + "+abc\n" + end, "neither \"-\" nor \"+\" and hex digits",
         "an odd count of digits"},
        {head + files + file + "+zz\n" + end, "neither \"-\" nor \"+\" and hex digits", "no hex digit"},
        {head + files + file + "+AB\n" + end, "neither \"-\" nor \"+\" and hex digits",
         "capital digits, never written"},
        {head + files + file + "-00\n" + end, "neither \"-\" nor \"+\" and hex digits",
         "an absent file with content"},
        {head + files + file + "\n" + end, "line 7: a line that is neither a file nor a setting",
         "neither + nor -"},
        {head + files + "Configuration\\sentinel.conf -\n" + end, "neither a file nor a setting", "no tab"},
        {head + files + "..\\..\\Windows\\win.ini\t+00\n" + end, "is no file the package saves",
         "a file the package never saves"},
        {head + files + "=Run\t1\t61\n" + end, "\"Run\" is no setting the package saves",
         "a value the package never saves"},
        {head + files + "=StartupDebugLevel\t34\n" + end, "without its type and bytes",
         "a setting without its type"},
        {head + files + "=StartupDebugLevel\tx\t34\n" + end, "has no registry type",
         "a type that is no number"},
        {head + files + "=StartupDebugLevel\t4\t3\n" + end, "are no hex digits in pairs",
         "a setting of an odd count of digits"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.why);
        ConfSnapshot refused;
        // The output is preset so that a refusal can be shown to leave it untouched.
        refused.installDir = "untouched";
        std::string failure;
        EXPECT_FALSE(InstallActions::decodeSnapshot(d.text, refused, failure));
        EXPECT_NE(failure.find(d.inFailure), std::string::npos) << failure;
        EXPECT_EQ(refused.installDir, "untouched");
    }
}

TEST(KeyAccess, TheListReadBackMustBeTheOneSet)
{
    struct Case {
        std::string actual;
        bool same;
        const char* inDifference;
        const char* why;
    };
    // Each case compares what is read back against the one list the package sets. The owner, the
    // protected flag, and the entries with their order are compared; the group and the
    // inherited-entries flag are not.
    const std::string wanted = InstallActions::kRecorderKeySddl;
    // These three entries form the expected list; the cases reorder them, cut them short, widen
    // one or add one to it.
    const std::string entries = "(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;;0x3;;;BU)";
    const Case cases[] = {
        {wanted, true, "", "as set"},
        {"O:BAD:PAI" + entries, true, "", "the system's inheritance flag added"},
        {"O:BAG:SYD:P" + entries, true, "", "a group is not compared"},
        {"O:S-1-5-21-1-2-3-513D:P" + entries, false, "the owner is S-1-5-21-1-2-3-513, not BA",
         "another owner (Wine once gave Domain Users)"},
        {"O:BAD:" + entries, false, "not protected", "entries of the key above may be inherited"},
        {"O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;;0x20019;;;BU)", false, "(A;;0x20019;;;BU)",
         "Users may read the key's list and subkeys, which was not asked for"},
        {"O:BAD:P" + entries + "(A;;0x3;;;WD)", false, "(A;;0x3;;;WD)", "an entry more"},
        {"O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)", false, "not (A;CI;KA;;;SY)", "Users left out"},
        {"O:BAD:P(A;;0x3;;;BU)(A;CI;KA;;;SY)(A;CI;KA;;;BA)", false, "the entries are", "another order"},
        {"O:BAD:P", false, "the entries are none", "an empty list: nobody may open the key"},
        {"O:BA", false, "is no owner and access list", "no list (everyone may do anything)"},
        {"D:P" + entries, false, "is no owner and access list", "no owner"},
        {"O:BAD:P(A;CI;KA;;;SY", false, "is no owner and access list", "an entry not closed"},
        {"O:BAD:PX" + entries, false, "is no owner and access list", "an unknown flag"},
        {"", false, "is no owner and access list", "nothing read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The difference is preset so that a match must clear it and a mismatch must replace it
        // with its reason.
        std::string difference = "left from before";
        EXPECT_EQ(InstallActions::sameKeyAccess(wanted, c.actual, difference), c.same);
        if (c.same) {
            EXPECT_EQ(difference, "");
        } else {
            // A mismatch is checked only for the piece its case names, such as the wrong owner or
            // the extra entry.
            EXPECT_NE(difference.find(c.inDifference), std::string::npos) << difference;
        }
    }
}
