// The initializer's help, version and quiet requests as words of the command line, and
// the usage text against the statuses the program returns.
#include "Sedrin/CommandOptions.h"
#include "Sedrin/Initializer.h"

#include <gtest/gtest.h>

#include <string>

using CommandOptions::Request;

// Per the cases, the first of help or version wins. /? counts as a word wherever it stands. Words
// inside quotes, and option values that merely contain hyphens, ask for nothing. -q sets quiet but
// never hides a help request.
TEST(CommandOptions, RequestsAndQuiet)
{
    struct Case {
        const char* commandLine;
        Request request;
        bool quiet;
        const char* why;
    };
    const Case cases[] = {
        {"", Request::Run, false, "nothing"},
        {"-v 2 -c \"sentinel.checkInterval=PT5S\"", Request::Run, false, "a run"},
        {"/?", Request::Help, false, "/?"},
        {"-h", Request::Help, false, "-h"},
        {"--help", Request::Help, false, "--help"},
        {"-h x", Request::Help, false, "-h with a word after it"},
        {"-c \"a.b=1\" --help", Request::Help, false, "help after other options"},
        {"--version", Request::Version, false, "--version"},
        {"--version --help", Request::Version, false, "the first request wins"},
        {"-h --version", Request::Help, false, "the first request wins"},
        {"-c /?", Request::Help, false, "/? as a word of its own, wherever it stands"},
        {"-q /?", Request::Help, true, "after -q too"},
        {"-r C:\\Vorlix-home -c sentinel.name=build-version", Request::Run, false,
         "values cut at a hyphen ask for nothing"},
        {"-d C:\\conf\\x-help -r C:\\x-quiet", Request::Run, false, "nor do they quieten"},
        {"-c \"a.b=x -h --version\"", Request::Run, false, "words inside quotes"},
        {"-r\t-h", Request::Help, false, "a tab separates words"},
        {"-H", Request::Run, false, "option letters are case-sensitive"},
        {"--helpme /h ?", Request::Run, false, "other words"},
        {"-q", Request::Run, true, "-q"},
        {"--quiet", Request::Run, true, "--quiet"},
        {"-c x -q", Request::Run, true, "-q after an option that will fail"},
        {"-v 0 -q -c \"a.b=1\"", Request::Run, true, "-q between options"},
        {"quiet -Q", Request::Run, false, "a word, and the capital letter"},
        {"-q --help", Request::Help, true, "quiet does not hide help"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the case's reason, and the streamed command line
        // shows which input failed.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CommandOptions::requestOf(c.commandLine), c.request) << c.commandLine;
        EXPECT_EQ(CommandOptions::isQuiet(c.commandLine), c.quiet) << c.commandLine;
    }
}

TEST(CommandOptions, UsageNamesTheVersionEveryOptionAndEveryStatus)
{
    // rfind from position 0 returns 0 only when the usage begins with the product name, the
    // version and a space.
    const std::string usage = CommandOptions::usageText("9.8.7");
    EXPECT_EQ(usage.rfind("Sedrin 9.8.7 ", 0), 0u) << usage;
    EXPECT_EQ(CommandOptions::versionText("9.8.7"), "Sedrin 9.8.7\n");
    // Each option must begin a line indented by two spaces.
    for (const char* option : {"-r ROOT", "-d CONFIGDIR", "-c OBJECT.PATH=VALUE", "-c OBJECT.PATH=>NEW.PATH",
                               "-v LEVEL", "-q, --quiet", "/?, -h, --help", "--version"}) {
        EXPECT_NE(usage.find("\n  " + std::string(option)), std::string::npos) << option;
    }
    // A status the program can return and the usage does not explain is a fault of the usage.
    for (int32_t status = Initializer::ST_OK; status <= Initializer::kLastStatus; ++status) {
        const std::string number = std::to_string(status);
        // Statuses are right-aligned in four characters and followed by two spaces, so status 7
        // must appear as "\n   7  " and status 12 as "\n  12  ".
        const std::string line = "\n" + std::string(4 - number.size(), ' ') + number + "  ";
        EXPECT_NE(usage.find(line), std::string::npos) << "status " << status;
    }
    // No line may begin with two spaces, the number one past kLastStatus and two spaces, so the
    // usage lists no status beyond the last the program returns.
    EXPECT_EQ(usage.find("\n  " + std::to_string(Initializer::kLastStatus + 1) + "  "), std::string::npos);
    // Walks the text line by line. When find returns npos the last line runs to usage.size(), so
    // it is checked too; each line must be at most 100 characters, and a failure shows the line's
    // first 100.
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = usage.find('\n', start);
        EXPECT_LE((end == std::string::npos ? usage.size() : end) - start, 100u) << usage.substr(start, 100);
    }
}
