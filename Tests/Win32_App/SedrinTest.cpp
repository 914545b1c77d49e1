// The configuration initializer: Sedrin.exe started with exact command lines against a fresh
// installation tree and the registry of the test prefix, and its application object in process
// for the feedback it collects.
#include "File/FileBase.h"
#include "File/FileFaults.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Sedrin/CommandOptions.h"
#include "Sedrin/Initializer.h"

#include "CapturedRun.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "VersionResource.h"
#include "XmlCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace std::chrono_literals;
using namespace TestSupport;
using Vorlix::SystemInfo;

namespace {

// Turns each '\n' into "\r\n", so the main file is kept with CRLF line ends while the component
// files keep bare LF. Every byte-for-byte comparison of the main file therefore also checks that
// Sedrin keeps the line-end style it found. The input must not already hold '\r', or that byte
// would be doubled.
std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// The main file holds one directory value, root = "C:\Old\", and an attribute that contains an
// escaped '>'. withMainRoot swaps only that value text, so a comparison against it shows that a
// save touches nothing but the value, and leaves the attribute as it was written.
const std::string kMainFile = crlf("<?xml version=\"1.0\"?>\n"
                                   "<Configuration>\n"
                                   "  <Object>\n"
                                   "    <Name>Vorlix</Name>\n"
                                   "    <SubObjects>\n"
                                   "      <Object>\n"
                                   "        <Name>directories</Name>\n"
                                   "        <SubObjects>\n"
                                   "          <Object>\n"
                                   "            <Name>root</Name>\n"
                                   "            <Value type=\"directory\" keep=\"a&gt;b\">C:\\Old\\</Value>\n"
                                   "          </Object>\n"
                                   "        </SubObjects>\n"
                                   "      </Object>\n"
                                   "    </SubObjects>\n"
                                   "  </Object>\n"
                                   "</Configuration>\n");

// One component file covers every kind of value the tests edit: typed timespan, integer and bool
// values (one with single quotes and its attributes in another order), text with named, decimal
// and hex references, a string with a reference above 127, and a nested object for the copy form.
const std::string kSentinelFile = "<Configuration>\n"
                                  "  <Object>\n"
                                  "    <Name>sentinel</Name>\n"
                                  "    <SubObjects>\n"
                                  "      <Object>\n"
                                  "        <Name>checkInterval</Name>\n"
                                  "        <Value type=\"timespan\">PT5S</Value>\n"
                                  "      </Object>\n"
                                  "      <Object>\n"
                                  "        <Name>restarts</Name>\n"
                                  "        <Value type=\"integer\">3</Value>\n"
                                  "      </Object>\n"
                                  "      <Object>\n"
                                  "        <Name>enabled</Name>\n"
                                  "        <Value keep=\"x\" type='bool'>true</Value>\n"
                                  "      </Object>\n"
                                  "      <Object>\n"
                                  "        <Name>note</Name>\n"
                                  "        <Value>R&amp;D &#60;x&#x3E; &quot;q&quot;</Value>\n"
                                  "      </Object>\n"
                                  "      <Object>\n"
                                  "        <Name>motto</Name>\n"
                                  "        <Value type=\"string\">caf&#233; &lt;&amp;&gt;</Value>\n"
                                  "      </Object>\n"
                                  "      <Object>\n"
                                  "        <Name>applications</Name>\n"
                                  "        <SubObjects>\n"
                                  "          <Object>\n"
                                  "            <Name>recorder</Name>\n"
                                  "            <Value>recorder.exe</Value>\n"
                                  "          </Object>\n"
                                  "        </SubObjects>\n"
                                  "      </Object>\n"
                                  "    </SubObjects>\n"
                                  "  </Object>\n"
                                  "</Configuration>\n";

// A value tag that is never closed.
const std::string kCorruptFile =
    "<Object>\n  <Name>alarm</Name>\n  <Name>limit</Name>\n  <Value>10\n</Object>\n";

// Adds double quotes around the text and escapes nothing inside it. A text that ends in a
// backslash therefore yields backslash-quote, which the installer test needs Sedrin's tokenizer to
// read as the end of the argument.
std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// Each test gets a new tree inside its own TempDir, and its own values under the installation key
// in HKEY_CLASSES_ROOT. The registry helpers switch SystemInfo's selected hive with a static call,
// so that choice holds beyond a single call.
class Sedrin : public ::testing::Test {
protected:
    void SetUp() override { install(); }

    void TearDown() override
    {
        // Deleting the key takes its values (VORLIXROOT, SEDRIN_STATUS) with it. Putting the hive
        // back to HKEY_LOCAL_MACHINE keeps the static selection from carrying over into other
        // tests.
        RegDeleteKeyA(HKEY_CLASSES_ROOT, Initializer::installationKey);
        SystemInfo::selectRoot("HKEY_LOCAL_MACHINE");
    }

    // A fresh installation: root\Configuration\Vorlix.xml and three component files; the
    // registry names the root (with its trailing backslash).
    void install()
    {
        // The root keeps its trailing backslash, so paths such as root + "Configuration\\..." can
        // be built by plain concatenation.
        root = makeTree("inst");
        setRegistryRoot(root);
    }

    std::string makeTree(const std::string& name)
    {
        // The trailing separator matches what Sedrin writes into the main file, so a tree's path
        // can be compared directly with the stored root value.
        const std::string treeRoot = dir.file(name) + "\\";
        // CreateDirectoryA does not make missing parents, so the levels are created from the
        // outside in. The results are not checked here.
        CreateDirectoryA(treeRoot.c_str(), nullptr);
        CreateDirectoryA((treeRoot + "Configuration").c_str(), nullptr);
        CreateDirectoryA((treeRoot + "Configuration\\Components").c_str(), nullptr);
        writeBytes(treeRoot + "Configuration\\Vorlix.xml", kMainFile);
        writeBytes(treeRoot + "Configuration\\Components\\sentinel.xml", kSentinelFile);
        // alarm.xml is written corrupt on purpose, for the status-8 and "is corrupted" cases. A
        // run that only loads other files never touches it.
        writeBytes(treeRoot + "Configuration\\Components\\alarm.xml", kCorruptFile);
        return treeRoot;
    }

