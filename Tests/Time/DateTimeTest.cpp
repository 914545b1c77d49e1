/*
 * Exercises DateTime: parsing ISO-style text into DateFields, printing instants as UTC or local
 * text, clamping fields, rejecting instants outside 0..MAX with TimeException, aligning to period
 * starts, finding the next boundary, and adding TimeSpans, plus a Timer deadline. Local time comes
 * from the process zone that the FixedZone global environment sets, at +120 minutes; the
 * daylight-saving tests switch zones through ScopedZone. DateTime::defaultZoneOffset is static
 * state that parse and setZoneOffset both write, and local printing reads it. The fixture clears
 * it to UNSET around every test so that one test's offset cannot change another's results.
 */
#include "Time/DateTime.h"
#include "Time/Timer.h"

#include "Foundation/Exception.h"

#include "FixedZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// Local time in these tests is fixed by the TZ variable of the test process (FixedZone.h): "VLX-2"
// is two hours east of Greenwich, no daylight saving.
const auto* const fixedZone = ::testing::AddGlobalTestEnvironment(new TestSupport::FixedZone);

// Each test starts without a process-wide default offset.
class DateTimeTest : public ::testing::Test {
protected:
    // Without this reset, an offset stored by parse or setZoneOffset in an earlier test would move
    // every local result here.
    void SetUp() override { DateTime::defaultZoneOffset = DateTime::UNSET; }
    // Clearing again afterwards keeps any offset a test leaves from reaching later code in the
    // same process.
    void TearDown() override { DateTime::defaultZoneOffset = DateTime::UNSET; }
};

// The first toString flag selects UTC, the second the basic form without separators, and the third
// the zone suffix. In UTC the text always ends in Z, even when the suffix is requested.
std::string utcText(const DateFields& f)
{
    return DateTime(f).toString(true, false, false);
}

} // namespace

TEST_F(DateTimeTest, ZoneIsFixedForTheTests)
{
    DateTime epoch(0);
    // Every local expectation below depends on this +120 minutes. A failure here means the fixed
    // zone did not take effect.
    EXPECT_EQ(epoch.zoneOffset(false), 120);
}

