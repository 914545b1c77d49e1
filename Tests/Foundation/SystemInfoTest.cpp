/*
 * Tests SystemInfo's registry access on Windows: typed and raw reads and writes, ${name}
 * references filled from the product key, and the choice of root hive and of 32- or 64-bit view.
 * It also covers reading a guarded value with its key's security descriptor, and probing value
 * rights with refusals armed by the test. SystemInfo keeps the selected root and view between
 * calls, so the fixture resets the root and the view test restores the view itself. In these tests
 * 0 means success, 1 a refusal, 2 a missing key or value and 3 the wrong type, and failed reads
 * leave the output untouched. Every test writes below the local-machine hive.
 */
#include "Foundation/SystemInfo.h"

#include "TestSupport.h"

#include <sddl.h>

#include <cctype>

#include <gtest/gtest.h>

using Vorlix::SystemInfo;

namespace {

// A scratch key of this process under the local-machine hive, removed afterwards; the product key
// values the tests write are removed too.
class SystemInfoTest : public ::testing::Test {
protected:
    // The root is kept across calls and a test may leave another selected, so it is set each time;
    // the process id keeps parallel runs on separate scratch keys.
    void SetUp() override
    {
        ASSERT_TRUE(SystemInfo::selectRoot("HKEY_LOCAL_MACHINE"));
        key = "SOFTWARE\\VorlixTest\\" + std::to_string(GetCurrentProcessId());
    }

    // Errors are ignored, so values a test never wrote cost nothing; only the scratch key and
    // these product values are removed, so tests using other names clean up themselves.
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
        HKEY product = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SystemInfo::productKey, 0, KEY_WRITE, &product) ==
            ERROR_SUCCESS) {
            for (const char* name :
                 {"TestConfDir", "TestLogDir", "TestSelf", "TestA", "TestB", "TestShort", "TestNext"}) {
                RegDeleteValueA(product, name);
            }
            RegCloseKey(product);
        }
        SystemInfo::selectRoot("HKEY_LOCAL_MACHINE");
    }

    // Stores the bytes exactly as given with an explicit type, letting tests plant strings with
    // several, one or no terminating zeros, multi-strings and empty data.
    void writeRaw(const std::string& name, DWORD type, const std::string& bytes)
    {
        ASSERT_EQ(SystemInfo::setRegValue(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size())),
                  0);
    }

    std::string key;
};

} // namespace

TEST_F(SystemInfoTest, StringTypesAndResults)
{
    // plain carries three trailing zero bytes, expand one, multi an inner zero and a final pair;
    // reading drops every trailing zero.
    writeRaw("plain", REG_SZ, std::string("abc\0\0\0", 6));
    writeRaw("expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9));
    writeRaw("multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    writeRaw("empty", REG_SZ, std::string());
    writeRaw("long", REG_SZ, std::string(300, 'q'));
    // Stored as a number, so reading it as a string gives 3.
    ASSERT_EQ(SystemInfo::setRegNumber(key, "number", -7), 0);

    struct Case {
        const char* name;
        int result;
        std::string value;
        const char* why;
    };
    const Case cases[] = {
        {"plain", 0, "abc", "trailing zero bytes all dropped"},
        {"expand", 0, "%TEMP%\\x", "expandable string is not expanded by the system"},
        {"multi", 0, std::string("a\0b", 3), "multi-string keeps its inner zero"},
        {"empty", 0, "", "empty string"},
        {"long", 0, std::string(300, 'q'), "longer than the first buffer"},
        {"number", 3, "sentinel", "a number is not a string"},
        {"missing", 2, "sentinel", "missing value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string out = "sentinel";
        EXPECT_EQ(SystemInfo::getRegString(key, c.name, out), c.result);
        EXPECT_EQ(out, c.value);
    }
    std::string out = "sentinel";
    // A missing key gives 2, the same code as a missing value, and out keeps "sentinel".
    EXPECT_EQ(SystemInfo::getRegString(key + "\\nowhere", "plain", out), 2);
    EXPECT_EQ(out, "sentinel");
}

TEST_F(SystemInfoTest, Numbers)
{
    // The deep key does not exist yet; setRegNumber creates every level and the negative number
    // comes back unchanged.
    ASSERT_EQ(SystemInfo::setRegNumber(key + "\\new\\deep", "n", -123456), 0) << "writing creates the key";
    ASSERT_EQ(SystemInfo::setRegString(key, "s", "12"), 0);
    int32_t value = 99;
    EXPECT_EQ(SystemInfo::getRegNumber(key + "\\new\\deep", "n", value), 0);
    EXPECT_EQ(value, -123456);
    value = 99;
    // The string "12" is not read as a number: the type check gives 3, and value keeps 99 through
    // every failure.
    EXPECT_EQ(SystemInfo::getRegNumber(key, "s", value), 3);
    EXPECT_EQ(SystemInfo::getRegNumber(key, "absent", value), 2);
    EXPECT_EQ(SystemInfo::getRegNumber(key + "\\nowhere", "n", value), 2);
    EXPECT_EQ(value, 99);

    // The stored string has no terminating zero byte.
    DWORD size = 0;
    // With no data buffer RegGetValueA only reports the size, which shows how many bytes
    // setRegString stored.
    ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), "s", RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr,
                           &size),
              ERROR_SUCCESS);
    EXPECT_TRUE(size == 2 || size == 3) << size; // RegGetValue may count a zero it adds itself
}

