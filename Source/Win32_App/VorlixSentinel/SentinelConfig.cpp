// SentinelConfig.cpp - the watchdog's configuration: its logging chain, the configuration file
// with the table of monitored applications, the product version and the per-user guard.
//
// Win32 program code (registry, files and the machine-wide guard).
#include "File/BFile.h"
#include "File/FileOps.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Logger/LogMessenger.h"
#include "Logger/LogMessengerIPC.h"
#include "Logger/LogVocabulary.h"
#include "VorlixSentinel/Sentinel.h"
#include "VorlixSentinel/SentinelLog.h"

#include <list>
#include <new>
#include <vector>

using namespace SentinelLog;

namespace {

constexpr int32_t kUnknownApplication = 0;
constexpr int32_t kUnknownModule = 46;

const char* const kMonitorKey = "sentinel.monitor";

void readProductVersion(const std::string& path)
{
    if (!Vorlix::FileOps::exists(path)) {
        debug(1, "Could not find version file at \"%s\"", Vorlix::ParameterList().add(path));
        return;
    }
    Vorlix::BFile file;
    if (!file.open(path, 1)) {
        debug(1, "Failed to read version file \"%s\"", Vorlix::ParameterList().add(path));
        return;
    }
    std::string text;
    if (!file.read(text, Vorlix::FileUtils::fileSize(path))) {
        debug(1, "Failed to read version file \"%s\"", Vorlix::ParameterList().add(path));
        return;
    }
    file.close();
    Sentinel::productVersion = SentinelProtocol::parseProductVersion(text);
}

// Two applications with one id share one IPC server: one answer would count for both, and only
// one of them would ever be started. Mailslot names ignore case, and so does this comparison.
void warnOfSharedIds(const std::list<std::string>& names)
{
    std::vector<const MonitoredApplication*> listed;
    for (const std::string& name : names) {
        for (const MonitoredApplication& app : Sentinel::applications) {
            if (app.name == name) {
                listed.push_back(&app);
                break;
            }
        }
    }
    for (size_t i = 0; i < listed.size(); ++i) {
        for (size_t j = i + 1; j < listed.size(); ++j) {
            if (listed[i] != listed[j] &&
                Vorlix::lowerCopy(listed[i]->id) == Vorlix::lowerCopy(listed[j]->id)) {
                debug(1,
                      "Warning: applications \"%s\" and \"%s\" have the same id \"%s\"; they share one IPC "
                      "server.",
                      Vorlix::ParameterList().add(listed[i]->name).add(listed[j]->name).add(listed[i]->id));
            }
        }
    }
}

// Where a key's problem is: the file and the line of the key, or of its object when the key is
// missing ("file, line N"); the file alone when neither is in it.
std::string placeIn(const Vorlix::ConfReader& conf, const std::string& fileName, const std::string& key,
                    const std::string& object)
{
    int32_t line = conf.lineOf(key);
    if (line == 0) {
        line = conf.lineOf(object);
    }
    return line == 0 ? fileName : fileName + ", line " + std::to_string(line);
}

} // namespace

// static
std::string Sentinel::taggedLogName(std::string name, const std::string& tag)
{
    const std::string extension = Vorlix::FileUtils::splitExtension(name);
    return name + "(" + tag + ")." + extension;
}

// static
bool Sentinel::buildLoggingChain()
{
    loggerSetup.applicationNumber = applicationNumber;
    loggerSetup.moduleNumber = moduleNumber;
    if (!injectedDispatcherForTesting.isNull()) {
        // A test observes the records in its own dispatcher; nothing is written or forwarded.
        loggerSetup.dispatcher = injectedDispatcherForTesting;
        loggerSetup.unit = Vorlix::CountedHandle<Vorlix::LoggerUnit>(
            new (std::nothrow) Vorlix::LoggerUnit(injectedDispatcherForTesting, moduleNumber));
        if (loggerSetup.unit.isNull()) {
            return false;
        }
    } else if (!Vorlix::setupLogger(loggerSetup)) {
        return false;
    } else if (!loggerSetup.messenger.isNull()) {
        // Every thread logs: a record for the core service must not hold one up for long.
        loggerSetup.messenger->setGuardWait(kGuardWaitMs);
    }
    dispatcher = loggerSetup.dispatcher;
    moduleLogger = loggerSetup.unit;
    return !dispatcher.isNull() && !moduleLogger.isNull();
}

