// The package's custom actions, their text rules: the watchdog's root set in sentinel.conf with
// every other byte kept, the saved configuration carried through the installer's properties, and
// the markers' key's access list read back and compared with the one the package set.
#include "ConfRoot.h"
#include "ConfSnapshot.h"
#include "KeyAccess.h"

#include <gtest/gtest.h>

#include <string>

using InstallActions::ConfFile;
using InstallActions::ConfSnapshot;

TEST(ConfRoot, SetsTheFirstRootEntryAndKeepsEveryOtherByte)
{
    struct Case {
        std::string text;
        std::string root;
        bool set;
        std::string expected;
        const char* why;
    };
    const std::string tail = "\r\n        conf(DirName) = \"${Vorlix.directories.root}Configuration\" {}\r\n";
    const Case cases[] = {
        {"    root(DirName) = \"C:\\\\Program Files\\\\Vorlix\" {}" + tail,
         "C:\\Program Files (x86)\\Vorlix\\", true,
         "    root(DirName) = \"C:\\\\Program Files (x86)\\\\Vorlix\" {}" + tail,
         "the example's entry; the final backslash dropped, the others escaped, CR LF kept"},
        {"root(DirName)=\"\"{}\n", "D:\\V", true, "root(DirName)=\"D:\\\\V\"{}\n",
         "no blanks, an empty value"},
        {"\troot(DirName)  =  \"x\" {}\nroot(DirName) = \"y\" {}\n", "E:\\", true,
         "\troot(DirName)  =  \"E:\" {}\nroot(DirName) = \"y\" {}\n", "the first entry only"},
        {"root(DirName) = \"a\\\"b\" {}\n", "F:\\W", true, "root(DirName) = \"F:\\\\W\" {}\n",
         "an escaped quote inside the old value"},
        {"root(DirName) = C:\\x {}\n", "G:\\", false, "root(DirName) = C:\\x {}\n", "an unquoted value"},
        {"root(DirName) = \"C:\\x\n\" {}\n", "G:\\", false, "root(DirName) = \"C:\\x\n\" {}\n",
         "a quote not closed on its line"},
        {"rootdir(DirName) = \"x\" {}\n", "G:\\", false, "rootdir(DirName) = \"x\" {}\n", "another key"},
        {"", "G:\\", false, "", "an empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string text = c.text;
        EXPECT_EQ(InstallActions::setConfRoot(text, c.root), c.set);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(ConfSnapshot, EveryByteComesBackAndDamagedDataIsRefused)
{
    ConfSnapshot snapshot;
    snapshot.installDir = "C:\\Program Files (x86)\\Vorlix\\";
    snapshot.installationKey = true;
    std::string everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte += static_cast<char>(b);
    }
    snapshot.files = {ConfFile{InstallActions::kConfigurationFiles[0], true, everyByte},
                      ConfFile{InstallActions::kConfigurationFiles[1], false, ""},
                      ConfFile{InstallActions::kConfigurationFiles[3], true, ""}};
    snapshot.settings = {{"StartupDebugLevel", 4, std::string("\x04\0\0\0", 4)},
                         {"StartupLogDir", 2, std::string("%SystemDrive%\\Logs\\\tx\n\0", 23)}};
    const std::string text = InstallActions::encodeSnapshot(snapshot);
    ConfSnapshot back;
    ASSERT_TRUE(InstallActions::decodeSnapshot(text, back));
    EXPECT_EQ(back.installDir, snapshot.installDir);
    EXPECT_TRUE(back.installationKey);
    ASSERT_EQ(back.files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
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

    const std::string head = "C:\\V\\\n0\n";
    const std::string file = std::string(InstallActions::kConfigurationFiles[2]) + "\t";
    const struct {
        std::string text;
        const char* why;
    } damaged[] = {
        {"", "empty"},
        {"C:\\V\\\n", "no key line"},
        {"\n0\n", "no directory"},
        {"C:\\V\\\n2\n", "a key line that is neither 0 nor 1"},
        {head + file + "+abc\n", "an odd count of digits"},
        {head + file + "+zz\n", "no hex digit"},
        {head + file + "+AB\n", "capital digits, never written"},
        {head + file + "-00\n", "an absent file with content"},
        {head + file + "\n", "neither + nor -"},
        {head + "Configuration\\sentinel.conf -\n", "no tab"},
        {head + "..\\..\\Windows\\win.ini\t+00\n", "a file the package never saves"},
        {head + "=Run\t1\t61\n", "a value the package never saves"},
        {head + "=StartupDebugLevel\t34\n", "a setting without its type"},
        {head + "=StartupDebugLevel\tx\t34\n", "a type that is no number"},
        {head + "=StartupDebugLevel\t4\t3\n", "a setting of an odd count of digits"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.why);
        ConfSnapshot refused;
        EXPECT_FALSE(InstallActions::decodeSnapshot(d.text, refused));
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
    const std::string wanted = InstallActions::kRecorderKeySddl;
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
        std::string difference = "left from before";
        EXPECT_EQ(InstallActions::sameKeyAccess(wanted, c.actual, difference), c.same);
        if (c.same) {
            EXPECT_EQ(difference, "");
        } else {
            EXPECT_NE(difference.find(c.inDifference), std::string::npos) << difference;
        }
    }
}
