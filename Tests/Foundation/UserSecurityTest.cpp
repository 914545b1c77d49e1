// UserSecurityTest.cpp - the suite's mailslot list: who the system lets in, read back from real
// mailslots and judged by AccessCheck for each kind of account.
#include "Foundation/UserSecurity.h"

#include "SecurityProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vorlix::Sid;
using Vorlix::UserSecurity;

namespace {

// Accounts of a machine, by their SID and their groups, as a token would hold them.
const char* const kForeignUser = "S-1-5-21-9-9-9-1002";
const char* const kServiceAccount = "S-1-5-21-9-9-9-1003";

// An ordinary user with the SID `sid`, holding every group an interactive user of this machine
// holds, its domain's users group among them.
std::vector<std::string> ordinaryUser(const std::string& sid)
{
    std::vector<std::string> principals = TestSupport::otherUserOfThisMachine();
    principals[0] = sid;
    return principals;
}

std::string builtText(const Sid& user, const std::vector<Vorlix::MailSlotWriter>& writers)
{
    UserSecurity security;
    DWORD error = 0;
    if (security.buildForMailSlot(user, writers, error) != UserSecurity::SECURITY_OK) {
        return std::string();
    }
    return UserSecurity::descriptorText(security.descriptor());
}

Sid userSid()
{
    Sid user;
    DWORD error = 0;
    EXPECT_TRUE(Sid::currentUser(user, error)) << error;
    return user;
}

} // namespace