bool Sentinel::configure()
{
    applicationNumber = Vorlix::applicationNumber(programName);
    moduleNumber = Vorlix::moduleNumber(programName);
    if (applicationNumber == kUnknownApplication || moduleNumber == kUnknownModule) {
        return false;
    }

    // One watchdog per user, and the guard comes first: a second watchdog of this user would
    // otherwise write into the running one's debug log (the same file, named after the same tag)
    // before it found out. Refused, it touches nothing of the running one's.
    if (!monopoly.isHeld()) {
        const std::string name = SentinelProtocol::guardName(instanceTag);
        monopoly.setName(name);
        if (!monopoly.acquire()) {
            reportRefusal(name);
            return false;
        }
        // Until the listener owns our mailslot, its name may lead to someone else.
        raiseUnreachableFlag();
    }

    // The watchdog's own texts serve until the catalogues are loaded, and for any text they lack.
    Vorlix::setBuiltInMessages(&SentinelMessages::builtInTexts());

    std::string logName;
    if (Vorlix::SystemInfo::getRegString(Vorlix::SystemInfo::productKey, programName + "DebugLog", logName) !=
        0) {
        logName = programName + "Debug.log";
    }
    loggerSetup.logFileName = taggedLogName(logName, instanceTag);
    if (!buildLoggingChain()) {
        return false;
    }
    logger = moduleLogger;
    // Several threads log: every debug line names the thread that wrote it.
    Vorlix::setThreadIdFlag(true);

    conf = Vorlix::CountedHandle<Vorlix::ConfReader>(new (std::nothrow) Vorlix::ConfReader(dispatcher));
    if (conf.isNull()) {
        return false;
    }
    loggerSetup.configuration = conf;
    if (!reconfigure(true)) {
        return false;
    }
    loadLogMessages();
    Vorlix::setMessageCatalogue(&messageStore);
    if (!markerKeyIsWritable()) {
        return false;
    }
    debug(1, "Finished configuring.");
    return true;
}

// static
bool Sentinel::markerKeyIsWritable()
{
    // Found now, not 5 s after the start, when the status monitor would re-create a missing marker,
    // fail, and stop the watchdog without a word of why.
    const std::string key = SentinelProtocol::markerKeyForVersion(productVersion);
    std::string refused;
    uint32_t error = 0;
    if (Vorlix::SystemInfo::probeValueRights(key, refused, error) == 0) {
        return true;
    }
    if (refused == "Create Subkey") {
        refused += " on the key above it (the key is missing)";
    }
    std::string reason = Vorlix::SystemInfo::errorText(error);
    if (!reason.empty() && reason.back() == '.') {
        reason.pop_back();
    }
    const int bits = Vorlix::SystemInfo::viewBits(Vorlix::SystemInfo::View::Own);
    fatal(kMsgMarkerRefused,
          Vorlix::ParameterList()
              .add(SentinelProtocol::instanceMarker(instanceTag))
              .add("HKEY_LOCAL_MACHINE\\" + key + " (" + std::to_string(bits) + "-bit view)")
              .add(refused)
              .add(reason));
    return false;
}

