// SentinelUsage.cpp - the watchdog's help and version texts.
//
// Portable: no platform headers.
#include "VorlixSentinel/SentinelUsage.h"

namespace SentinelUsage {

std::string versionText(const std::string& version)
{
    return "VorlixSentinel " + version + "\n";
}

std::string usageText(const std::string& version)
{
    return "VorlixSentinel " + version +
           " - the Vorlix watchdog\n"
           "\n"
           "Usage:\n"
           "  VorlixSentinel.exe [-c CONFIGFILE]\n"
           "  VorlixSentinel.exe /? | -h | --help\n"
           "  VorlixSentinel.exe --version\n"
           "\n"
           "Keeps the applications listed under sentinel.monitor of its configuration running for\n"
           "the user who runs it, and obeys the commands SentinelControl sends. One watchdog runs\n"
           "per user: a second one of the same user ends at once and leaves the first one alone.\n"
           "It has no window. Its debug log is SentinelDebug(<tag>).log, <tag> the user name with\n"
           "blanks as underscores, in the directory of the registry value StartupLogDir, and in\n"
           "Vorlix.directories.log once the configuration is read.\n"
           "\n"
           "  -c CONFIGFILE   Read this configuration file at start instead of sentinel.conf in the\n"
           "                  directory of the registry value ConfigurationDir\n"
           "                  (HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorlix\\Resources); a later RECONFIG\n"
           "                  reads the directory's file.\n"
           "  /?, -h, --help  Print this help and exit with 0; nothing else is done.\n"
           "  --version       Print the version and exit with 0; nothing else is done.\n"
           "\n"
           "Help and version go to the standard output the caller gives the watchdog, or else to the\n"
           "console it was started from, or else into a message box.\n"
           "\n"
           "Exit codes:\n"
           "   0  stopped cleanly: a close or end-of-session message, the command DIE, or a\n"
           "      registry marker (also after help or the version)\n"
           "   1  the command server or the status monitor could not be started, or the run failed\n"
           "  -1  the configuration failed (its reason is in the debug log), or another watchdog of\n"
           "      this user runs\n";
}

} // namespace SentinelUsage