    void setRegistryRoot(const std::string& value)
    {
        // The hive is selected before each registry access because TearDown, and any earlier call,
        // may have left SystemInfo pointing elsewhere.
        SystemInfo::selectRoot("HKEY_CLASSES_ROOT");
        // An ASSERT inside a void helper returns only from this helper. The calling SetUp then
        // goes on, with the failure already recorded.
        ASSERT_EQ(SystemInfo::setRegString(Initializer::installationKey, "VORLIXROOT", value), 0);
        // Clearing the old status means the next expectStatus sees only what the following run
        // writes.
        RegDeleteKeyValueA(HKEY_CLASSES_ROOT, Initializer::installationKey, "SEDRIN_STATUS");
    }

    std::string registry(const char* name)
    {
        SystemInfo::selectRoot("HKEY_CLASSES_ROOT");
        // The help cases expect this text back when no status was written, so it must not collide
        // with any real status string.
        std::string value = "<missing>";
        SystemInfo::getRegString(Initializer::installationKey, name, value);
        return value;
    }

    // The file is read as raw bytes, so CRLF line ends and escaped references are part of every
    // comparison.
    std::string mainFile(const std::string& treeRoot)
    {
        return readBytes(treeRoot + "Configuration\\Vorlix.xml");
    }
    // Always points into the fixture's first tree, including in tests that create a second root.
    // That makes it the check that an edit did not reach the old root.
    std::string sentinelPath() { return root + "Configuration\\Components\\sentinel.xml"; }

    // Runs Sedrin.exe with exactly this command-line text after the program name.
    uint32_t run(const std::string& arguments)
    {
        ChildProcess child;
        // The program path is quoted so that a directory with blanks stays one token. arguments is
        // appended unchanged, so each test controls the exact quoting Sedrin parses.
        const std::string command = inQuotes(programPath("Sedrin.exe")) + " " + arguments;
        if (!child.start(command)) {
            ADD_FAILURE() << "cannot start " << command;
            // No status any case expects is this value, so a run that never started also shows up
            // as a status mismatch.
            return 9999;
        }
        uint32_t code = 9999;
        // If the wait times out, code keeps the value 9999 and the status check fails along with
        // the message.
        if (!child.wait(60s, code)) {
            ADD_FAILURE() << "Sedrin did not end";
        }
        return code;
    }

    // A status is reported twice: as the exit code and as SEDRIN_STATUS, the status written as a
    // decimal string. Both have to agree for every run the tests make through here.
    void expectStatus(uint32_t exitCode, int expected)
    {
        EXPECT_EQ(exitCode, static_cast<uint32_t>(expected));
        EXPECT_EQ(registry("SEDRIN_STATUS"), std::to_string(expected));
    }

    TempDir dir;
    std::string root;
};

// Replaces the first "C:\Old\" in the main file with value, inserted as it is. Callers pass text
// that is already escaped when the file should hold references (see ampersandsEscaped).
std::string withMainRoot(const std::string& value)
{
    std::string expected = kMainFile;
    const std::string old = "C:\\Old\\";
    expected.replace(expected.find(old), old.size(), value);
    return expected;
}

} // namespace

// The cases run in order against one tree. Each checks that all three files and VORLIXROOT are
// unchanged, so a case that wrote anything would also show up in every later case.
TEST_F(Sedrin, FailuresReportTheirStatusAndLeaveTheFiles)
{
    struct Case {
        std::string arguments;
        int status;
        const char* why;
    };
    // Statuses 0 to 11 are covered here except 4, 5 and 6, which need a missing root, a missing
    // file or a held file, and have tests of their own.
    const Case cases[] = {
        {"", 0, "no options"},
        {"-x 1 word --long value", 0, "other options and bare words are ignored"},
        {"-c Vorlix.directories.root", 1, "no '='"},
        {"-r " + inQuotes("C:\\no\\such-dir\\") + " -c " + inQuotes("Vorlix.directories.root=X"), 2,
         "root that does not exist; later options not processed"},
        {"-r \"  \"", 2, "empty root"},
        {"-c \"Sentinel.checkInterval=PT1S\"", 3, "file key differs in case"},
        {"-c \"nosuch.x=1\"", 3, "unknown file key"},
        {"-c \"Vorlix.directories.nothing=1\"", 7, "object not in the file"},
        {"-c \"Vorlix=1\"", 7, "a path without '.': no object inside the file"},
        {"-c \"alarm.limit=20\"", 8, "value never closed"},
        {"-d " + inQuotes(dir.path), 9, "directory without Components"},
        {"-c \"sentinel.applications.recorder=>sentinel.nowhere.copy\"", 10,
         "copy destination parent missing"},
        {"-v 0 -c \"nosuch.x=1\"", 3, "quiet, but still the status"},
        {"-q -c \"nosuch.x=1\"", 3, "no message box, but still the status"},
        {"-c sentinel.checkInterval=PT-5S", 11, "an unquoted negative span arrives cut to PT"},
        {"-c \"sentinel.checkInterval=PT-5S\"", 11, "a sign after the T, which the readers ignore"},
        {"-c \"sentinel.enabled=yes\"", 11, "not a bool"},
        {"-c \"sentinel.restarts=3x\"", 11, "not an integer"},
        {"-c sentinel.restarts=-5", 11, "an unquoted negative number arrives empty"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case's why text to every failure reported inside this iteration.
        SCOPED_TRACE(c.why);
        expectStatus(run(c.arguments), c.status);
        EXPECT_EQ(mainFile(root), kMainFile);
        EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile);
        EXPECT_EQ(readBytes(root + "Configuration\\Components\\alarm.xml"), kCorruptFile);
        // Also covers the "-r" cases: a root that is rejected must not be recorded in the
        // registry.
        EXPECT_EQ(registry("VORLIXROOT"), root);
    }
}

TEST_F(Sedrin, SetFormReplacesOnlyTheValue)
{
    // Blanks, hyphens, '=', '<' and '&' in a quoted value all arrive, and are stored as XML text.
    const std::string value = "D:\\new-root & <x> = y";
    // Blanks around the key, the '=' and the value are trimmed, and the value text keeps its inner
    // blanks and '='. In the expected file only '&', '<' and '>' become references.
    expectStatus(run("-c " + inQuotes("  Vorlix.directories.root = " + value + "  ")), 0);
    EXPECT_EQ(mainFile(root), withMainRoot("D:\\new-root &amp; &lt;x&gt; = y"));
    // The save works through a ".lock" and a ".tmp" file beside the target, and neither may be
    // left behind after a success.
    EXPECT_FALSE(fileExists(root + "Configuration\\Vorlix.xml.lock"));
    EXPECT_FALSE(fileExists(root + "Configuration\\Vorlix.xml.tmp"));

    // Single quotes group an argument too, which the C runtime's parser would not do.
    expectStatus(run("-c 'sentinel.checkInterval=PT10S'"), 0);
    std::string expected = kSentinelFile;
    // "PT5S" appears once in the file, so replacing its four bytes gives the only expected change.
    expected.replace(expected.find("PT5S"), 4, "PT10S");
    EXPECT_EQ(readBytes(sentinelPath()), expected);
}

