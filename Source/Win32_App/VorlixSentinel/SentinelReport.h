// SentinelReport.h - the watchdog's report of its own state, and the operator commands that ask
// for it or act on one application: the words on the wire and the report's text.
//
// Portable: no platform headers, so the report's layout is tested without running the watchdog.
// These commands extend the watchdog's vocabulary; peers that never send them see no change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SentinelReport {

// COMMAND texts. The sender names the mailslot that gets the answer.
constexpr const char* kReport = "REPORT";          // the answer is the report
constexpr const char* kRestartApp = "RESTART_APP"; // the application's name in the id field
constexpr const char* kStartApp = "START_APP";
constexpr const char* kStopApp = "STOP_APP";
// A RECONFIG whose id is this is answered with its result (a plain RECONFIG is not).
constexpr const char* kAnswerWanted = "ANSWER";

// REPLY ids of the answers.
constexpr const char* kReportReply = "SENTINEL_REPORT";
constexpr const char* kCommandAnswer = "COMMAND_ANSWER";

// Answer texts: "OK" and a detail, or "FAILED" and the reason, joined by "|".
constexpr const char* kAnswerOk = "OK";
constexpr const char* kAnswerFailed = "FAILED";
std::string answerText(bool ok, const std::string& detail);
// False when the text is no answer; `ok` and `detail` otherwise.
bool parseAnswer(const std::string& text, bool& ok, std::string& detail);

// What the watchdog knows of one application.
struct Application {
    std::string name;
    std::string id;
    bool active = false;
    uint32_t processId = 0; // 0: none known
    std::string state;      // one of the k...State texts
    int32_t restartCount = 0;
    int32_t lastStart = 0; // seconds since 1970 of the last successful start by the watchdog; 0 none
    bool exited = false;   // the last process it watched has ended, with lastExitCode
    int32_t lastExitCode = 0;
};

constexpr const char* kRunningState = "running";
constexpr const char* kStoppedState = "stopped";   // held stopped by an operator
constexpr const char* kStartingState = "starting"; // not (yet) running: to be started or attached
constexpr const char* kGivenUpState = "given up";  // the restart rule gave up on it
constexpr const char* kInactiveState = "inactive"; // no longer active: told to end

struct Report {
    uint32_t processId = 0;
    int32_t startTime = 0; // seconds since 1970
    std::string markerKey;
    std::string registryView;   // "32" or "64": the registry view the watchdog reads markerKey in;
                                // empty from a watchdog that does not say
    std::string machineMarker;  // the value's text, or "missing", or "not a number"
    std::string instanceMarker; // likewise
    std::string configFile;
    std::vector<Application> applications;
    size_t leftOut = 0; // records that did not fit into one datagram
};

// The most bytes a report takes: one datagram, well inside what a mailslot of this machine carries.
constexpr size_t kMostReportBytes = 60000;
// Names and ids are cut to this many bytes before they are escaped, a cut one ending in "...".
constexpr size_t kMostFieldBytes = 128;
// The header's fields (the marker key, the markers, the configuration file) are cut likewise only
// past this many bytes, which no path the watchdog can open reaches.
constexpr size_t kMostHeaderFieldBytes = 512;

// The report as one text: "key=value" lines, then one "app=" line per record with tab-separated
// fields; backslashes and control bytes are escaped (\\, \xHH), so a field never holds a tab or a
// line end. Records that would take the text past kMostReportBytes are left out and counted.
std::string formatReport(const Report& report);
// False when the text is no report of this layout.
bool parseReport(const std::string& text, Report& report);

// The report as a JSON object (the documented schema), given the time of the reading in seconds
// since 1970 for the uptimes.
std::string reportJson(const Report& report, int32_t now);

} // namespace SentinelReport