TEST(UserSecurity, ListNamesTheUserAndGrantsNoBroadGroup)
{
    const Sid user = userSid();
    UserSecurity security;
    DWORD error = 0;
    ASSERT_EQ(security.buildForMailSlot(user, {}, error), UserSecurity::SECURITY_OK) << error;
    ASSERT_NE(security.attributes(), nullptr);
    EXPECT_EQ(security.attributes()->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(security.attributes()->bInheritHandle);
    EXPECT_TRUE(IsValidSecurityDescriptor(security.descriptor()));

    const std::string text = UserSecurity::descriptorText(security.descriptor());
    std::vector<TestSupport::AccessEntry> entries;
    std::string owner;
    ASSERT_TRUE(TestSupport::readEntries(text, entries, &owner)) << text;
    EXPECT_EQ(owner, user.text()) << text;
    EXPECT_EQ(TestSupport::allowedTo(entries, user.text()), UserSecurity::FULL_ACCESS) << text;
    EXPECT_EQ(TestSupport::allowedTo(entries, "S-1-5-18"), UserSecurity::FULL_ACCESS) << text;
    EXPECT_EQ(TestSupport::allowedTo(entries, "S-1-5-32-544"), UserSecurity::FULL_ACCESS) << text;
    EXPECT_EQ(TestSupport::allowedTo(entries, "S-1-5-6"), UserSecurity::WRITE_ACCESS) << text;
    for (const std::string& broad : TestSupport::broadGroups()) {
        EXPECT_EQ(TestSupport::allowedTo(entries, broad), 0u) << broad << " in " << text;
    }
    EXPECT_EQ(entries.size(), 4u) << text;
}

// The system's own evaluation of the list, account by account.
TEST(UserSecurity, AccessCheckGrantsTheUserSystemAdministratorsAndServicesOnly)
{
    const Sid user = userSid();
    UserSecurity security;
    DWORD error = 0;
    ASSERT_EQ(security.buildForMailSlot(user, {}, error), UserSecurity::SECURITY_OK) << error;

    struct Case {
        const char* who;
        std::vector<std::string> principals;
        uint32_t granted; // exactly these rights
    };
    const Case cases[] = {
        {"the user", ordinaryUser(user.text()), FILE_ALL_ACCESS},
        {"SYSTEM", {"S-1-5-18", "S-1-1-0", "S-1-5-11", "S-1-5-32-544"}, FILE_ALL_ACCESS},
        {"another administrator",
         {"S-1-5-21-9-9-9-1001", "S-1-1-0", "S-1-5-11", "S-1-5-32-544", "S-1-5-32-545"},
         FILE_ALL_ACCESS},
        {"another user", ordinaryUser(kForeignUser), 0},
        {"another user of this machine", TestSupport::otherUserOfThisMachine(), 0},
        {"a guest", {"S-1-5-21-9-9-9-501", "S-1-1-0", "S-1-5-32-546", "S-1-5-4"}, 0},
        {"anonymous logon", {"S-1-5-7", "S-1-1-0"}, 0},
        {"a service account",
         {kServiceAccount, "S-1-5-6", "S-1-1-0", "S-1-5-11", "S-1-5-32-545"},
         UserSecurity::WRITE_ACCESS},
        {"NETWORK SERVICE", {"S-1-5-20", "S-1-5-6", "S-1-1-0", "S-1-5-11"}, UserSecurity::WRITE_ACCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TestSupport::grantedTo(security.descriptor(), c.principals), c.granted) << c.who;
    }
    // A writer may write, and nothing else: not read what others sent, not change the list.
    EXPECT_EQ(UserSecurity::WRITE_ACCESS & (FILE_READ_DATA | WRITE_DAC | WRITE_OWNER | DELETE), 0u);
    EXPECT_NE(UserSecurity::WRITE_ACCESS & FILE_WRITE_DATA, 0u);
}

// Another user's watchdog makes the same list for its own user: this one is kept out of it.
TEST(UserSecurity, ListOfAnotherUserKeepsThisUserOut)
{
    Sid foreign;
    ASSERT_TRUE(Sid::fromText(kForeignUser, foreign));
    const std::string text = builtText(foreign, {});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(TestSupport::grantedTo(text, ordinaryUser(userSid().text())), 0u) << text;
    EXPECT_EQ(TestSupport::grantedTo(text, ordinaryUser(kForeignUser)), FILE_ALL_ACCESS) << text;
}

TEST(UserSecurity, SiteWritersMayWriteAndNoMore)
{
    const Sid user = userSid();
    const std::string narrow = builtText(user, Vorlix::resolveMailSlotWriters("S-1-5-21-9-9-9-1003"));
    EXPECT_EQ(TestSupport::grantedTo(narrow, {kServiceAccount}), UserSecurity::WRITE_ACCESS) << narrow;
    EXPECT_EQ(TestSupport::grantedTo(narrow, ordinaryUser(kForeignUser)), 0u) << narrow;

    // A writer already on the list is not named twice; one that names no account is left out.
    const std::string same =
        builtText(user, Vorlix::resolveMailSlotWriters(user.text() + ";S-1-5-18;NoSuch\\x"));
    std::vector<TestSupport::AccessEntry> entries;
    ASSERT_TRUE(TestSupport::readEntries(same, entries)) << same;
    EXPECT_EQ(entries.size(), 4u) << same;

    // Naming a broad group opens the mailslot to every account: what the watchdog warns of.
    const std::string open = builtText(user, Vorlix::resolveMailSlotWriters("S-1-5-32-545"));
    EXPECT_EQ(TestSupport::grantedTo(open, ordinaryUser(kForeignUser)), UserSecurity::WRITE_ACCESS) << open;
}

TEST(UserSecurity, WritersSettingIsResolved)
{
    struct Case {
        const char* text;
        std::vector<std::string> entries;
        std::vector<std::string> sids; // empty text: names no account
        std::vector<bool> broad;
    };
    const Case cases[] = {
        {"", {}, {}, {}},
        {" ;  ; ", {}, {}, {}},
        {"S-1-5-21-9-9-9-1003", {"S-1-5-21-9-9-9-1003"}, {"S-1-5-21-9-9-9-1003"}, {false}},
        {" S-1-5-6 ; S-1-1-0 ", {"S-1-5-6", "S-1-1-0"}, {"S-1-5-6", "S-1-1-0"}, {false, true}},
        {"S-1-5-21-9-9-9-513;S-1-5-11;S-1-5-4",
         {"S-1-5-21-9-9-9-513", "S-1-5-11", "S-1-5-4"},
         {"S-1-5-21-9-9-9-513", "S-1-5-11", "S-1-5-4"},
         {true, true, true}},
        {"Everyone;Users", {"Everyone", "Users"}, {"S-1-1-0", "S-1-5-32-545"}, {true, true}},
        {"S-1-5-113;S-1-5-15;S-1-15-2-1;S-1-5-32-554;S-1-18-1",
         {"S-1-5-113", "S-1-5-15", "S-1-15-2-1", "S-1-5-32-554", "S-1-18-1"},
         {"S-1-5-113", "S-1-5-15", "S-1-15-2-1", "S-1-5-32-554", "S-1-18-1"},
         {true, true, true, true, true}},
        {"S-1-5-32-544;S-1-5-21-9-9-9-512",
         {"S-1-5-32-544", "S-1-5-21-9-9-9-512"},
         {"S-1-5-32-544", "S-1-5-21-9-9-9-512"},
         {false, false}},
        {"S-1-bogus;NoSuchAccount_4711", {"S-1-bogus", "NoSuchAccount_4711"}, {"", ""}, {false, false}},
    };
    for (const Case& c : cases) {
        const std::vector<Vorlix::MailSlotWriter> writers = Vorlix::resolveMailSlotWriters(c.text);
        ASSERT_EQ(writers.size(), c.entries.size()) << c.text;
        for (size_t i = 0; i < writers.size(); ++i) {
            EXPECT_EQ(writers[i].entry, c.entries[i]) << c.text;
            EXPECT_EQ(writers[i].sid.text(), c.sids[i]) << c.text;
            EXPECT_EQ(writers[i].broad, c.broad[i]) << c.text;
        }
    }
}

TEST(UserSecurity, TheMailslotMadeWithItCarriesTheList)
{
    UserSecurity security;
    DWORD error = 0;
    ASSERT_EQ(security.buildForMailSlot(error), UserSecurity::SECURITY_OK) << error;
    const std::string name =
        "\\\\.\\mailslot\\VorlixTest_UserSecurity_" + std::to_string(GetCurrentProcessId());
    Vorlix::FileHandle slot(CreateMailslotA(name.c_str(), 0, 0, security.attributes()));
    ASSERT_TRUE(slot.valid()) << GetLastError();

    const std::string text = UserSecurity::objectText(slot.get());
    std::vector<TestSupport::AccessEntry> entries;
    std::string owner;
    ASSERT_TRUE(TestSupport::readEntries(text, entries, &owner)) << text;
    EXPECT_EQ(owner, TestSupport::currentUserSid());
    EXPECT_EQ(TestSupport::grantedTo(text, ordinaryUser(TestSupport::currentUserSid())), FILE_ALL_ACCESS)
        << text;
    EXPECT_EQ(TestSupport::grantedTo(text, ordinaryUser(kForeignUser)), 0u) << text;
    // The same list as this process's own read of it through the handle table.
    EXPECT_EQ(TestSupport::mailSlotAccessOf(GetCurrentProcessId()), text);
}

TEST(UserSecurity, EmptyUserIsRefused)
{
    UserSecurity security;
    DWORD error = 0;
    EXPECT_EQ(security.buildForMailSlot(Sid(), {}, error), UserSecurity::SECURITY_NO_USER);
    EXPECT_EQ(security.attributes(), nullptr);
    EXPECT_EQ(security.descriptor(), nullptr);
}

// An access list's size is a 16-bit number. With a 28-byte user SID the four fixed entries and
// the header take 108 bytes, and each writer of the same length 36 more: 1817 writers fit, 1818
// would not, and are refused rather than cut.
TEST(UserSecurity, WritersUpToTheListsSizeLimit)
{
    Sid foreign;
    ASSERT_TRUE(Sid::fromText(kForeignUser, foreign));
    auto writers = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            text += "S-1-5-21-8-8-8-" + std::to_string(10000 + i) + ";";
        }
        return Vorlix::resolveMailSlotWriters(text);
    };
    UserSecurity security;
    DWORD error = 0;
    ASSERT_EQ(security.buildForMailSlot(foreign, writers(1817), error), UserSecurity::SECURITY_OK) << error;
    std::vector<TestSupport::AccessEntry> entries;
    ASSERT_TRUE(TestSupport::readEntries(UserSecurity::descriptorText(security.descriptor()), entries));
    EXPECT_EQ(entries.size(), 4u + 1817u);
    EXPECT_EQ(security.buildForMailSlot(foreign, writers(1818), error), UserSecurity::SECURITY_CANNOT_BUILD);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(security.attributes(), nullptr) << "a failed build hands out no attributes";
}

