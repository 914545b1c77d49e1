// SentinelTextsTest.cpp - the texts the watchdog carries itself: the built-in English texts of its
// catalogued messages, held equal to the catalogues the product ships, and the reason of a start
// the system refused.
//
// Portable test code: runs natively and under Wine.
#include "VorlixSentinel/SentinelMessages.h"

#include "Config/ConfReader.h"
#include "Logger/LogVocabulary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// A shipped catalogue file, read line by line with the catalogue's own line rules.
Vorlix::MessageCatalogue shippedCatalogue(const std::string& file, int32_t module)
{
    Vorlix::MessageCatalogue catalogue;
    std::ifstream in(std::string(VORLIX_SOURCE_DIR) + "/examples/installation/Configuration/LogMessages/" +
                         file,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << file;
    std::string line;
    while (std::getline(in, line)) {
        catalogue.addLine(module, line);
    }
    return catalogue;
}

} // namespace

// Every catalogued message the watchdog logs has a built-in text, and it is the shipped
// catalogue's text, word for word: the log reads the same before the catalogues are loaded.
TEST(SentinelTexts, BuiltInTextsAreTheShippedCatalogueTexts)
{
    using namespace SentinelMessages;
    struct Logged {
        int32_t module;
        std::vector<int32_t> numbers;
        const char* file;
    };
    const Logged logged[] = {
        {Vorlix::MODULE_SENTINEL,
         {kMsgStarted, kMsgAlreadyRunning, kMsgMissingKey, kMsgNoCatalogues, kMsgCannotCapture,
          kMsgCannotStart, kMsgStopped, kMsgGivenUp, kMsgNoIpcServer, kMsgCannotSignal, kMsgUnreachable,
          kMsgOpenToAll, kMsgUnknownWriter, kMsgWritersIgnored, kMsgMarkerRefused},
         "sentinel.mess"},
        {Vorlix::MODULE_CONFIGURATION,
         {Vorlix::kMsgCannotReadFile, Vorlix::kMsgSyntaxError, Vorlix::kMsgUnterminatedReference,
          Vorlix::kMsgNoGuard},
         "configuration.mess"},
    };
    const Vorlix::MessageCatalogue& builtIn = builtInTexts();
    size_t total = 0;
    for (const Logged& module : logged) {
        SCOPED_TRACE(module.file);
        const Vorlix::MessageCatalogue shipped = shippedCatalogue(module.file, module.module);
        EXPECT_EQ(shipped.size(), module.numbers.size()) << "a shipped message the watchdog does not know";
        for (const int32_t number : module.numbers) {
            SCOPED_TRACE(number);
            std::string own = "<none>";
            std::string catalogued = "<none>";
            EXPECT_TRUE(builtIn.lookup(module.module, number, own));
            EXPECT_TRUE(shipped.lookup(module.module, number, catalogued));
            EXPECT_EQ(own, catalogued);
        }
        total += module.numbers.size();
    }
    EXPECT_EQ(builtIn.size(), total) << "a built-in text for a message nobody logs";
}

// ERROR 6's reason for a program the system refused to start: the system's words inside the
// sentence, then the program, as one line of the log and one field of the forwarded record.
TEST(SentinelTexts, StartFailureReasonTable)
{
    struct Case {
        const char* systemText;
        std::string program;
        std::string reason;
        const char* why;
    };
    const Case cases[] = {
        {"File not found.\r\n", "C:\\bin\\collector.exe", "file not found: C:\\bin\\collector.exe",
         "a text with its line end, as the system gives it"},
        {"The system cannot find the file specified.", "C:\\bin\\a.exe",
         "the system cannot find the file specified: C:\\bin\\a.exe", "the final full stop goes"},
        {"DLL initialization failed.", "a.exe", "DLL initialization failed: a.exe",
         "an abbreviation keeps its case"},
        {"Access denied.", "C:\\odd\r\nFATAL x.exe", "access denied: C:\\odd\\x0D\\x0AFATAL x.exe",
         "control bytes of the path are escaped"},
        {"Error 1234", "a.exe", "error 1234: a.exe", "a number the system has no text for"},
        {"%1 is not a valid Win32 application.\r\n", "C:\\bin\\agent.exe",
         "C:\\bin\\agent.exe is not a valid Win32 application", "the text's own place for the program"},
        {"Bad EXE format for %1.", "C:\\bin\\agent.exe", "bad EXE format for C:\\bin\\agent.exe",
         "Wine's text, with the place at its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(SentinelMessages::startFailureReason(c.systemText, c.program), c.reason);
    }
}