// Values read through getRegString have each ${Name} replaced by the product key's value of that
// name, itself expanded in turn; the Test values set here are removed in TearDown.
TEST_F(SystemInfoTest, ExpandsProductReferences)
{
    ASSERT_EQ(SystemInfo::setProductString("TestConfDir", "C:\\conf\\"), 0);
    ASSERT_EQ(SystemInfo::setProductString("TestLogDir", "${TestConfDir}logs"), 0);
    ASSERT_EQ(SystemInfo::setProductString("TestA", "${TestB}/a"), 0);
    ASSERT_EQ(SystemInfo::setProductString("TestB", "${TestA}/b"), 0);
    ASSERT_EQ(SystemInfo::setProductString("TestSelf", "x${TestSelf}y"), 0);
    ASSERT_EQ(SystemInfo::setProductString("TestShort", "1"), 0);
    ASSERT_EQ(SystemInfo::setProductString("TestNext", "2"), 0);

    struct Case {
        std::string stored;
        std::string expected;
        const char* why;
    };
    // A missing name, an unclosed reference and an empty one all stay in the text as written.
    const Case cases[] = {
        {"${TestConfDir}logs", "C:\\conf\\logs", "reference at the start"},
        {"[${TestLogDir}]", "[C:\\conf\\logs]", "the looked-up value is expanded too"},
        {"${NoSuchValue}/x", "${NoSuchValue}/x", "a missing value leaves the reference"},
        {"a${TestConfDir", "a${TestConfDir", "unclosed reference"},
        {"ab${}", "ab${}", "empty reference at the very end"},
        {"${TestShort}${TestNext}", "1${TestNext}", "a shorter replacement skips the next reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(SystemInfo::setRegString(key, "v", c.stored), 0);
        std::string out;
        EXPECT_EQ(SystemInfo::getRegString(key, "v", out), 0);
        EXPECT_EQ(out, c.expected);
    }

    // Self-references end at the depth bound, with the innermost reference left in place.
    std::string out;
    ASSERT_EQ(SystemInfo::getProductString("TestSelf", out), 0);
    const std::string inner = "${TestSelf}";
    EXPECT_NE(out.find(inner), std::string::npos) << out;
    EXPECT_EQ(out.front(), 'x');
    EXPECT_EQ(out.back(), 'y');
    // TestA and TestB refer to each other, so their expansion also stops at the bound with a
    // reference left.
    ASSERT_EQ(SystemInfo::getProductString("TestA", out), 0);
    EXPECT_NE(out.find("${Test"), std::string::npos) << out;
}

TEST_F(SystemInfoTest, SelectRoot)
{
    // Only the exact upper-case name is accepted, and a rejected name leaves the current root as
    // it was.
    EXPECT_FALSE(SystemInfo::selectRoot("HKEY_LOCAL_MACHINE "));
    EXPECT_FALSE(SystemInfo::selectRoot("hkey_local_machine"));
    EXPECT_EQ(SystemInfo::currentRoot(), "HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(SystemInfo::selectRoot("HKEY_CURRENT_USER"));
    // With the user root selected, the same relative key lands under the user hive, which TearDown
    // does not touch, hence the removal below; back on the machine root the value is not found.
    ASSERT_EQ(SystemInfo::setRegString(key, "where", "user"), 0);
    std::string out;
    EXPECT_EQ(SystemInfo::getRegString(key, "where", out), 0);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    ASSERT_TRUE(SystemInfo::selectRoot("HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(SystemInfo::getRegString(key, "where", out), 2);
}

// A guarded value: the text as stored and its key's owner and list, through one handle.
TEST_F(SystemInfoTest, GuardedTextIsReadAsStoredWithItsKeysList)
{
    std::string text = "unset";
    std::string sddl = "unset";
    EXPECT_EQ(SystemInfo::getGuardedText(key + "\\missing", "Plain", text, sddl), 2);
    // Plain gets one terminating zero; the expandable and multi-string types are refused with 3
    // below.
    writeRaw("Plain", REG_SZ, std::string("a;${TestA};b", 12) + '\0');
    writeRaw("Expand", REG_EXPAND_SZ, std::string("x\0", 2));
    writeRaw("Multi", REG_MULTI_SZ, std::string("x\0y\0\0", 5));
    EXPECT_EQ(SystemInfo::getGuardedText(key, "Missing", text, sddl), 2);
    for (const char* name : {"Expand", "Multi"}) {
        EXPECT_EQ(SystemInfo::getGuardedText(key, name, text, sddl), 3) << name;
    }
    // After every failure above, text and sddl still hold their starting value.
    EXPECT_EQ(text, "unset");
    EXPECT_EQ(sddl, "unset");

    ASSERT_EQ(SystemInfo::getGuardedText(key, "Plain", text, sddl), 0);
    // Unlike getRegString, the guarded read returns ${TestA} as stored.
    EXPECT_EQ(text, "a;${TestA};b") << "no reference is followed";
    EXPECT_EQ(sddl.rfind("O:", 0), 0u) << sddl;

    // The key's own list, as set on it, comes with the value.
    const char* const written = "O:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;0x2;;;BU)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorA(written, SDDL_REVISION_1, &descriptor, nullptr));
    Vorlix::LocalMemory owned(descriptor);
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &opened), ERROR_SUCCESS);
    Vorlix::RegKey open(opened);
    ASSERT_EQ(
        RegSetKeySecurity(open.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor),
        ERROR_SUCCESS);
    ASSERT_EQ(SystemInfo::getGuardedText(key, "Plain", text, sddl), 0);
    EXPECT_EQ(sddl, "O:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;DC;;;BU)");
}

// What a key's values allow is found without writing a value; the test seam refuses rights as a
// key's list would, on the keys it names alone.
TEST_F(SystemInfoTest, ValueRightsAndTheirRefusal)
{
    std::string refused = "unset";
    uint32_t error = 0;
    const std::string missing = key + "\\Made";
    // The probe creates the missing key, yet refused keeps its value because no right was refused.
    ASSERT_EQ(SystemInfo::probeValueRights(missing, refused, error), 0);
    EXPECT_EQ(refused, "unset");
    HKEY made = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, missing.c_str(), 0, KEY_QUERY_VALUE, &made), ERROR_SUCCESS)
        << "a missing key is created, as the first value written would create it";
    RegCloseKey(made);
    DWORD values = 99;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, missing.c_str(), 0, KEY_QUERY_VALUE, &made), ERROR_SUCCESS);
    RegQueryInfoKeyA(made, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(made);
    EXPECT_EQ(values, 0u) << "nothing is written";
    // n gives the query rows a value to read.
    ASSERT_EQ(SystemInfo::setRegNumber(key, "n", 7), 0);

    struct Case {
        const char* path; // below the scratch key
        bool query;
        bool set;
        bool create;
        const char* refused;
    };
    // On an existing key Query Value is reported before Set Value, and a refused Create Subkey
    // counts only when the key is absent and must be made.
    const Case cases[] = {
        {"", false, true, false, "Set Value"},
        {"", true, false, false, "Query Value"},
        {"", true, true, true, "Query Value"},
        {"\\Absent", false, false, true, "Create Subkey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.refused) + " on \"" + c.path + "\"");
        SystemInfo::FaultPlan plan;
        // The suffix starts at the first backslash, so it spans the scratch part of the path plus
        // the row's subkey and no other key.
        plan.keyPathEndsWith = key.substr(key.find('\\')) + c.path; // compared without case
        for (char& ch : plan.keyPathEndsWith) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        plan.refuseQueryValue = c.query;
        plan.refuseSetValue = c.set;
        plan.refuseCreateKey = c.create;
        SystemInfo::armFaults(plan);
        refused.clear();
        error = 0;
        EXPECT_EQ(SystemInfo::probeValueRights(key + c.path, refused, error), 1);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
        int32_t number = 0;
        const bool writable = !c.set && !c.create;
        // A read gives 2 when querying is refused or the key is absent and cannot be made; a write
        // gives 1 when setting or creating is refused.
        EXPECT_EQ(SystemInfo::getRegNumber(key + c.path, "n", number), c.query || c.create ? 2 : 0);
        EXPECT_EQ(SystemInfo::setRegNumber(key + c.path, "w", 8), writable ? 0 : 1);
        EXPECT_EQ(SystemInfo::setRegNumber(missing, "other", 1), 0) << "another key is left alone";
        // Refusals are disarmed before the checks below, so they see the registry as it really is.
        SystemInfo::disarmFaults();
        EXPECT_EQ(SystemInfo::getRegNumber(key + c.path, "w", number), writable ? 0 : 2)
            << "a refused write reaches nothing";
        // w is removed so the next row starts without it.
        HKEY opened = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (key + c.path).c_str(), 0, KEY_SET_VALUE, &opened) ==
            ERROR_SUCCESS) {
            RegDeleteValueA(opened, "w");
            RegCloseKey(opened);
        }
    }
    HKEY absent = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (key + "\\Absent").c_str(), 0, KEY_QUERY_VALUE, &absent),
              ERROR_FILE_NOT_FOUND)
        << "a refused creation creates nothing";
}

