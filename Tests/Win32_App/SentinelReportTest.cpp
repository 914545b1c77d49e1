// SentinelReportTest.cpp - the watchdog's report on the wire: a round trip of every field, hostile
// names, the one-datagram limit with 100 and more records, damaged texts, the answers and the JSON.
//
// Portable test code.
#include "VorlixSentinel/SentinelReport.h"

#include <gtest/gtest.h>

using namespace SentinelReport;

namespace {

// Builds a report whose three applications cover the edge cases: one running with a process id,
// one whose name holds a tab, a newline, a backslash before 'n' and an escape byte and whose id
// holds '|', and one given up with a negative exit code.
Report sample()
{
    Report report;
    report.processId = 4321;
    report.startTime = 1700000000;
    report.markerKey = "SOFTWARE\\Vorlix\\Resources";
    report.registryView = "32";
    report.machineMarker = "1";
    report.instanceMarker = "0";
    report.configFile = "C:\\Program Files\\Vorlix\\Configuration\\sentinel.conf";
    Application running{"recorder", "Recorder", true, 88, kRunningState, 2, 1700000100, true, 3};
    Application hostile{std::string("we\tird\n\\na\x1B"
                                    "me"),
                        "Id|1",
                        false,
                        0,
                        kInactiveState,
                        0,
                        0,
                        false,
                        0};
    // The exit code -1073741819 must come back signed, both after the round trip and in the JSON.
    Application negative{"crasher", "Crasher", true, 0, kGivenUpState, 4, 1699000000, true, -1073741819};
    report.applications = {running, hostile, negative};
    return report;
}

// Compares field by field, so a failure names the field that changed rather than the whole record.
void expectSame(const Application& a, const Application& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.processId, b.processId);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.restartCount, b.restartCount);
    EXPECT_EQ(a.lastStart, b.lastStart);
    EXPECT_EQ(a.exited, b.exited);
    EXPECT_EQ(a.lastExitCode, b.lastExitCode);
}

} // namespace

TEST(SentinelReport, RoundTripKeepsEveryFieldAndEscapesHostileBytes)
{
    const Report report = sample();
    const std::string text = formatReport(report);
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << "no field separator of the message format";
    Report back;
    ASSERT_TRUE(parseReport(text, back)) << text;
    EXPECT_EQ(back.processId, 4321u);
    EXPECT_EQ(back.startTime, 1700000000);
    EXPECT_EQ(back.markerKey, report.markerKey);
    EXPECT_EQ(back.registryView, "32");
    EXPECT_EQ(back.instanceMarker, "0");
    EXPECT_EQ(back.configFile, report.configFile);
    ASSERT_EQ(back.applications.size(), 3u);
    // Records must come back in the order they were written.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectSame(back.applications[i], report.applications[i]);
    }
    EXPECT_EQ(back.leftOut, 0u);
}

TEST(SentinelReport, OneDatagramHoldsAHundredRecordsAndCountsWhatDoesNotFit)
{
    Report report = sample();
    report.applications.clear();
    // Worst case for plain text: every name is kMostFieldBytes plus the index digits, so it is
    // over the limit and gets cut, and every number takes its widest form (a ten-digit process id,
    // INT32_MAX counts, INT32_MIN exit code).
    for (int i = 0; i < 100; ++i) {
        // Names and ids as long as a report keeps them.
        report.applications.push_back({std::string(kMostFieldBytes, 'n') + std::to_string(i),
                                       std::string(kMostFieldBytes, 'i'), true, 4000000000u, kRunningState,
                                       2147483647, 2147483647, true, -2147483647 - 1});
    }
    std::string text = formatReport(report);
    // Whatever goes in, the formatted text must stay within kMostReportBytes.
    EXPECT_LE(text.size(), kMostReportBytes);
    Report back;
    ASSERT_TRUE(parseReport(text, back));
    EXPECT_EQ(back.applications.size(), 100u) << "a hundred records of the longest names fit";
    EXPECT_EQ(back.leftOut, 0u);

    // Names of control bytes take four bytes each once escaped: not all of them fit any more.
    for (Application& app : report.applications) {
        // Each record now grows about fourfold, so formatReport drops the records that do not fit
        // and counts them in leftOut rather than exceeding the limit; the sum check shows that
        // none is lost without being counted.
        app.name = std::string(kMostFieldBytes, '\x01');
        app.id = std::string(kMostFieldBytes, '\x02');
    }
    text = formatReport(report);
    EXPECT_LE(text.size(), kMostReportBytes);
    ASSERT_TRUE(parseReport(text, back));
    EXPECT_GT(back.leftOut, 0u);
    EXPECT_EQ(back.applications.size() + back.leftOut, 100u);
}