TEST_F(Sedrin, CopyFormInsertsTheRenamedObject)
{
    // The copy form is "source=>destination": the object is copied under the destination's last
    // name into the destination's parent, and the source stays where it was.
    expectStatus(run("-c \"sentinel.applications.recorder=>sentinel.applications.collector\""), 0);
    std::string expected = kSentinelFile;
    const std::string anchor = "        <Name>applications</Name>\n        <SubObjects>\n";
    // The copy goes in as the parent's first child, right after its <SubObjects> line, with the
    // same indentation as its siblings and the source's value bytes.
    expected.insert(expected.find(anchor) + anchor.size(), "          <Object>\n"
                                                           "            <Name>collector</Name>\n"
                                                           "            <Value>recorder.exe</Value>\n"
                                                           "          </Object>\n");
    EXPECT_EQ(readBytes(sentinelPath()), expected);
}

TEST_F(Sedrin, RootOptionAndOptionOrder)
{
    // The second tree has a full set of files, so whichever root a -c acts on shows in which tree
    // changed.
    const std::string second = makeTree("second-root");
    std::string secondNoSlash = second.substr(0, second.size() - 1);

    // -c acts on the registry's root; -r then switches root and records it.
    expectStatus(run("-c \"Vorlix.directories.root=first\" -r " + inQuotes(secondNoSlash)), 0);
    // Options run left to right: the -c before -r still used the registry's root.
    EXPECT_EQ(mainFile(root), withMainRoot("first"));
    // The main file's root ends in a separator, so that "${root}Logs\" names a directory inside
    // it; the registry keeps the root as given, and a root read from there gets its separator too.
    EXPECT_EQ(mainFile(second), withMainRoot(second)) << "the main file records the root with a separator";
    EXPECT_EQ(registry("VORLIXROOT"), secondNoSlash);

    // The registry root is now the second tree, recorded without its separator: a later run
    // still finds the files under it.
    expectStatus(run("-c \"sentinel.checkInterval=PT8S\""), 0);
    // The registry now holds the root without its separator. The lookup adds one before the
    // component path is joined, so the file under the second tree is found.
    EXPECT_NE(readBytes(second + "Configuration\\Components\\sentinel.xml").find("PT8S"), std::string::npos);

    // -r first: the -c after it acts on the new root.
    expectStatus(run("-r " + inQuotes(root) + " -c \"sentinel.checkInterval=PT7S\""), 0);
    EXPECT_NE(readBytes(sentinelPath()).find("PT7S"), std::string::npos);
    // The registry again holds exactly the text given, which this time ends in a backslash.
    EXPECT_EQ(registry("VORLIXROOT"), root);
}

TEST_F(Sedrin, ConfigDirOptionAndMissingRoot)
{
    const std::string configDir = root + "Configuration";
    // -d names the configuration directory directly. The doubled trailing backslash is still
    // accepted as a directory that holds Components.
    expectStatus(run("-d " + inQuotes(configDir + "\\\\") + " -c \"sentinel.checkInterval=PT3S\""), 0);
    EXPECT_NE(readBytes(sentinelPath()).find("PT3S"), std::string::npos);

    RegDeleteKeyValueA(HKEY_CLASSES_ROOT, Initializer::installationKey, "VORLIXROOT");
    // Even with -d, a -c needs a root. With VORLIXROOT gone the run stops with status 4 before
    // editing, so PT3S from the first run stays.
    expectStatus(run("-d " + inQuotes(configDir) + " -c \"sentinel.checkInterval=PT4S\""), 4);
    EXPECT_NE(readBytes(sentinelPath()).find("PT3S"), std::string::npos);

    // An in-process Initializer runs the whole command line (without the program name) in its
    // constructor. getMessages returns the collected lines, and finish returns the status and
    // writes SEDRIN_STATUS.
    Initializer noRoot("-c \"sentinel.checkInterval=PT4S\"");
    EXPECT_EQ(noRoot.getMessages(),
              "ERROR:  (-c option) Root not set. (No -r option before it, and VORLIXROOT "
              "under HKEY_CLASSES_ROOT\\Vorlix_Installation is missing or empty.)\n");
    EXPECT_EQ(noRoot.finish(), 4);
}

// "log" is a known component key (an unknown one would give 3), but the tree has no log.xml.
// Sedrin keeps trying for several seconds before it reports status 5.
TEST_F(Sedrin, MissingFileFailsAfterWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    // dir.path is the working directory, and the child's standard output is captured into
    // result.output.
    const CapturedRun result =
        runCaptured(dir.path, inQuotes(programPath("Sedrin.exe")) + " -c \"log.rotation=P2D\"", 60s);
    expectStatus(result.exitCode, 5);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s) << "about 5 s of waiting for the file";
    // The path mixes separators: the root and "Configuration\" use backslashes, and the component
    // table's entry adds "Components/log.xml".
    EXPECT_EQ(result.output, "ERROR:      Failed to load file. (\"" + root +
                                 "Configuration\\Components/log.xml\": File does not exist.)\n")
        << "the line names the file and the reason";
}

TEST_F(Sedrin, LiveLockRefusesTheSaveAndStaleLockIsBroken)
{
    {
        // While holder keeps sentinel.xml open for writing, the run waits at least 4 s, then gives
        // up with status 6 and changes nothing.
        Vorlix::FilePlain holder(sentinelPath());
        holder.open(Vorlix::FILE_WRITE);
        const auto start = std::chrono::steady_clock::now();
        expectStatus(run("-c \"sentinel.checkInterval=PT1S\""), 6);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
        // The holder is discarded rather than closed normally, so it writes nothing into the file
        // before the byte comparison below.
        holder.discard();
    }
    EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile);

    // A lock file left by a writer that is gone, expired a minute ago.
    const Vorlix::DateTime past(Vorlix::DateTime().seconds() - 60);
    const std::string stamp = past.toString(true, true, false);
    writeBytes(sentinelPath() + ".lock", stamp + "\n" + stamp + "\n120000Zabcdefghij\noriginal\n");
    expectStatus(run("-c \"sentinel.checkInterval=PT2S\""), 0);
    EXPECT_NE(readBytes(sentinelPath()).find("PT2S"), std::string::npos);
    EXPECT_FALSE(fileExists(sentinelPath() + ".lock"));
}