// A tool acting for a program of the other width reads and writes that program's view.
TEST_F(SystemInfoTest, ViewsAreKeptApart)
{
    // Restores the process's own view on every exit from the test, a failed ASSERT included, since
    // the view is kept between calls.
    struct ViewGuard {
        ~ViewGuard() { SystemInfo::selectView(SystemInfo::View::Own); }
    } restore;
    EXPECT_EQ(SystemInfo::viewBits(SystemInfo::View::Bits32), 32);
    EXPECT_EQ(SystemInfo::viewBits(SystemInfo::View::Bits64), 64);
    EXPECT_EQ(SystemInfo::viewBits(SystemInfo::View::Own), static_cast<int>(8 * sizeof(void*)));

    const SystemInfo::View own = sizeof(void*) == 8 ? SystemInfo::View::Bits64 : SystemInfo::View::Bits32;
    const SystemInfo::View other = sizeof(void*) == 8 ? SystemInfo::View::Bits32 : SystemInfo::View::Bits64;
    SystemInfo::selectView(other);
    EXPECT_EQ(SystemInfo::currentView(), other);
    // Written through the other view, the value is found there but not in the own view, whether
    // that view is chosen by width or as Own.
    ASSERT_EQ(SystemInfo::setRegNumber(key, "elsewhere", 5), 0);
    int32_t value = 0;
    EXPECT_EQ(SystemInfo::getRegNumber(key, "elsewhere", value), 0);
    EXPECT_EQ(value, 5);
    SystemInfo::selectView(own);
    EXPECT_EQ(SystemInfo::getRegNumber(key, "elsewhere", value), 2) << "the own view has no such value";
    SystemInfo::selectView(SystemInfo::View::Own);
    EXPECT_EQ(SystemInfo::getRegNumber(key, "elsewhere", value), 2);

    // The other view's scratch key goes too.
    HKEY software = nullptr;
    // TearDown deletes the scratch key only in the own view, so the other view's copy is removed
    // here: SOFTWARE is opened with that view's flag and the path below it drops the leading
    // "SOFTWARE\".
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0,
                            KEY_ALL_ACCESS |
                                (other == SystemInfo::View::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY),
                            &software),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(software, key.substr(key.find('\\') + 1).c_str()), ERROR_SUCCESS);
    RegCloseKey(software);
}