// The writers' key is taken only while no one but administrators may change it: a user who could
// set the value could make himself a writer of every other user's watchdog.
TEST(UserSecurity, WritersKeyMustBeTheAdministratorsAlone)
{
    struct Case {
        const char* sddl;
        bool taken;
        const char* who;
    };
    const Case cases[] = {
        {"O:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)", true, ""},
        {"O:SYD:(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;WD)(A;CIIO;KA;;;CO)", true, ""},
        {"O:BAD:(A;;KA;;;BA)(A;OICIIO;KA;;;BU)", true, ""}, // only for subkeys made later
        {"O:BAD:(A;;KA;;;BA)(D;;KA;;;BU)", true, ""},
        {"O:BAD:(A;;KA;;;BA)(A;;0x2;;;BU)", false, "S-1-5-32-545"}, // set value
        {"O:BAD:(A;;KA;;;BA)(A;;0x4;;;AU)", false, "S-1-5-11"},     // create subkey
        {"O:BAD:(A;;KA;;;BA)(A;;GW;;;IU)", false, "S-1-5-4"},
        {"O:BAD:(A;;KA;;;BA)(A;;WD;;;S-1-5-21-9-9-9-1002)", false, "S-1-5-21-9-9-9-1002"},
        {"O:S-1-5-21-9-9-9-1002D:(A;;KA;;;BA)", false, "S-1-5-21-9-9-9-1002"}, // its owner
        {"O:BAD:NO_ACCESS_CONTROL", false, "everyone"},
        // A conditional entry grants on terms not judged here (Wine cannot even read it back).
        {"O:BAD:(A;;KA;;;BA)(XA;;KA;;;BU;(Member_of{SID(BU)}))", false, nullptr},
        {"not a descriptor", false, "everyone"},
    };
    for (const Case& c : cases) {
        std::string who = "unset";
        EXPECT_EQ(Vorlix::onlyAdministratorsMayChange(c.sddl, who), c.taken) << c.sddl;
        if (c.who != nullptr) {
            EXPECT_EQ(who, c.who) << c.sddl;
        }
    }
}

// A reply mailslot is answered by the user's own programs only: no service, no site writer.
TEST(UserSecurity, ReplyMailslotLetsNoPeerIn)
{
    Sid foreign;
    ASSERT_TRUE(Sid::fromText(kForeignUser, foreign));
    UserSecurity security;
    DWORD error = 0;
    ASSERT_EQ(security.buildForMailSlot(foreign, Vorlix::resolveMailSlotWriters("S-1-5-21-9-9-9-1003;Users"),
                                        error, UserSecurity::USER_ONLY),
              UserSecurity::SECURITY_OK)
        << error;
    const std::string text = UserSecurity::descriptorText(security.descriptor());
    std::vector<TestSupport::AccessEntry> entries;
    ASSERT_TRUE(TestSupport::readEntries(text, entries)) << text;
    EXPECT_EQ(entries.size(), 3u) << text;
    EXPECT_EQ(TestSupport::grantedTo(text, ordinaryUser(kForeignUser)), FILE_ALL_ACCESS) << text;
    EXPECT_EQ(
        TestSupport::grantedTo(text, {kServiceAccount, "S-1-5-6", "S-1-1-0", "S-1-5-11", "S-1-5-32-545"}), 0u)
        << text;
}