TEST_F(DateTimeTest, ParsesAndPrints)
{
    struct Case {
        const char* text;
        const char* utc;
        const char* why;
    };
    // Text with neither Z nor an offset is local: 12:00 at +120 is 10:00Z, and a missing month or
    // day becomes 01. Fields that are out of range are clamped, not rejected: day 30 of a leap
    // February becomes 29, and 13-40T25:61:61 becomes 12-31T23:59:59. A year past MAX's year is
    // brought down and clamping goes on field by field, stopping at the first field already below
    // MAX's. An offset is applied after clamping, so 04:00+01:00 on MAX's day gives 03:00Z, which
    // is still in range.
    const Case cases[] = {
        {"2008-05-19T06:55:23Z", "2008-05-19T06:55:23Z", "extended UTC"},
        {"20080519T065523Z", "2008-05-19T06:55:23Z", "basic UTC"},
        {"2008-05-19T08:55:23+02:00", "2008-05-19T06:55:23Z", "offset with colon"},
        {"2008-05-19T08:55:23+0200", "2008-05-19T06:55:23Z", "offset without colon"},
        {"2008-05-19T01:55:23-05:00", "2008-05-19T06:55:23Z", "negative offset"},
        {"2008-05-19T08:55:23+02", "2008-05-19T06:55:23Z", "offset hours only"},
        {"2008T12", "2008-01-01T10:00:00Z", "year and hour, local"},
        {"2008-05T12", "2008-05-01T10:00:00Z", "year, month and hour, local"},
        {"2008-05-19T12:30", "2008-05-19T10:30:00Z", "no seconds, local"},
        {"2008-02-30T12:00:00Z", "2008-02-29T12:00:00Z", "day clamped to the month"},
        {"2007-02-29T12:00:00Z", "2007-02-28T12:00:00Z", "no leap day in 2007"},
        {"1969-12-31T23:59:59Z", "1970-12-31T23:59:59Z", "only the year is clamped"},
        {"2039-12-31T23:59:59Z", "2038-01-19T03:14:07Z", "clamped to MAX"},
        {"2039-06-01T00:00:00Z", "2038-01-01T00:00:00Z", "clamping stops at the day"},
        {"2038-01-19T03:14:07Z", "2038-01-19T03:14:07Z", "MAX itself"},
        {"2038-01-19T04:00:00+01:00", "2038-01-19T03:00:00Z", "offset brings it back in range"},
        {"2008-13-40T25:61:61Z", "2008-12-31T23:59:59Z", "fields clamped to their ranges"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // utcText builds a DateTime from the parsed fields, so each case also checks the
        // conversion of the fields to an instant.
        EXPECT_EQ(utcText(DateTime::parse(c.text)), c.utc) << c.text;
    }

    const DateTime instant(DateTime::parse("2008-05-19T06:55:23Z"));
    EXPECT_EQ(instant.toString(true, true, false), "20080519T065523Z");
    // Parsing the basic form must give back the same instant, so parse accepts both the extended
    // and the basic layout.
    EXPECT_EQ(utcText(DateTime::parse(instant.toString(true, true, false))), "2008-05-19T06:55:23Z");
}

TEST_F(DateTimeTest, ParseKeepsTheOffsetAsDefault)
{
    DateTime::parse("2008-05-19T08:55:23+02:00");
    // The offset read from the text stays in the shared default, in minutes east of UTC.
    EXPECT_EQ(DateTime::defaultZoneOffset, 120);
    DateTime::parse("2008-05-19T08:55:23-05:30");
    // -05:30 is -(5 × 60 + 30) = -330 minutes.
    EXPECT_EQ(DateTime::defaultZoneOffset, -330);
}

TEST_F(DateTimeTest, TwoDigitYearTakesFieldsFromNow)
{
    // A default-constructed DateTime holds the current time.
    const DateFields now = DateTime().fields();
    const DateFields parsed = DateTime::parse("08-05-19T12:00:00Z");
    EXPECT_EQ(parsed.year, now.year);
    EXPECT_EQ(parsed.month, now.month);
    // Year and month come from the current date, not from the leading two-digit groups; only the
    // day is taken from the text.
    EXPECT_EQ(parsed.day, 19);
}

TEST_F(DateTimeTest, ParseErrors)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each bad input has its own message, which fixes the order of the checks. The T separator is
    // looked for first, so a blank in its place fails before any field is read. After that, field
    // lengths and separators are checked from left to right, then the zone part. A zone directly
    // after the minutes is refused, so a zone needs seconds in front of it, and a fraction after
    // the seconds is refused as well.
    const Case cases[] = {
        {"2008-05-19 12:00:00", "Date and time must be separated by a 'T'."},
        {"200T12", "Minimum input: \"yyyy\"."},
        {"2008/05/19T12", "Expected '-' after yyyy (year)."},
        {"2008-5T12", "Illegal input format. Month must have 2 digits."},
        {"2008-05/19T12", "Expected '-' after mm (month)."},
        {"2008-05-1T12", "Illegal input format. Day must have 2 digits."},
        {"2008-05-190T12", "Input too long."},
        {"2008-05-19T1", "Minimum input: \"hh\"."},
        {"2008-05-19T", "Minimum input: \"hh\"."},
        {"2008-05-19T1a", "Minimum input format: \"hh\"."},
        {"2008-05-19T12-00", "Expected ':' after hh (hours)."},
        {"2008-05-19T12:0", "Illegal input format. Minutes must have 2 digits."},
        {"2008-05-19T12:00Z", "Expected ':' after mm (minutes)."},
        {"2008-05-19T12:00:0", "Illegal input format. Seconds must have 2 digits."},
        {"2008-05-19T12:00:00Zx", "Input too long."},
        {"2008-05-19T12:00:00.5", "Expected '+' or '-' before timezone."},
        {"2008-05-19T12:00:00+2", "Illegal input format. Hours in timezone must have 2 digits."},
        {"2008-05-19T12:00:00+2x", "Illegal input format. Hours in timezone must have 2 digits."},
        {"2008-05-19T12:00:00+02-00", "Expected ':' after hh (hours) in timezone."},
        {"2008-05-19T12:00:00+02:0", "Illegal input format. Minutes in timezone must have 2 digits."},
        {"2008-05-19T12:00:00+02:000", "Input too long."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            DateTime::parse(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const TimeException& e) {
            // Input errors carry code TM_INPUT and the exact message text.
            EXPECT_EQ(e.code(), TM_INPUT);
            EXPECT_EQ(e.text(), c.message);
        }
    }
}

TEST_F(DateTimeTest, OutOfRangeInstantsThrowAndLeaveTheObject)
{
    // Instants past MAX or before the epoch, including a local 00:30 at +01:00, are refused. They
    // are not clamped.
    const char* const outside[] = {"2038-01-19T03:14:08Z", "2038-05-01T00:00:00Z",
                                   "1970-01-01T00:30:00+01:00"};
    for (const char* text : outside) {
        SCOPED_TRACE(text);
        try {
            DateTime::parse(text);
            ADD_FAILURE() << "no exception";
        } catch (const TimeException& e) {
            EXPECT_EQ(e.code(), TM_DATETIME);
            // Range errors carry TM_DATETIME and no text, unlike input errors.
            EXPECT_EQ(e.text(), "");
        }
    }
    DateTime kept(1000);
    EXPECT_THROW(kept.set(2038, 1, 19, 3, 14, 8), TimeException);
    // A failed set leaves both the instant and the offset unchanged, so the object stays usable
    // after the catch.
    EXPECT_EQ(kept.seconds(), 1000);
    EXPECT_EQ(kept.zoneOffset(false), 120) << "offset untouched";

    // TimeBase::setSeconds checks its range and throws, while DateTime's setSeconds stores -5 as
    // given.
    EXPECT_THROW(TimeBase().setSeconds(-1), TimeException);
    DateTime unchecked(0);
    unchecked.setSeconds(-5);
    EXPECT_EQ(unchecked.seconds(), -5);
}

TEST_F(DateTimeTest, FieldsOfTheEpochAndMax)
{
    const DateFields epoch = DateTime(0).fields();
    EXPECT_EQ(epoch.year, 1970);
    // With Thursday at 3 and Tuesday at 1 below, weekdays are counted from Monday as 0.
    EXPECT_EQ(epoch.weekday, 3) << "1970-01-01 was a Thursday";
    // fields() gives UTC fields, marked not local.
    EXPECT_EQ(epoch.isLocal, 0);
    const DateFields max = DateTime(DateTime::MAX).fields();
    EXPECT_EQ(DateTime(DateTime::MAX).toString(true, false, false), "2038-01-19T03:14:07Z");
    EXPECT_EQ(max.weekday, 1) << "2038-01-19 is a Tuesday";
}

TEST_F(DateTimeTest, LocalPrintingAndOffsets)
{
    const DateTime instant(DateTime::parse("2008-05-19T06:55:23Z"));
    // Local text adds +120 minutes: 06:55:23Z prints as 08:55:23, with no suffix unless the third
    // flag is set.
    EXPECT_EQ(instant.toString(false, false, false), "2008-05-19T08:55:23");
    EXPECT_EQ(instant.toString(false, true, false), "20080519T085523");
    EXPECT_EQ(instant.toString(false, false, true), "2008-05-19T08:55:23+02:00");
    EXPECT_EQ(instant.toString(true, false, true), "2008-05-19T06:55:23Z") << "zone ignored for UTC";

    DateTime shifted = instant;
    // setZoneOffset also writes the shared default. That is why the untouched original below
    // prints at -05:30: 06:55:23 − 5:30 = 01:25:23.
    shifted.setZoneOffset(-330);
    EXPECT_EQ(DateTime::defaultZoneOffset, -330);
    EXPECT_EQ(shifted.toString(false, false, true), "2008-05-19T01:25:23-05:30");
    EXPECT_EQ(instant.toString(false, false, false), "2008-05-19T01:25:23") << "default offset applies";

    DateTime local(0);
    // With false, the fields are read as local time in the platform zone, so 08:55:23 at +120 is
    // 06:55:23Z.
    local.setFields(2008, 5, 19, 8, 55, 23, false);
    EXPECT_EQ(DateTime::defaultZoneOffset, DateTime::UNSET) << "local fields clear the default";
    EXPECT_EQ(local.toString(true, false, false), "2008-05-19T06:55:23Z");

    DateFields near = DateTime(DateTime::MAX - 60).fields();
    // MAX − 60 seconds plus two hours would pass MAX. toLocalFields caps the result at MAX instead
    // of wrapping, so the year stays at MAX's year.
    EXPECT_EQ(DateTime::toLocalFields(near).year, 2038) << "local overflow becomes MAX";
    EXPECT_EQ(DateTime::toLocalFields(near).isLocal, 1);

    // timeText prints only the time part, here without separators and with Z.
    EXPECT_EQ(DateTime::timeText(instant.timeFields(), true, false), "065523Z");
}

TEST_F(DateTimeTest, AlignDown)
{
    struct Case {
        const char* instant;
        int32_t offset;
        int32_t span;
        const char* aligned;
        const char* why;
    };
    // Periods are counted from local midnight in the object's offset. At +120, 06:55:23Z is
    // 08:55:23 local, so the day starts at 22:00Z the day before. At +330 the local time is
    // 12:25:23, which aligns to 12:00 local, or 06:30Z.
    const Case cases[] = {
        {"2008-05-19T06:55:23Z", 120, 86400, "2008-05-18T22:00:00Z", "local midnight east of Greenwich"},
        {"2008-05-19T06:55:23Z", -300, 86400, "2008-05-19T05:00:00Z", "local midnight west of Greenwich"},
        {"2008-05-19T06:55:23Z", 0, 3600, "2008-05-19T06:00:00Z", "one hour"},
        {"2008-05-19T06:55:23Z", 330, 3600, "2008-05-19T06:30:00Z", "half-hour zone"},
        {"2008-05-19T06:55:23Z", 120, 1, "2008-05-19T06:55:23Z", "spans of a second change nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DateTime t(DateTime::parse(c.instant));
        t.setZoneOffset(c.offset);
        // alignDown must use t's own offset rather than this default, and must leave the default
        // at 77 afterwards.
        DateTime::defaultZoneOffset = 77;
        t.alignDown(TimeSpan(c.span));
        EXPECT_EQ(t.toString(true, false, false), c.aligned);
        EXPECT_EQ(DateTime::defaultZoneOffset, 77) << "default restored";
    }
    DateTime platform(DateTime::parse("2008-05-19T06:55:23Z"));
    DateTime::defaultZoneOffset = DateTime::UNSET;
    platform.alignDown(TimeSpan(86400));
    // Once the default is cleared, alignment falls back to the platform zone, so the result is
    // again the +120 midnight.
    EXPECT_EQ(platform.toString(true, false, false), "2008-05-18T22:00:00Z") << "the platform's zone";
}

namespace {

// Zones with daylight saving, each with its changes of 2024 as UTC instants and its standard and
// summer offsets in minutes.
struct DstZone {
    const char* tz;
    const char* springChange;
    const char* autumnChange;
    int32_t standard;
    int32_t summer;
};

// Alignment to the start of the period and the next boundary after an instant.
struct DstCase {
    const char* instant;
    int32_t span;
    const char* aligned;
    const char* next;
    const char* why;
};

// Returns the local offset in minutes that the current process zone gives at a UTC instant.
int32_t platformOffset(const char* utcText)
{
    return DateTime(DateTime::parse(utcText)).zoneOffset(false);
}

// Whether the runtime applies the zone's rules: msvcrt (and Wine's) takes the US dates of change
// for every zone named with a summer part.
bool followsRules(const DstZone& zone)
{
    const auto before = [](const char* text) {
        // One second before a change, the old offset must still be in force.
        return DateTime(DateTime(DateTime::parse(text)).seconds() - 1).zoneOffset(false);
    };
    // Each change must switch the offset exactly at its instant: standard before spring and summer
    // from it, summer before autumn and standard from it. A runtime using other dates fails at
    // least one of the four checks.
    return before(zone.springChange) == zone.standard && platformOffset(zone.springChange) == zone.summer &&
           before(zone.autumnChange) == zone.summer && platformOffset(zone.autumnChange) == zone.standard;
}

void expectAcrossChanges(const DstZone& zone, const std::vector<DstCase>& cases)
{
    // From here to the end of the function, every DateTime and offset lookup sees the zone under
    // test.
    TestSupport::ScopedZone scoped(zone.tz);
    if (!followsRules(zone)) {
        // GTEST_SKIP returns from this helper and marks the calling test as skipped; the callers
        // do nothing after it.
        GTEST_SKIP() << "this runtime does not apply the rules of " << zone.tz;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(zone.tz) + ": " + c.why);
        const DateTime instant(DateTime::parse(c.instant));
        DateTime aligned = instant;
        aligned.alignDown(TimeSpan(c.span));
        EXPECT_EQ(aligned.toString(true, false, false), c.aligned);
        const DateTime next = instant.nextBoundary(TimeSpan(c.span));
        EXPECT_EQ(next.toString(true, false, false), c.next);
        DateTime back = next;
        back.alignDown(TimeSpan(c.span));
        // A boundary is a period start itself, so aligning it down returns it unchanged.
        EXPECT_EQ(back.seconds(), next.seconds()) << "a boundary is the start of its own period";
        // Neither alignDown nor nextBoundary may store an offset in the shared default.
        EXPECT_EQ(DateTime::defaultZoneOffset, DateTime::UNSET) << "the default is left alone";
    }
}

} // namespace

TEST_F(DateTimeTest, PeriodsAcrossDaylightSavingInEurope)
{
    // On the spring day, midnight is still at +60, which is 23:00Z, while the next midnight is at
    // +120, 22:00Z, so the day lasts 23 hours. On the autumn day, midnight at +120 is 22:00Z and
    // the next at +60 is 23:00Z, so the day lasts 25 hours.
    const DstZone zone{"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-31T01:00:00Z", "2024-10-27T01:00:00Z", 60, 120};
    expectAcrossChanges(
        zone, {
                  {"2024-03-30T09:00:00Z", 86400, "2024-03-29T23:00:00Z", "2024-03-30T23:00:00Z",
                   "the day before the spring change: its next midnight is the change day's"},
                  {"2024-03-30T22:30:00Z", 86400, "2024-03-29T23:00:00Z", "2024-03-30T23:00:00Z",
                   "late the day before a short day: the very next midnight"},
                  {"2024-03-31T08:00:00Z", 86400, "2024-03-30T23:00:00Z", "2024-03-31T22:00:00Z",
                   "the spring day after the change starts at its own midnight, not the one before"},
                  {"2024-03-31T01:30:00Z", 3600, "2024-03-31T01:00:00Z", "2024-03-31T02:00:00Z",
                   "hours after the spring gap"},
                  {"2024-10-26T08:00:00Z", 86400, "2024-10-25T22:00:00Z", "2024-10-26T22:00:00Z",
                   "the day before the autumn change"},
                  {"2024-10-26T22:30:00Z", 86400, "2024-10-26T22:00:00Z", "2024-10-27T23:00:00Z",
                   "early on the long autumn day: its end is 25 hours on"},
                  {"2024-10-27T01:30:00Z", 86400, "2024-10-26T22:00:00Z", "2024-10-27T23:00:00Z",
                   "the second pass of the repeated hour"},
                  {"2024-10-27T09:00:00Z", 86400, "2024-10-26T22:00:00Z", "2024-10-27T23:00:00Z",
                   "the autumn day after the change"},
              });
}

TEST_F(DateTimeTest, PeriodsAcrossDaylightSavingInTheUS)
{
    // Local midnight is 05:00Z at -300 and 04:00Z at -240. The short spring day therefore runs
    // from 05:00Z to 04:00Z, and the long autumn day from 04:00Z to 05:00Z.
    const DstZone zone{"EST5EDT,M3.2.0,M11.1.0", "2024-03-10T07:00:00Z", "2024-11-03T06:00:00Z", -300, -240};
    expectAcrossChanges(zone, {
                                  {"2024-03-09T15:00:00Z", 86400, "2024-03-09T05:00:00Z",
                                   "2024-03-10T05:00:00Z", "the day before the spring change"},
                                  {"2024-03-10T04:30:00Z", 86400, "2024-03-09T05:00:00Z",
                                   "2024-03-10T05:00:00Z", "late the day before a short day"},
                                  {"2024-03-10T14:00:00Z", 86400, "2024-03-10T05:00:00Z",
                                   "2024-03-11T04:00:00Z", "the spring day after the change"},
                                  {"2024-11-02T14:00:00Z", 86400, "2024-11-02T04:00:00Z",
                                   "2024-11-03T04:00:00Z", "the day before the autumn change"},
                                  {"2024-11-03T04:30:00Z", 86400, "2024-11-03T04:00:00Z",
                                   "2024-11-04T05:00:00Z", "early on the long autumn day"},
                                  {"2024-11-03T06:30:00Z", 86400, "2024-11-03T04:00:00Z",
                                   "2024-11-04T05:00:00Z", "the second pass of the repeated hour"},
                                  {"2024-11-03T15:00:00Z", 86400, "2024-11-03T04:00:00Z",
                                   "2024-11-04T05:00:00Z", "the autumn day after the change"},
                              });
}

// Europe's offsets with the US dates of change: what Windows runtimes make of a zone without rules,
// so that an eastern zone's changes are walked on every build.
TEST_F(DateTimeTest, PeriodsAcrossDaylightSavingEastWithUSDates)
{
    // Midnights move between 23:00Z at +60 and 22:00Z at +120, as in the European zone, but on the
    // US change days.
    const DstZone zone{"CET-1CEST,M3.2.0,M11.1.0", "2024-03-10T01:00:00Z", "2024-11-03T00:00:00Z", 60, 120};
    expectAcrossChanges(zone, {
                                  {"2024-03-09T09:00:00Z", 86400, "2024-03-08T23:00:00Z",
                                   "2024-03-09T23:00:00Z", "the day before the spring change"},
                                  {"2024-03-10T08:00:00Z", 86400, "2024-03-09T23:00:00Z",
                                   "2024-03-10T22:00:00Z", "the spring day after the change"},
                                  {"2024-11-02T22:30:00Z", 86400, "2024-11-02T22:00:00Z",
                                   "2024-11-03T23:00:00Z", "early on the long autumn day"},
                                  {"2024-11-03T09:00:00Z", 86400, "2024-11-02T22:00:00Z",
                                   "2024-11-03T23:00:00Z", "the autumn day after the change"},
                              });
}

TEST_F(DateTimeTest, NextBoundaryWithoutDaylightSaving)
{
    // An instant already on a boundary gets the following boundary, so the result always lies
    // ahead of the instant. If the next boundary would pass MAX, MAX itself is returned.
    const struct {
        const char* instant;
        int32_t span;
        const char* next;
        const char* why;
    } cases[] = {
        {"2008-05-19T06:55:23Z", 86400, "2008-05-19T22:00:00Z", "the next local midnight"},
        {"2008-05-18T22:00:00Z", 86400, "2008-05-19T22:00:00Z", "on a boundary: the one after it"},
        {"2008-05-19T06:55:23Z", 10, "2008-05-19T06:55:30Z", "ten seconds"},
        {"2008-05-19T06:55:23Z", 1, "2008-05-19T06:55:24Z", "one second"},
        {"2038-01-18T23:00:00Z", 86400, "2038-01-19T03:14:07Z", "none in range: MAX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(
            DateTime(DateTime::parse(c.instant)).nextBoundary(TimeSpan(c.span)).toString(true, false, false),
            c.next);
    }
}

TEST_F(DateTimeTest, SpansAndTimers)
{
    DateTime t(1000);
    // A span moves the second count either way.
    EXPECT_EQ((t + TimeSpan(500)).seconds(), 1500);
    t += TimeSpan(-1000);
    EXPECT_EQ(t.seconds(), 0);
    t = DateTime(DateTime::MAX);
    t += TimeSpan(10);
    // Adding past MAX leaves MAX.
    EXPECT_EQ(t.seconds(), DateTime::MAX) << "saturates instead of wrapping";

    Timer timer;
    DateTime later;
    later += TimeSpan(3600);
    timer.setDeadline(later);
    // later was built from the current time, so one hour ahead has not expired, while five seconds
    // back has.
    EXPECT_FALSE(timer.expired());
    DateTime past;
    past += TimeSpan(-5);
    timer.setDeadline(past);
    EXPECT_TRUE(timer.expired());

    // A deadline equal to the current second is not expired; once the clock passes it, it is.
    DateTime now;
    timer.setDeadline(now);
    const std::time_t second = std::time(nullptr);
    // The check is skipped if the clock has ticked since now was built, because the deadline would
    // then already have passed.
    if (second == now.seconds()) {
        EXPECT_FALSE(timer.expired());
    }
    // Waiting one second moves the clock past the deadline's second.
    DateTime::waitSeconds(1);
    EXPECT_TRUE(timer.expired());
}