TEST_F(Sedrin, FeedbackLinesFollowVerbosity)
{
    struct Case {
        std::string commandLine;
        std::string messages;
        int status;
        const char* why;
    };
    // The same mixed-separator path Sedrin prints for component files.
    const std::string file = root + "Configuration\\Components/sentinel.xml";
    // Without -v, errors are shown and notices are not. -v 2 adds the load and save notices, and
    // -v 0 shows nothing. Processing stops at the first failing option, so options after it have
    // no effect.
    const Case cases[] = {
        {"-v 2 -c sentinel.checkInterval=PT6S",
         "NOTICE: Loading file \"" + file + "\"...\nNOTICE:     File loaded.\nNOTICE: Saving file \"" + file +
             "\"...\nNOTICE:     File saved.\n",
         0, "notices of loading and saving"},
        {"-v 0 -c nosuch.x=1", "", 3, "no feedback at 0"},
        {"-c nosuch.x=1 -v 2",
         "ERROR:  (-c option) Invalid argument. File for \"nosuch\" object not found.\n", 3,
         "v after the failure is never read"},
        {"-c \"Vorlix.a=1\"",
         "ERROR:  (-c option) Object \"a\" not found in file \"" + root + "Configuration\\Vorlix.xml\".\n", 7,
         "object not found"},
        {"-v '  +2x' -r " + inQuotes(dir.file("none")),
         "ERROR:  Invalid root. (" + dir.file("none") + " does not exist.)\n", 2,
         "verbosity read like a decimal integer"},
        {"-d nowhere",
         "ERROR:  Configuration dir specified by command line is invalid. (\"nowhere\" does not exist.)\n", 9,
         "bad directory"},
        {"-d " + inQuotes(dir.path),
         "ERROR:  Configuration dir specified by command line is invalid. (\"" + dir.path +
             "\" has no Components directory.)\n",
         9, "directory without Components"},
        {"-c x", "ERROR:  (-c option) Invalid argument. Missing '='. (Argument \"x\")\n", 1, "missing '='"},
        {"-c \"sentinel.a=>sentinel.applications.b\"",
         "ERROR:  (-c option) Object \"a\" could not be copied to \"sentinel.applications.b\". (\"" + file +
             "\": no object \"a\" in the file.)\n",
         10, "copy failure: no source"},
        {"-c \"sentinel.checkInterval=>sentinel.nowhere.b\"",
         "ERROR:  (-c option) Object \"checkInterval\" could not be copied to \"sentinel.nowhere.b\". (\"" +
             file + "\": no parent \"sentinel.nowhere\" in the file.)\n",
         10, "copy failure: no destination parent"},
        {"-c \"alarm.limit=1\"",
         "ERROR:  (-c option) File \"" + root +
             "Configuration\\Components/alarm.xml\" is corrupted. (No \"</Value>\" after the value of "
             "\"limit\".)\n",
         8, "corrupted file"},
        {"-c sentinel.checkInterval=PT-5S",
         "ERROR:  (-c option) Value \"PT\" does not fit the type \"timespan\" of object "
         "\"sentinel.checkInterval\" "
         "in file \"" +
             file +
             "\". (Expected a duration such as PT5S, P1D or P1DT2H30M; quote a value that contains a blank "
             "or a hyphen.)\n",
         11, "a value that does not fit its type: object, value, file and the form expected"},
        {"-c \"sentinel.enabled = on\"",
         "ERROR:  (-c option) Value \"on\" does not fit the type \"bool\" of object \"sentinel.enabled\" in "
         "file "
         "\"" +
             file + "\". (Expected true or false; quote a value that contains a blank or a hyphen.)\n",
         11, "the object as given, trimmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case runs in this process, so the -v 2 case really saves sentinel.xml. The later
        // cases either fail before saving or act on other files.
        Initializer initializer(c.commandLine);
        EXPECT_EQ(initializer.getMessages(), c.messages);
        EXPECT_EQ(initializer.finish(), c.status);
    }

    // -r with no -c only records the root. getRoot gains the separator, while the notice quotes
    // the root exactly as given.
    Initializer quietRoot("-v 2 -r " + inQuotes(root.substr(0, root.size() - 1)));
    EXPECT_EQ(quietRoot.getRoot(), root) << "the separator is added to the root";
    EXPECT_NE(
        quietRoot.getMessages().find("NOTICE: Set root = \"" + root.substr(0, root.size() - 1) + "\".\n"),
        std::string::npos)
        << quietRoot.getMessages();
}

TEST_F(Sedrin, FeedbackGoesToTheStandardOutputOfWhoeverCapturesIt)
{
    // An installer that hands Sedrin a standard output reads the same lines the message box shows;
    // the status is unchanged by it.
    struct Case {
        std::string commandLine;
        std::string output;
        int status;
        const char* why;
    };
    const std::string file = root + "Configuration\\Components/sentinel.xml";
    // Sedrin writes to standard output the same lines that getMessages returns. -v 0 and an empty
    // command line both write nothing at all.
    const Case cases[] = {
        {"-v 2 -c sentinel.checkInterval=PT6S",
         "NOTICE: Loading file \"" + file + "\"...\nNOTICE:     File loaded.\nNOTICE: Saving file \"" + file +
             "\"...\nNOTICE:     File saved.\n",
         0, "notices"},
        {"-c x", "ERROR:  (-c option) Invalid argument. Missing '='. (Argument \"x\")\n", 1, "an error"},
        {"-v 0 -c x", "", 1, "no feedback, nothing written"},
        {"", "", 0, "no options"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const CapturedRun run =
            runCaptured(dir.path, inQuotes(programPath("Sedrin.exe")) + " " + c.commandLine, 60s);
        EXPECT_EQ(run.exitCode, static_cast<uint32_t>(c.status));
        EXPECT_EQ(run.output, c.output);
        // Status is written to the registry whether or not anything reads the output.
        EXPECT_EQ(registry("SEDRIN_STATUS"), std::to_string(c.status));
    }
}

TEST_F(Sedrin, FailedSaveKeepsTheFileAndSaysSo)
{
    // Whatever fails while saving, the installer sees status 6 and the file keeps every byte.
    const std::string file = root + "Configuration\\Components/sentinel.xml";
    // Builds a FileFaults plan for files whose path ends in target. writeBudget is the number of
    // bytes allowed before a write fails (0 fails at the first byte), and failFlush makes the
    // close fail. The third case pairs -1 with failFlush, so its failure comes at close, as its
    // reason shows.
    auto plan = [](const std::string& target, int64_t budget, bool failFlush) {
        Vorlix::FileFaults::Plan p;
        p.pathEndsWith = target;
        p.writeBudget = budget;
        p.failFlush = failFlush;
        return p;
    };
    struct Case {
        Vorlix::FileFaults::Plan plan;
        const char* reason; // as the error line gives it, after the file
        const char* why;
    };
    const Case cases[] = {
        {plan("sentinel.xml.tmp", 0, false), "Unable to write.", "the disk is full at the first byte"},
        {plan("sentinel.xml.tmp", 200, false), "Unable to write.", "the disk fills up in the middle"},
        {plan("sentinel.xml.tmp", -1, true), "Unable to close file.",
         "the last bytes cannot be handed over at close"},
        {plan("sentinel.xml.lock", 10, false), "Unable to lock file.", "the lock file cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The plan holds only for this case's scope, and the run is made in this process through
        // Initializer.
        const Vorlix::FileFaults::ScopedPlan faults(c.plan);
        Initializer initializer("-v 2 -c sentinel.checkInterval=PT10S");
        EXPECT_EQ(initializer.finish(), 6);
        EXPECT_EQ(registry("SEDRIN_STATUS"), "6");
        // The failure line is indented one level deeper than "Saving file", under the step it
        // belongs to, and gives the path and the reason after it.
        EXPECT_EQ(initializer.getMessages(), "NOTICE: Loading file \"" + file +
                                                 "\"...\nNOTICE:     File loaded.\nNOTICE: Saving file \"" +
                                                 file + "\"...\nERROR:       Failed to save file. (\"" +
                                                 file + "\": " + c.reason + ")\n");
        // The save writes a ".tmp" working copy under a ".lock". Whichever of them fails, the
        // target keeps every byte and both helper files are gone.
        EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile);
        EXPECT_FALSE(fileExists(sentinelPath() + ".tmp"));
        EXPECT_FALSE(fileExists(sentinelPath() + ".lock"));
    }
}

TEST_F(Sedrin, HelpVersionAndFeedbackReachAPipeAndHelpChangesNothing)
{
    // What an installer or an operator's script reads through a pipe it hands Sedrin as its
    // standard output. Help and version write no status and touch no file.
    const std::string version = productVersionOf(programPath("Sedrin.exe"));
    ASSERT_FALSE(version.empty()) << "Sedrin.exe carries a version resource";
    // The expected help text is built from the version found in the executable's own resource, so
    // it tracks the binary under test.
    const std::string usage = CommandOptions::usageText(version);
    const std::string file = root + "Configuration\\Components/sentinel.xml";
    const std::string refused =
        "ERROR:  (-c option) Value \"PT\" does not fit the type \"timespan\" of object "
        "\"sentinel.checkInterval\" in file \"" +
        file +
        "\". (Expected a duration such as PT5S, P1D or P1DT2H30M; quote a value "
        "that contains a blank or a hyphen.)\n";
    struct Case {
        std::string commandLine;
        int status;
        std::string output;
        std::string registryStatus; // "<missing>" when no status is written
        const char* why;
    };
    const Case cases[] = {
        {"/?", 0, usage, "<missing>", "/?"},
        {"-h", 0, usage, "<missing>", "-h"},
        {"--help", 0, usage, "<missing>", "--help"},
        {"-c \"sentinel.checkInterval=PT1S\" -q --help", 0, usage, "<missing>", "help among other options"},
        {"--version", 0, "Sedrin " + version + "\n", "<missing>", "the version of the version resource"},
        {"-c sentinel.checkInterval=PT-5S", 11, refused, "11", "a value cut at its hyphen is refused"},
        {"-q -v 2 -c sentinel.checkInterval=PT-5S", 11,
         "NOTICE: Loading file \"" + file + "\"...\nNOTICE:     File loaded.\n" + refused, "11",
         "no message box: the output still carries every line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The status is cleared before each case, so "<missing>" proves that this case wrote none.
        RegDeleteKeyValueA(HKEY_CLASSES_ROOT, Initializer::installationKey, "SEDRIN_STATUS");
        const CapturedRun result = runPiped(inQuotes(programPath("Sedrin.exe")) + " " + c.commandLine, 60s);
        // result.errors, the child's error output, is shown when the exit code is wrong.
        EXPECT_EQ(result.exitCode, static_cast<uint32_t>(c.status)) << result.errors;
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(registry("SEDRIN_STATUS"), c.registryStatus);
        EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile);
        EXPECT_EQ(mainFile(root), kMainFile);
    }

    // A root cut at its hyphen ("-home" is no -h): the run goes on, fails, and says so.
    RegDeleteKeyValueA(HKEY_CLASSES_ROOT, Initializer::installationKey, "SEDRIN_STATUS");
    // The root is not quoted, so the hyphen cuts it. The test only requires that the run fails,
    // does not print the usage, and records its exit code as the status.
    const CapturedRun cut = runPiped(inQuotes(programPath("Sedrin.exe")) + " -q -r C:\\Vorlix-home", 60s);
    EXPECT_NE(cut.exitCode, 0u) << cut.output;
    EXPECT_EQ(cut.output.find(usage), std::string::npos) << cut.output;
    EXPECT_EQ(registry("SEDRIN_STATUS"), std::to_string(cut.exitCode));
}

TEST_F(Sedrin, QuietRunShowsNoMessageBox)
{
    // The box is replaced by a recorder for this test: a test cannot see a real one.
    static std::vector<std::string> shown;
    struct BoxRecorder {
        BoxRecorder()
        {
            shown.clear();
            // Replaces the message box for the scope of one case and records "title: text" for
            // each box that would appear. The destructor clears the hook, so later tests see it
            // unset.
            Initializer::messageBoxForTesting = [](const std::string& text, const char* title) {
                shown.push_back(std::string(title) + ": " + text);
            };
        }
        ~BoxRecorder() { Initializer::messageBoxForTesting = nullptr; }
    };
    struct Case {
        std::string commandLine;
        bool box;
        int status;
        const char* why;
    };
    const Case cases[] = {
        {"-c x", true, 1, "an error shows the box"},
        {"-v 2 -c sentinel.checkInterval=PT6S", true, 0, "notices show the box"},
        {"-q -c x", false, 1, "-q before the failing option"},
        {"-c x --quiet", false, 1, "--quiet after it, where the run never gets"},
        {"-q -v 2 -c sentinel.checkInterval=PT7S", false, 0, "a quiet success"},
        {"-v 0 -c x", false, 1, "no feedback, no box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const BoxRecorder recorder;
        Initializer initializer(c.commandLine);
        // A case that expects a box must also have collected messages.
        EXPECT_FALSE(initializer.getMessages().empty() && c.box);
        // The box appears during construction, before finish, with the title "Verbose output" and
        // exactly the collected messages as its text.
        EXPECT_EQ(shown, c.box ? std::vector<std::string>{"Verbose output: " + initializer.getMessages()}
                               : std::vector<std::string>{});
        EXPECT_EQ(initializer.finish(), c.status);
        EXPECT_EQ(registry("SEDRIN_STATUS"), std::to_string(c.status)) << "the registry still tells";
    }
    // Only the quiet success writes PT7S, and it is the last case to save sentinel.xml.
    EXPECT_NE(readBytes(sentinelPath()).find(">PT7S<"), std::string::npos) << "a quiet run does its work";
}

TEST_F(Sedrin, InstallerRootWithABackslashBeforeTheClosingQuote)
{
    // Exactly the command line of the installer package: the root ends in a backslash right before
    // its closing quote. The C runtime would read backslash-quote as an escaped quote and run the
    // rest of the line into the root; Sedrin's own tokenizer has no escape.
    ASSERT_TRUE(CreateDirectoryA(dir.file("Program Files (x86)").c_str(), nullptr));
    const std::string installed = makeTree("Program Files (x86)\\Vorlix");
    // The root ends in "\Vorlix\", eight characters, so the command line below puts a backslash
    // right before the closing quote.
    ASSERT_EQ(installed.substr(installed.size() - 8), "\\Vorlix\\");
    // As packaging/vorlix.wxs writes it: "[#SedrinExe]" -q -v 2 -r "[INSTALLDIR]" -c "...".
    const CapturedRun result = runPiped(inQuotes(programPath("Sedrin.exe")) + " -q -v 2 -r \"" + installed +
                                            "\" -c \"sentinel.checkInterval=PT9S\"",
                                        60s);
    // -r is processed first: it saves the new tree's main file, then records the root, and only
    // then does the -c run against that tree.
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(registry("SEDRIN_STATUS"), "0");
    EXPECT_EQ(registry("VORLIXROOT"), installed);
    EXPECT_EQ(mainFile(installed), withMainRoot(installed));
    EXPECT_NE(readBytes(installed + "Configuration\\Components\\sentinel.xml").find(">PT9S<"),
              std::string::npos);
    EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile) << "the registry's old root is left alone";
    // The four notice lines of one load and save of file at -v 2.
    const auto saved = [](const std::string& file) {
        return "NOTICE: Loading file \"" + file + "\"...\nNOTICE:     File loaded.\nNOTICE: Saving file \"" +
               file + "\"...\nNOTICE:     File saved.\n";
    };
    EXPECT_EQ(result.output, saved(installed + "Configuration\\Vorlix.xml") + "NOTICE: Set root = \"" +
                                 installed + "\".\n" +
                                 saved(installed + "Configuration\\Components/sentinel.xml"))
        << "the options after the root are read as options of their own";
}

// Escapes only '&' and leaves '<' and '>' as they are. The expected main files below compare it
// against roots built from the temporary directory.
std::string ampersandsEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    }
    return out;
}