std::vector<std::string> configurationProblems(const Vorlix::ConfReader& conf, const std::string& fileName)
{
    std::vector<std::string> problems;
    std::list<std::string> names;
    if (conf.getSubObjects(kMonitorKey, names) != Vorlix::CONF_OK || names.empty()) {
        problems.push_back(placeIn(conf, fileName, kMonitorKey, "sentinel") + ": the object \"" +
                           std::string(kMonitorKey) + "\" is missing or lists no application");
        return problems;
    }
    for (const std::string& name : names) {
        const std::string base = std::string(kMonitorKey) + "." + name;
        bool active = false;
        if (conf.getBool(base + ".active", active) != Vorlix::CONF_OK) {
            problems.push_back(placeIn(conf, fileName, base + ".active", base) + ": \"" + base +
                               ".active\" is missing or not true or false");
        }
        std::string id;
        if (conf.getString(base + ".id", id, true, false) != Vorlix::CONF_OK) {
            problems.push_back(placeIn(conf, fileName, base + ".id", base) + ": \"" + base +
                               ".id\" is missing");
        }
    }
    std::string directory;
    if (conf.getDirName("Vorlix.directories.bin", directory) != Vorlix::CONF_OK) {
        // Taken all the same; only starting a program needs it.
        problems.push_back("warning: " + fileName +
                           ": \"Vorlix.directories.bin\" is missing: no program can be started");
    }
    return problems;
}

// static
void Sentinel::reportRefusal(const std::string& guard)
{
    // FATAL 2 goes to the suite's core service only: the debug log is the running watchdog's.
    try {
        Vorlix::CountedHandle<Vorlix::LogDispatcher> target = injectedDispatcherForTesting;
        if (target.isNull()) {
            target = Vorlix::CountedHandle<Vorlix::LogDispatcher>(new Vorlix::LogDispatcher(
                applicationNumber,
                Vorlix::CountedHandle<Vorlix::LogMessenger>(new Vorlix::LogMessengerIPC(false))));
        }
        Vorlix::LoggerUnit unit(target, moduleNumber);
        unit.fatal(kMsgAlreadyRunning, Vorlix::ParameterList().add(guard));
    } catch (...) {
        // The exit code still tells.
    }
}

