// ReferenceApp.cpp - the reference monitored application: what a program of the suite does so
// that the watchdog can find, attach to and stop it. Also a test peer.
//
// Win32 tool. It runs its IPC server `id` + "_" + the user tag (the user name with blanks as
// underscores), answers the watchdog's SEND_PROCESS_INFO query with its process and primary
// thread ids, and ends on the command DIE (exit code 0).
//
// Settings, from the command line or, when the command line gives none, from the file beside the
// program named like it with ".settings" instead of ".exe" (one "name=value" a line):
//   id=<name>          IPC name (default "Reference")
//   crash-after=<s>    end by force with exit code 3 after that many seconds
//   exit-now=1         end at once with exit code 1
//   silent=1           run the server but never answer a query
//   lifetime=<s>       end by itself after that many seconds (default 120), so no test leaves it
//   reply-after=<ms>   answer a query only after that many milliseconds (a slow peer)
//   anonymous=1        answer with an empty sender
//   die-delay=<ms>     end that many milliseconds after DIE (a slow end); -1: ignore DIE
//   reply-text=<text>  answer with this text instead of the process and thread ids (a faulty peer)
// Command line form: --id X --crash-after N --exit-now --silent --lifetime N --reply-after N
// --anonymous --die-delay N --reply-text T
#include "File/BFile.h"
#include "Foundation/Win32.h"
#include "IPC/IPCClient.h"
#include "IPC/IPCServer.h"
#include "ReferenceApp/ProcessInfoProbe.h"
#include "VorlixSentinel/SentinelProtocol.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Settings {
    std::string id = "Reference";
    long crashAfter = -1;
    bool exitNow = false;
    bool silent = false;
    long lifetime = 120;
    long replyAfterMs = 0;
    bool anonymous = false;
    long dieDelayMs = 0;
    bool replyTextGiven = false;
    std::string replyText;
};

Settings settings;
std::string ownName;
DWORD primaryThread = 0;
std::atomic<bool> dieReceived{false};

void applySetting(const std::string& name, const std::string& value)
{
    if (name == "id") {
        settings.id = value;
    } else if (name == "crash-after") {
        settings.crashAfter = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "exit-now") {
        settings.exitNow = value != "0";
    } else if (name == "silent") {
        settings.silent = value != "0";
    } else if (name == "lifetime") {
        settings.lifetime = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "reply-after") {
        settings.replyAfterMs = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "anonymous") {
        settings.anonymous = value != "0";
    } else if (name == "die-delay") {
        settings.dieDelayMs = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "reply-text") {
        settings.replyTextGiven = true;
        settings.replyText = value;
    }
}

void readSettingsFile()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string file(path, length);
    const auto dot = file.find_last_of('.');
    if (dot != std::string::npos) {
        file.erase(dot);
    }
    Vorlix::BFile settingsFile; // shares deletion, as every reader of ours
    std::string text;
    if (settingsFile.open(file + ".settings", 1) && settingsFile.size() > 0) {
        settingsFile.read(text, static_cast<uint64_t>(settingsFile.size()));
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            applySetting(line.substr(0, equals), line.substr(equals + 1));
        }
    }
}

void onMessage(const std::string& type, const std::string& id, const std::string& text,
               const std::string& sender)
{
    if (type != SentinelProtocol::kCommand) {
        return;
    }
    if (text == SentinelProtocol::kDie) {
        dieReceived = true;
    } else if (SentinelProtocol::isProcessInfoQuery(type, id) && !settings.silent) {
        auto answer = [sender] {
            if (settings.replyAfterMs > 0) {
                Sleep(static_cast<DWORD>(settings.replyAfterMs));
            }
            try {
                const SentinelProtocol::Message reply = SentinelProtocol::processInfoReply(
                    GetCurrentProcessId(), primaryThread, settings.anonymous ? std::string() : ownName);
                Vorlix::IPCClient client(sender);
                client.send(reply.type, reply.id, settings.replyTextGiven ? settings.replyText : reply.text,
                            reply.sender);
            } catch (...) {
                // The watchdog treats a missing answer as "not running"; nothing else to do.
            }
        };
        if (settings.replyAfterMs > 0) {
            std::thread(answer).detach(); // a slow answer keeps the server listening meanwhile
        } else {
            answer();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("ReferenceApp %s\n", VORLIX_VERSION);
        return 0;
    }
    primaryThread = GetCurrentThreadId();
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            const bool flag = option == "--exit-now" || option == "--silent" || option == "--anonymous";
            if (flag) {
                applySetting(option.substr(2), "1");
            } else if (option.rfind("--", 0) == 0 && i + 1 < argc) {
                applySetting(option.substr(2), argv[++i]);
            }
        }
    } else {
        readSettingsFile();
    }
    if (settings.exitNow) {
        return 1;
    }
    ownName = SentinelProtocol::applicationServer(settings.id, ReferenceApp::userTag());
    Vorlix::IPCServer server(ownName, Vorlix::CountedHandle<Vorlix::LogDispatcher>(), &onMessage);

    const ULONGLONG start = GetTickCount64();
    ULONGLONG dieAt = 0;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG elapsed = (now - start) / 1000;
        if (dieReceived && settings.dieDelayMs >= 0) {
            if (dieAt == 0) {
                dieAt = now + static_cast<ULONGLONG>(settings.dieDelayMs);
            }
            if (now >= dieAt) {
                break;
            }
        }
        if (settings.crashAfter >= 0 && elapsed >= static_cast<ULONGLONG>(settings.crashAfter)) {
            TerminateProcess(GetCurrentProcess(), 3);
        }
        if (elapsed >= static_cast<ULONGLONG>(settings.lifetime)) {
            break;
        }
        Sleep(50);
    }
    server.stop();
    return 0;
}