TEST_F(Sedrin, ValuesAreWrittenAsTheXmlTextTheyStandFor)
{
    // The installer's command line with a root that holds an ampersand, a legal and common name.
    const std::string rnd = makeTree("R&D");
    // -r alone rewrites the main file's root value, escaping the ampersand.
    expectStatus(run("-q -v 2 -r \"" + rnd + "\""), 0);
    std::vector<XmlCheck::Element> elements;
    std::string main = mainFile(rnd);
    // XmlCheck::read returns an empty string when the text parses, and fills elements in document
    // order.
    EXPECT_EQ(XmlCheck::read(main, elements), "") << main;
    // valueAfterName gives the decoded text, so the stored "&amp;" reads back as the root's '&'.
    EXPECT_EQ(XmlCheck::valueAfterName(elements, "root"), rnd);
    EXPECT_EQ(main, withMainRoot(ampersandsEscaped(rnd))) << "every other byte as it was";
    // The checker rejects the raw form, so its approval above is a real test of the escaping.
    EXPECT_NE(XmlCheck::faultOf(withMainRoot(rnd)), "") << "the check sees a raw ampersand";
    EXPECT_EQ(registry("VORLIXROOT"), rnd);

    // A main file that an earlier version left with the raw root is repaired by the same -r.
    writeBytes(rnd + "Configuration\\Vorlix.xml", withMainRoot(rnd));
    expectStatus(run("-q -r \"" + rnd + "\""), 0);
    EXPECT_EQ(mainFile(rnd), withMainRoot(ampersandsEscaped(rnd)));

    // A value that would close its element and open another one stays one value.
    const std::string file = rnd + "Configuration\\Components\\sentinel.xml";
    // A value containing a closing and an opening Value tag must land as one escaped value,
    // leaving the element structure alone.
    const std::string value = "a</Value><Value>b&c > d";
    expectStatus(run("-q -c " + inQuotes("sentinel.applications.recorder=" + value)), 0);
    std::string sentinel = readBytes(file);
    EXPECT_EQ(XmlCheck::read(sentinel, elements), "") << sentinel;
    EXPECT_EQ(XmlCheck::valueAfterName(elements, "recorder"), value);
    // The untouched note value still decodes to its original text.
    EXPECT_EQ(XmlCheck::valueAfterName(elements, "note"), "R&D <x> \"q\"");
    std::string expected = kSentinelFile;
    expected.replace(expected.find("recorder.exe"), 12, "a&lt;/Value&gt;&lt;Value&gt;b&amp;c &gt; d");
    EXPECT_EQ(sentinel, expected) << "the other values' references kept byte for byte";

    // Copies under names with such characters: each name is found as the text it stands for,
    // written escaped, and the copied values keep their escaped form.
    expectStatus(run("-q -c \"sentinel.applications=>sentinel.R&D\" -c \"sentinel.applications.recorder=>"
                     "sentinel.R&D.<rec> 2\" -c \"sentinel.R&D.<rec> 2=x&y\""),
                 0);
    sentinel = readBytes(file);
    EXPECT_EQ(XmlCheck::read(sentinel, elements), "") << sentinel;
    EXPECT_NE(sentinel.find("        <Name>R&amp;D</Name>\n        <SubObjects>\n          <Object>\n"
                            "            <Name>&lt;rec&gt; 2</Name>\n            <Value>x&amp;y</Value>\n"),
              std::string::npos)
        << sentinel;
    EXPECT_EQ(XmlCheck::valueAfterName(elements, "<rec> 2"), "x&y");
    size_t recorders = 0;
    // elements is flat and in document order, so the element after a recorder's Name is taken to
    // be its Value.
    for (size_t at = 0; at < elements.size(); ++at) {
        if (elements[at].name == "Name" && elements[at].text == "recorder") {
            ++recorders;
            EXPECT_EQ(elements[at + 1].text, value) << "recorder " << recorders;
        }
    }
    // Copying applications duplicated recorder. The second copy was renamed, so exactly two
    // recorders remain, both holding value.
    EXPECT_EQ(recorders, 2u) << "the original and the one in the copied R&D";
}