// static
bool Sentinel::reconfigure(bool initial)
{
    if (!initial) {
        debug(1, "Reconfiguring...");
    }
    // Cleared when the work starts, so a RECONFIG that arrives meanwhile asks for one more round.
    reconfigureRequested = false;
    const bool done = [&] {
        std::string fileName;
        if (!options.empty() && options.front().first == "c") {
            fileName = options.front().second;
            options.erase(options.begin());
            configurationDir.clear();
        } else {
            std::string dir;
            if (Vorlix::SystemInfo::getRegString(Vorlix::SystemInfo::productKey, "ConfigurationDir", dir) !=
                0) {
                debug(1, "Could not get configuration dir from system.");
                reconfigureFailure = "the registry value \"ConfigurationDir\" cannot be read";
                return false;
            }
            Vorlix::FileUtils::normalizeSeparators(dir);
            Vorlix::FileUtils::addTrailingSeparator(dir);
            configurationDir = dir;
            fileName = dir + Vorlix::lowerCopy(programName) + ".conf";
        }
        // The file is read into a reader of its own and checked whole before anything changes: a
        // file with a syntax error or a missing key leaves the configuration that works now.
        Vorlix::CountedHandle<Vorlix::ConfReader> fresh(new (std::nothrow) Vorlix::ConfReader(dispatcher));
        if (fresh.isNull()) {
            reconfigureFailure = "out of memory";
            return false;
        }
        if (!fresh->buildTree(fileName)) {
            reconfigureFailure =
                fresh->failure().empty() ? fileName + ": it could not be read" : fresh->failure();
            return false;
        }
        std::list<std::string> names;
        if (fresh->getSubObjects(kMonitorKey, names) != Vorlix::CONF_OK || names.empty()) {
            fatal(kMsgMissingKey, Vorlix::ParameterList().add(kMonitorKey));
            reconfigureFailure = placeIn(*fresh, fileName, kMonitorKey, "sentinel") + ": the key \"" +
                                 std::string(kMonitorKey) + "\" is missing or empty";
            return false;
        }
        struct Listed {
            std::string name;
            bool active = false;
            std::string id;
        };
        std::vector<Listed> listed;
        for (const std::string& name : names) {
            Listed entry;
            entry.name = name;
            const std::string base = std::string(kMonitorKey) + "." + name;
            if (fresh->getBool(base + ".active", entry.active) != Vorlix::CONF_OK) {
                fatal(kMsgMissingKey, Vorlix::ParameterList().add(base + ".active"));
                reconfigureFailure = placeIn(*fresh, fileName, base + ".active", base) + ": the key \"" +
                                     base + ".active\" is missing or not true or false";
                return false;
            }
            if (fresh->getString(base + ".id", entry.id, true, false) != Vorlix::CONF_OK) {
                fatal(kMsgMissingKey, Vorlix::ParameterList().add(base + ".id"));
                reconfigureFailure = placeIn(*fresh, fileName, base + ".id", base) + ": the key \"" + base +
                                     ".id\" is missing";
                return false;
            }
            listed.push_back(entry);
        }

        conf = fresh;
        configurationFile = fileName; // the file in use, for the report
        loggerSetup.configuration = conf;
        // The logging keys: log directory, rotation, thresholds.
        Vorlix::setupLogger(loggerSetup);

        int32_t level = 0;
        if (conf->getInteger(Vorlix::lowerCopy(programName) + ".log.debug-level", level) == Vorlix::CONF_OK &&
            level >= 0 && level <= 5) {
            Vorlix::setDebugThreshold(level);
        }

        for (const Listed& entry : listed) {
            MonitoredApplication* record = nullptr;
            for (MonitoredApplication& app : applications) {
                if (app.name == entry.name) {
                    record = &app;
                    break;
                }
            }
            if (record == nullptr) {
                applications.emplace_back();
                record = &applications.back();
                record->name = entry.name;
            }
            record->active = entry.active;
            record->id = entry.id;
            if (record->heldStopped && !record->process.isNull()) {
                // Stopped by an operator and not yet ended: started again once it has ended, as
                // no crash.
                record->operatorRestart = true;
            }
            record->heldStopped = false; // an operator's stop lasts until the next reconfiguration
        }
        // A reconfiguration brings back what the file lists of the applications given up on; the
        // others are neither in the file nor monitored any more.
        Sentinel::givenUp.clear();
        reconfigureFailure.clear();
        warnOfSharedIds(names);
        readProductVersion(configurationDir + "version");
        return true;
    }();
    if (!done) {
        // Logged once for this request (the reason is in the lines above): a broken file is not
        // read again at every pass, and the next RECONFIG reads it afresh.
        if (!initial) {
            debug(1, "Reconfiguration failed; the previous configuration stays in use.");
        }
        return false;
    }
    if (!initial) {
        debug(1, "Finished reconfiguring.");
    }
    return true;
}

// static
void Sentinel::loadLogMessages()
{
    debug(1, "Loading log messages...");
    std::string directory;
    if (conf.isNull() || conf->getDirName("Vorlix.directories.conf", directory) != Vorlix::CONF_OK) {
        error(kMsgMissingKey, Vorlix::ParameterList().add("Vorlix.directories.conf"));
        return;
    }
    const std::string modules =
        Vorlix::lowerCopy(Vorlix::moduleName(moduleNumber)) + ",configuration,sentinel";
    const Vorlix::CatalogueLoadResult result = messageStore.load(directory, modules);
    if (!result.ok) {
        error(kMsgNoCatalogues, Vorlix::ParameterList().add(result.errorText));
        return;
    }
    if (result.loadedModules.empty()) {
        debug(1, "No log messages were loaded.");
    }
    for (size_t i = 0; i < result.loadedModules.size(); ++i) {
        const int32_t count = i < result.messageCounts.size() ? result.messageCounts[i] : 0;
        debug(2, "Loaded %i messages for module \"%s\".",
              Vorlix::ParameterList().add(count).add(result.loadedModules[i]));
    }
    for (const std::string& module : result.rejectedModules) {
        debug(2, "Messages for module \"%s\" were rejected.", Vorlix::ParameterList().add(module));
    }
}
