// SentinelState.cpp - the watchdog's process-wide state, in the groups of Sentinel.h, and the one
// reset that tests use.
//
// Win32 program code (the state holds the program's logging chain, guard and process jobs). This
// file defines state only: the operations that use it live in the files Sentinel.h lists, and all
// of them depend on this one, never the other way round.
#include "VorlixSentinel/Sentinel.h"

#include "Foundation/Win32.h"

#include <ctime>

// --- Fixed once configure is done.
std::string Sentinel::programName;
std::string Sentinel::instanceTag;
Vorlix::OptionList Sentinel::options;
int32_t Sentinel::applicationNumber = 0;
int32_t Sentinel::moduleNumber = 0;
Vorlix::Monopoly Sentinel::monopoly;
std::string Sentinel::markerKeyPath;
std::string Sentinel::markerName;
std::atomic<uint32_t> Sentinel::mainThreadId{0};
int32_t Sentinel::startTime = 0;

// --- Owned by the main thread until run, then by the status monitor.
Vorlix::LoggerSetup Sentinel::loggerSetup;
Vorlix::CountedHandle<Vorlix::LogDispatcher> Sentinel::dispatcher;
Vorlix::CountedHandle<Vorlix::LoggerUnit> Sentinel::moduleLogger;
Vorlix::CountedHandle<Vorlix::LoggerUnit> Sentinel::logger;
Vorlix::CountedHandle<Vorlix::ConfReader> Sentinel::conf;
Vorlix::MessageCatalogue Sentinel::messageStore;
ApplicationList Sentinel::applications;
std::vector<SentinelReport::Application> Sentinel::givenUp;
std::string Sentinel::reconfigureFailure;
int32_t Sentinel::productVersion = 0;
std::string Sentinel::configurationDir;
std::string Sentinel::configurationFile;

// --- Shared between the threads.
std::atomic<bool> Sentinel::quitRequested{false};
std::atomic<bool> Sentinel::reconfigureRequested{false};
MonitorThread Sentinel::monitorThread;
InfoHandOver Sentinel::infoHandOver;
OperatorRequests Sentinel::operatorRequests;

// --- Test hooks.
Vorlix::CountedHandle<Vorlix::LogDispatcher> Sentinel::injectedDispatcherForTesting;
int32_t (*Sentinel::clockForTesting)() = nullptr;
uint64_t (*Sentinel::tickForTesting)() = nullptr;

struct MonitorThread::Platform {
    Vorlix::KernelHandle thread;
    // Auto-reset: one wake ends one sleep, and one that comes while the thread is awake waits.
    Vorlix::KernelHandle wakeEvent{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    uint32_t (*routine)(Sentinel*) = nullptr;
    Sentinel* owner = nullptr;
};

namespace {

DWORD WINAPI monitorEntry(LPVOID argument)
{
    const auto* platform = static_cast<const MonitorThread::Platform*>(argument);
    return platform->routine(platform->owner);
}

} // namespace

MonitorThread::MonitorThread() : platform(new Platform) {}

MonitorThread::~MonitorThread() = default;

bool MonitorThread::start(uint32_t (*routine)(Sentinel*), Sentinel* owner)
{
    platform->routine = routine;
    platform->owner = owner;
    platform->thread =
        Vorlix::KernelHandle(CreateThread(nullptr, 0, monitorEntry, platform.get(), 0, nullptr));
    return platform->thread.valid();
}

bool MonitorThread::waitForEnd(uint32_t milliseconds)
{
    return !platform->thread || WaitForSingleObject(platform->thread.get(), milliseconds) == WAIT_OBJECT_0;
}

void MonitorThread::forget()
{
    platform->thread.close();
}

void MonitorThread::wake()
{
    if (platform->wakeEvent) {
        SetEvent(platform->wakeEvent.get());
    }
}

void MonitorThread::sleep(uint32_t milliseconds, const std::vector<void*>& ends)
{
    if (!platform->wakeEvent) {
        Sleep(milliseconds < 500 ? milliseconds : 500); // without its event the monitor looks often
        return;
    }
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    handles[count++] = platform->wakeEvent.get();
    for (void* end : ends) {
        if (end != nullptr && count < 1 + kMostEndHandles && count < MAXIMUM_WAIT_OBJECTS) {
            handles[count++] = static_cast<HANDLE>(end);
        }
    }
    if (WaitForMultipleObjects(count, handles, FALSE, milliseconds) == WAIT_FAILED) {
        // A handle that went bad must not turn the sleep into a busy loop.
        WaitForSingleObject(platform->wakeEvent.get(), milliseconds < 500 ? milliseconds : 500);
    }
}

// static
int32_t Sentinel::now()
{
    return clockForTesting != nullptr ? clockForTesting() : static_cast<int32_t>(std::time(nullptr));
}

// static
uint64_t Sentinel::tick()
{
    if (tickForTesting != nullptr) {
        return tickForTesting();
    }
    const uint64_t ticks = GetTickCount64();
    return ticks != 0 ? ticks : 1;
}

// static
void Sentinel::requestQuit()
{
    quitRequested = true;
    monitorThread.wake();
}

// static
void Sentinel::requestReconfigure()
{
    reconfigureRequested = true;
    monitorThread.wake();
}

// static
bool Sentinel::requestForOperator(OperatorRequest request)
{
    const bool taken = operatorRequests.push(std::move(request));
    monitorThread.wake();
    return taken;
}

// static
void Sentinel::resetForTesting()
{
    logger.reset();
    moduleLogger.destroyNow();
    dispatcher.reset();
    conf.reset();
    loggerSetup = Vorlix::LoggerSetup();
    messageStore = Vorlix::MessageCatalogue();
    applications.clear();
    givenUp.clear();
    reconfigureFailure.clear();
    operatorRequests.take();
    startTime = 0;
    productVersion = 0;
    configurationDir.clear();
    configurationFile.clear();
    options.clear();
    markerKeyPath.clear();
    markerName.clear();
    quitRequested = false;
    reconfigureRequested = false;
    monitorThread.forget(); // a monitor that missed a test's shutdown must not hold up the next one
    monopoly.release();
    dropUnreachableFlag();
    infoHandOver.finish();
    infoHandOver.setProcessCheckForTesting(nullptr);
    injectedDispatcherForTesting.reset();
    clockForTesting = nullptr;
    tickForTesting = nullptr;
}