TEST_F(Sedrin, ValueEditsCompareTheTextValuesStandFor)
{
    // An edit to the text a value already stands for keeps its bytes, references and all.
    expectStatus(run("-q -c 'sentinel.note=R&D <x> \"q\"'"), 0);
    EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile);

    struct Case {
        std::string object;
        std::string quotedValue; // as it stands on the command line, after "sentinel.object="
        // The cases run in order on the same file, so each expected text starts from what the
        // previous case left.
        std::string stored;      // the value's bytes in the file afterwards; empty: file unchanged
        int status;
        const char* why;
    };
    const Case cases[] = {
        {"note", "'R&D <y> \"q\"'", "R&amp;D &lt;y&gt; \"q\"", 0, "another text is written escaped"},
        {"motto", "\"caf&#233; <&>\"", "caf&amp;#233; &lt;&amp;&gt;", 0,
         "a reference kept as written (above 127) is not the same as the text of the reference"},
        {"restarts", "\"&#52;\"", "", 11, "the type is checked on the text given, which is no number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string expected = readBytes(sentinelPath());
        // start is the byte just after the '>' of the first <Value tag following the object's
        // Name, and end is its "</Value>". With stored empty, expected is the file unchanged.
        const size_t start =
            expected.find('>', expected.find("<Value", expected.find("<Name>" + c.object + "</Name>"))) + 1;
        const size_t end = expected.find("</Value>", start);
        if (!c.stored.empty()) {
            expected.replace(start, end - start, c.stored);
        }
        // The first character of quotedValue is the quote to use. It is placed before "sentinel.",
        // and substr(1) keeps the closing quote, so the quotes wrap the whole key=value.
        const std::string quote(1, c.quotedValue[0]);
        expectStatus(run("-q -c " + quote + "sentinel." + c.object + "=" + c.quotedValue.substr(1)),
                     c.status);
        const std::string written = readBytes(sentinelPath());
        EXPECT_EQ(written, expected);
        // Every written file must also parse as XML.
        EXPECT_EQ(XmlCheck::faultOf(written), "");
    }
}

