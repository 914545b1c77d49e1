// WinMain.cpp - the watchdog's window-program entry and its hidden window.
//
// Win32 program code. The hidden window exists so that the system can deliver close and
// end-of-session messages; it is never shown. A request for help or the version is answered
// before anything else, and exits with 0.
#include "VorlixSentinel/Sentinel.h"
#include "VorlixSentinel/SentinelUsage.h"

#include "Foundation/CommandLine.h"
#include "Foundation/StandardOutput.h"
#include "Foundation/Win32.h"

#include <memory>
#include <string>

#ifndef VORLIX_VERSION
#error "VORLIX_VERSION must name the project version"
#endif

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_QUERYENDSESSION:
        PostQuitMessage(0);
        return TRUE;
    case WM_QUIT:
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void createHiddenWindow(HINSTANCE instance, HINSTANCE previous)
{
    if (previous == nullptr) {
        WNDCLASSA windowClass{};
        windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszMenuName = "GenericAppMenu";
        windowClass.lpszClassName = "GenericAppClass";
        RegisterClassA(&windowClass); // a failure leaves the watchdog without window; it runs on
    }
    CreateWindowExA(0, "GenericAppClass", "Vorlix Sentinel", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                    nullptr);
}

// 0 when the run succeeded, 1 when it failed, -1 when the configuration failed. An unexpected
// failure counts against the step it escaped from; the shutdown sequence runs in every case.
int runSentinel(const char* commandLine)
{
    std::unique_ptr<Sentinel> sentinel;
    bool configured = false;
    try {
        sentinel = std::make_unique<Sentinel>(std::string("dummy") + (commandLine ? commandLine : ""));
        configured = sentinel->configure();
        if (!configured) {
            sentinel.reset(); // the full shutdown sequence runs before the exit
            return -1;
        }
        const bool ran = sentinel->run();
        sentinel.reset();
        return ran ? 0 : 1;
    } catch (...) {
        sentinel.reset();
        return configured ? 1 : -1;
    }
}

// Answers help and version: true when the command line asked for one of them. Nothing else
// happens then: no window, no guard, no log, no marker.
bool answerInformationRequest(const char* commandLine)
{
    const Vorlix::InformationRequest request =
        Vorlix::informationRequest(commandLine != nullptr ? commandLine : "");
    if (request == Vorlix::InformationRequest::None) {
        return false;
    }
    const std::string text = request == Vorlix::InformationRequest::Help
                                 ? SentinelUsage::usageText(VORLIX_VERSION)
                                 : SentinelUsage::versionText(VORLIX_VERSION);
    // Asked for by a person: shown in a box when there is no output to write it to.
    if (!Vorlix::writeToStandardOutput(text)) {
        MessageBoxA(nullptr, text.c_str(), "Vorlix Sentinel", MB_OK);
    }
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int /*showState*/)
{
    try {
        if (answerInformationRequest(commandLine)) {
            return 0;
        }
    } catch (...) {
        return -1;
    }
    createHiddenWindow(instance, previous);
    int code = -1;
    try {
        code = runSentinel(commandLine);
    } catch (...) {
        // Nothing escapes the entry.
        code = -1;
    }
    // The process ends here, at once, without the runtime's exit handlers and static destructors.
    // The hang this once ended: a thread_local std::string destroyed as the status monitor thread
    // ended, under the toolchain's emulated thread-local storage, after its memory had been reused
    // by another thread. The fault in the thread-exit code was swallowed (Wine), so the thread
    // looked ended, and this thread then blocked for ever in the process-exit code; an installer
    // that waited for the watchdog gave up and rolled back. No thread_local object of ours has a
    // destructor any more (the build refuses one), and the end stays this one: it does not depend
    // on how the other threads end, also when the status monitor did not end in time and still
    // holds its objects.
    // Nothing is lost by it: every log line is flushed to the file as it is written and the
    // shutdown has closed the log, the registry values (the marker among them) are written by
    // synchronous calls before they return, and nothing of ours is buffered in the runtime.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}