// A path is one per report and kept whole; a name past the field limit is cut visibly, so that
// nobody takes it for the whole name.
TEST(SentinelReport, PathsStayWholeAndCutNamesSaySo)
{
    Report report = sample();
    // A 300-byte path and a 200-byte key are both well past the field limit, yet they must come
    // back byte for byte.
    report.configFile = "C:\\" + std::string(300, 'p') + "\\sentinel.conf";
    report.markerKey = "SOFTWARE\\" + std::string(200, 'k');
    report.applications.resize(1);
    report.applications[0].name = std::string(kMostFieldBytes, 'n');
    // The id is one byte over the limit, so it is cut to kMostFieldBytes - 3 bytes plus "...", and
    // the cut field is still exactly kMostFieldBytes long.
    report.applications[0].id = std::string(kMostFieldBytes + 1, 'i');
    Report back;
    ASSERT_TRUE(parseReport(formatReport(report), back));
    EXPECT_EQ(back.configFile, report.configFile);
    EXPECT_EQ(back.markerKey, report.markerKey);
    ASSERT_EQ(back.applications.size(), 1u);
    EXPECT_EQ(back.applications[0].name, report.applications[0].name) << "at the limit: whole";
    EXPECT_EQ(back.applications[0].id, std::string(kMostFieldBytes - 3, 'i') + "...");
}

TEST(SentinelReport, DamagedTextsAreRefused)
{
    const std::string good = formatReport(sample());
    // The two uncommented cases are an empty text and a version 2 header: only version 1 is
    // accepted, and the text must end with its leftOut line.
    const char* const cases[] = {
        "",
        "VORLIX_SENTINEL_REPORT 2\nleftOut=0\n",
        "VORLIX_SENTINEL_REPORT 1\npid=12\n",                                         // cut before its end
        "VORLIX_SENTINEL_REPORT 1\npid=-3\nleftOut=0\n",                              // a negative process id
        "VORLIX_SENTINEL_REPORT 1\napp=a\tb\t1\t2\nleftOut=0\n",                      // too few fields
        "VORLIX_SENTINEL_REPORT 1\napp=a\\q\tb\t1\t2\trunning\t0\t0\t-\nleftOut=0\n", // bad escape
        "VORLIX_SENTINEL_REPORT 1\nleftOut=0\napp=a\tb\t1\t2\trunning\t0\t0\t-\n",    // after the end
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Report back;
        EXPECT_FALSE(parseReport(text, back));
    }
    Report back;
    // A key the parser does not know is skipped rather than refused, as long as the frame is
    // intact.
    EXPECT_TRUE(parseReport("VORLIX_SENTINEL_REPORT 1\nlater=added\nleftOut=0\n", back))
        << "unknown keys skipped";
    EXPECT_TRUE(parseReport(good, back));
}

TEST(SentinelReport, AnswersAndJson)
{
    bool ok = false;
    std::string detail;
    // A failed answer keeps its detail text whole through answerText and parseAnswer; a bare "OK"
    // gives an empty detail; an unknown status word is refused.
    ASSERT_TRUE(parseAnswer(answerText(false, "line 2: Missing '('."), ok, detail));
    EXPECT_FALSE(ok);
    EXPECT_EQ(detail, "line 2: Missing '('.");
    ASSERT_TRUE(parseAnswer("OK", ok, detail));
    EXPECT_TRUE(ok);
    EXPECT_EQ(detail, "");
    EXPECT_FALSE(parseAnswer("MAYBE|x", ok, detail));

    const std::string json = reportJson(sample(), 1700000060);
    EXPECT_NE(json.find("\"pid\": 4321"), std::string::npos) << json;
    EXPECT_NE(json.find("\"uptimeSeconds\": 60"), std::string::npos) << json;
    EXPECT_NE(json.find("\"paused\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"registryView\": \"32\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"started\": \"2023-11-14T22:13:20Z\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"we\\u0009ird\\u000a\\\\na\\u001bme\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"pid\": null"), std::string::npos);
    EXPECT_NE(json.find("\"lastExitCode\": -1073741819"), std::string::npos);
    EXPECT_NE(json.find("\"lastStart\": null"), std::string::npos);

    // Bytes of the system's 8-bit text past ASCII stay valid JSON: each as \u00XX.
    Report accented = sample();
    accented.configFile = "C:\\Users\\M\xFCller\\sentinel.conf";
    const std::string text = reportJson(accented, 1700000060);
    EXPECT_NE(text.find("M\\u00fcller"), std::string::npos) << text;
    for (const char c : text) {
        EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "a raw byte past ASCII";
    }
}