TEST_F(Sedrin, PaddedRootIsTrimmedBeforeItGetsItsSeparator)
{
    const std::string second = makeTree("inst2");
    const std::string bare = second.substr(0, second.size() - 1);
    // The same root is given both without and with its separator, each padded with blanks and
    // tabs. Both are trimmed before the separator is added.
    for (const std::string& given : {"  " + bare + "\t ", " \t" + second + "  "}) {
        SCOPED_TRACE(given);
        // The main file is reset for each form, so the root written into it comes from this
        // iteration alone.
        writeBytes(second + "Configuration\\Vorlix.xml", kMainFile);
        expectStatus(run("-q -r " + inQuotes(given)), 0);
        EXPECT_EQ(mainFile(second), withMainRoot(second));
        // The registry stores the padded text as it is, so the later run must trim it again when
        // reading it back.
        EXPECT_EQ(registry("VORLIXROOT"), given) << "the registry keeps the root as given";

        // A later run reads the padded root back, and finds the files under it.
        expectStatus(run("-q -c \"sentinel.checkInterval=PT4S\""), 0);
        EXPECT_NE(readBytes(second + "Configuration\\Components\\sentinel.xml").find(">PT4S<"),
                  std::string::npos);
        // Restoring the sentinel file lets the next form's PT4S check stand on its own.
        writeBytes(second + "Configuration\\Components\\sentinel.xml", kSentinelFile);
    }
    EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile);
}

// A last folder whose name is all letters above 127 (two e-acutes in the ANSI code page) is no
// blank: it stays, and its files are edited, not those of the folder above it.
TEST_F(Sedrin, RootEndingInLettersAbove127KeepsThem)
{
    const std::string accented = makeTree("inst\xE9\xE9");
    const std::string bare = accented.substr(0, accented.size() - 1);
    writeBytes(accented + "Configuration\\Vorlix.xml", kMainFile);
    // -r and -c in one run: the -c acts on the new root, so only the accented tree's sentinel file
    // changes.
    expectStatus(run("-q -r " + inQuotes(bare) + " -c \"sentinel.checkInterval=PT9S\""), 0);
    EXPECT_EQ(mainFile(accented), withMainRoot(accented));
    EXPECT_NE(readBytes(accented + "Configuration\\Components\\sentinel.xml").find(">PT9S<"),
              std::string::npos);
    EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile) << "the files of another root are left alone";
}

// A control byte other than a tab or a line end has no place in an XML file, not even as a
// reference: such a value is refused and the file stays as it was.
TEST_F(Sedrin, ValueWithAControlByteIsRefused)
{
    // Inside the value: a blank or control byte at either end is trimmed as the value is read.
    const std::string values[] = {std::string("a\x01") + "b", std::string("x\x1F") + "y",
                                  std::string("p\x0B") + "q"};
    for (const std::string& value : values) {
        // value[1] is the control byte, and its code appears in any failure message.
        SCOPED_TRACE(static_cast<int>(value[1]));
        expectStatus(run("-q -c " + inQuotes("sentinel.note=" + value)), 11);
        EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile);
    }
}

