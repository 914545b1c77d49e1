// ConfReader.cpp - the reader's life cycle and buildTree, which reads a file or a text into the
// tree.
//
// Portable: no platform headers. The guard member is a Monopoly and the file is read by
// readConfigurationFile (ConfReaderFile.cpp), both Win32 layers; the text itself is handled by the
// portable tokenizer and parser.
#include "Config/ConfReader.h"

#include "Config/ConfFileRead.h"
#include "Config/ConfParser.h"
#include "Config/ConfigException.h"
#include "Config/Tokenizer.h"

#include <new>

namespace Vorlix {

namespace {

// Releases the reader's guard on every way out of buildTree, exceptions passed on included.
class GuardRelease {
public:
    explicit GuardRelease(Monopoly& heldGuard) : guard(heldGuard) {}
    ~GuardRelease() { guard.release(); }

    GuardRelease(const GuardRelease&) = delete;
    GuardRelease& operator=(const GuardRelease&) = delete;

private:
    Monopoly& guard;
};

} // namespace

ConfReader::ConfReader(CountedHandle<LogDispatcher> dispatcher)
    : logger(new LoggerUnit(dispatcher, kConfigurationModule))
{
    debug(1, "ConfReader: Created.");
}

ConfReader::~ConfReader()
{
    rootNode.reset();
    try {
        debug(1, "ConfReader: Destroyed.");
    } catch (...) {
        // Nothing may escape a destructor.
    }
}

void ConfReader::debug(int32_t level, const char* text) const
{
    if (!logger.isNull()) {
        logger->debug(level, text);
    }
}

void ConfReader::debug(int32_t level, const char* format, ParameterList parameters) const
{
    if (!logger.isNull()) {
        logger->debug(level, format, parameters);
    }
}

bool ConfReader::buildTree(const std::string& fileName)
{
    debug(2, "ConfReader: Building DOM tree from file \"%s\"...", ParameterList().add(fileName));
    if (!guard.acquire()) {
        if (!logger.isNull()) {
            logger->error(kMsgNoGuard);
        }
        lastFailure = fileName + ": the configuration guard is held by another process";
        return false;
    }
    GuardRelease release(guard);

    std::string content;
    try {
        readConfigurationFile(fileName, content);
    } catch (FileException& e) {
        VORLIX_HERE(e);
        if (!logger.isNull()) {
            logger->error(kMsgCannotReadFile, ParameterList().add(fileName).add(e.codeText()));
        }
        debug(1, "ConfReader: %s", ParameterList().add(e.fullText()));
        lastFailure = fileName + ": cannot be read (" + (e.text().empty() ? e.codeText() : e.text()) + ")";
        return false;
    } catch (...) {
        if (!logger.isNull()) {
            logger->error(kMsgCannotReadFile, ParameterList().add(fileName).add("Unknown"));
        }
        lastFailure = fileName + ": cannot be read";
        debug(1, "ConfReader: Unknown error while building DOM tree from file \"%s\".",
              ParameterList().add(fileName));
        return false;
    }

    return replaceTree(content, fileName);
}

bool ConfReader::buildTreeFromText(const std::string& content, const std::string& sourceName)
{
    debug(2, "ConfReader: Building DOM tree from \"%s\"...", ParameterList().add(sourceName));
    if (!guard.acquire()) {
        if (!logger.isNull()) {
            logger->error(kMsgNoGuard);
        }
        return false;
    }
    GuardRelease release(guard);
    return replaceTree(content, sourceName);
}

bool ConfReader::replaceTree(const std::string& content, const std::string& sourceName)
{
    // The new tree is built beside the old one, which it replaces only once the whole text parsed:
    // a file with a syntax error, or one caught in the middle of its saving, leaves the tree that
    // the program works with.
    std::unique_ptr<ConfNode> fresh(new (std::nothrow) ConfNode("Root"));
    if (!fresh) {
        return false;
    }
    const ConfTokenRules rules;
    Tokenizer tokenizer(&content, &rules);
    takeSyntaxReason(); // none of an earlier parse
    try {
        parseBlock(tokenizer, *fresh, logger);
    } catch (ConfigException& e) {
        VORLIX_HERE(e);
        // The line where the offending token begins: a quoted string or a comment that runs on
        // over several lines, or to the end of the file, is found where it was opened.
        const int32_t line = lineAt(content, tokenizer.previousPosition());
        if (!logger.isNull()) {
            logger->error(
                kMsgSyntaxError,
                ParameterList().add(sourceName).add(e.codeText() + ", line " + std::to_string(line)));
        }
        debug(1, "ConfReader: %s, line %i.", ParameterList().add(e.fullText()).add(line));
        const std::string reason = takeSyntaxReason();
        lastFailure = sourceName + ", line " + std::to_string(line) + ": " +
                      (!reason.empty() ? reason : "syntax error " + e.codeText());
        return false;
    }
    lastFailure.clear();
    rootNode = std::move(fresh);
    debug(2, "ConfReader: DOM tree built.");
    return true;
}

} // namespace Vorlix