// The user's own copy of the product key, whatever the current root; nothing of the machine's.
TEST_F(SystemInfoTest, UserProductValuesAreTheUsersAlone)
{
    const std::string name = "TestUserOnly" + std::to_string(GetCurrentProcessId());
    // The user product key keeps the text as written, and the machine product key does not see it.
    ASSERT_EQ(SystemInfo::setUserProductString(name, "mine ${TestA}"), 0);
    std::string out;
    ASSERT_EQ(SystemInfo::getUserProductString(name, out), 0);
    EXPECT_EQ(out, "mine ${TestA}") << "no reference is followed";
    EXPECT_EQ(SystemInfo::getProductString(name, out), 2) << "the machine's key has no such value";
    ASSERT_TRUE(SystemInfo::selectRoot("HKEY_CLASSES_ROOT"));
    EXPECT_EQ(SystemInfo::getUserProductString(name, out), 0) << "the current root plays no part";
    ASSERT_TRUE(SystemInfo::selectRoot("HKEY_LOCAL_MACHINE"));
    // A machine value of a fresh name shows that a user read does not fall back to the machine
    // key.
    ASSERT_EQ(SystemInfo::setRegNumber(std::string(SystemInfo::productKey), name + "n", 1), 0);
    EXPECT_EQ(SystemInfo::getUserProductString(name + "n", out), 2);

    // Both values are removed here, as their names are not among those TearDown deletes.
    HKEY user = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SystemInfo::productKey, 0, KEY_SET_VALUE, &user),
              ERROR_SUCCESS);
    RegDeleteValueA(user, name.c_str());
    RegCloseKey(user);
    HKEY machine = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SystemInfo::productKey, 0, KEY_SET_VALUE, &machine),
              ERROR_SUCCESS);
    RegDeleteValueA(machine, (name + "n").c_str());
    RegCloseKey(machine);
}