// Sedrin.exe on a real file system that has no room left: drive T: is a 64 KiB tmpfs that the
// test run maps into the prefix where the machine allows mounting.
class SedrinFullDisk : public Sedrin {
protected:
    // Every test of this class needs a drive T:. Without one the test is skipped here and its body
    // never runs.
    void SetUp() override
    {
        const UINT driveType = GetDriveTypeA("T:\\");
        if (driveType == DRIVE_NO_ROOT_DIR || driveType == DRIVE_UNKNOWN) {
            GTEST_SKIP() << "no small drive T: (mounting a tmpfs needs root); the same failures are "
                            "covered through the fault seam";
        }
        // Leftovers from an earlier run are cleared first, so the free space measured by fill
        // belongs to this test.
        clearDrive();
        CreateDirectoryA("T:\\inst", nullptr);
        CreateDirectoryA("T:\\inst\\Configuration", nullptr);
        CreateDirectoryA("T:\\inst\\Configuration\\Components", nullptr);
        // No main file is written on T:. These tests edit only sentinel.xml, which each test
        // writes itself.
        root = "T:\\inst\\";
        setRegistryRoot(root);
    }

    void TearDown() override
    {
        clearDrive();
        Sedrin::TearDown();
    }

    static void clearDrive()
    {
        removeTree("T:\\inst");
        DeleteFileA(kFiller);
    }

    // Fills the drive until at most `leave` bytes are free.
    static void fill(uint64_t leave)
    {
        ULARGE_INTEGER freeBytes{};
        // The first output is the free space available to this process.
        ASSERT_TRUE(GetDiskFreeSpaceExA("T:\\", &freeBytes, nullptr, nullptr));
        Vorlix::FileHandle filler(
            CreateFileA(kFiller, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(filler.valid());
        // For example, with 40960 bytes free and leave = 12288, toWrite is 28672: seven 4096-byte
        // blocks.
        uint64_t toWrite = freeBytes.QuadPart > leave ? freeBytes.QuadPart - leave : 0;
        const std::string block(4096, 'f');
        while (toWrite > 0) {
            const DWORD chunk = static_cast<DWORD>(toWrite < block.size() ? toWrite : block.size());
            DWORD written = 0;
            // A failed or empty write means the drive is full, which can leave less than leave
            // bytes free. That is still within "at most".
            if (!WriteFile(filler.get(), block.data(), chunk, &written, nullptr) || written == 0) {
                break; // full
            }
            toWrite -= written;
        }
    }

    static constexpr const char* kFiller = "T:\\filler.bin";
};

TEST_F(SedrinFullDisk, NoRoomLeftKeepsTheFile)
{
    // With fill(0) there is no room for the working copy or the lock file, and either failure must
    // still end in status 6 with the file as it was.
    writeBytes(sentinelPath(), kSentinelFile);
    fill(0);
    expectStatus(run("-v 2 -c \"sentinel.checkInterval=PT10S\""), 6);
    EXPECT_EQ(readBytes(sentinelPath()), kSentinelFile) << "not emptied";
    EXPECT_FALSE(fileExists(sentinelPath() + ".tmp"));
    EXPECT_FALSE(fileExists(sentinelPath() + ".lock"));
}

TEST_F(SedrinFullDisk, RoomForHalfTheFileKeepsTheFile)
{
    // A 24 KB file with 12 KiB free: the working copy runs out of room half way.
    std::string big = kSentinelFile;
    // About 24 KB of comment is placed before the root element, so the working copy cannot fit in
    // the 12 KiB left free.
    const std::string pad = "<!-- padding " + std::string(24000, 'x') + " -->\n";
    big.insert(big.find("<Configuration>"), pad);
    writeBytes(sentinelPath(), big);
    fill(12 * 1024);
    expectStatus(run("-v 2 -c \"sentinel.checkInterval=PT10S\""), 6);
    EXPECT_EQ(readBytes(sentinelPath()), big) << "not truncated";
    EXPECT_FALSE(fileExists(sentinelPath() + ".tmp"));
    EXPECT_FALSE(fileExists(sentinelPath() + ".lock"));

    // Room again: the same edit lands whole.
    DeleteFileA(kFiller);
    expectStatus(run("-c \"sentinel.checkInterval=PT10S\""), 0);
    std::string expected = big;
    expected.replace(expected.find("PT5S"), 4, "PT10S");
    EXPECT_EQ(readBytes(sentinelPath()), expected);
}

TEST(SedrinTable, ComponentFilesFollowTheRules)
{
    // No fixture runs here, so the key is deleted by hand. An empty command line then needs no
    // root and no file.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, Initializer::installationKey);
    Initializer initializer("");
    const auto& files = initializer.getComponentFiles();
    // 22 keys in all: "Vorlix" for the main file, plus 21 component keys that are all lower case
    // and name files under "Components/".
    ASSERT_EQ(files.size(), 22u);
    EXPECT_EQ(files.at("Vorlix"), "Vorlix.xml");
    std::map<std::string, int> uses;
    int trailingTwo = 0;
    for (const auto& row : files) {
        if (row.first == "Vorlix") {
            continue;
        }
        EXPECT_EQ(row.first, Vorlix::lowerCopy(row.first));
        EXPECT_EQ(row.second.rfind("Components/", 0), 0u) << row.second;
        uses[row.second]++;
        // Exactly one key maps to its own name with "2" appended. Any other file not named after
        // its key must be the second user of a file already counted. The map is visited in key
        // order, so that user must come after the first.
        if (row.second == "Components/" + row.first + "2.xml") {
            ++trailingTwo;
        } else if (row.second != "Components/" + row.first + ".xml") {
            EXPECT_EQ(uses[row.second], 2) << row.first << " shares a file";
        }
    }
    EXPECT_EQ(trailingTwo, 1);
    // 21 component rows over 20 distinct files: exactly one file is shared.
    EXPECT_EQ(uses.size(), 20u) << "two names share one file";
    // finish writes SEDRIN_STATUS under the key, so the key is removed again afterwards.
    EXPECT_EQ(initializer.finish(), 0);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, Initializer::installationKey);
}
