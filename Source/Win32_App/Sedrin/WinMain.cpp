// WinMain.cpp - the configuration initializer's window-program entry.
//
// Win32 program code. The status of the run is the exit code; a request for help or the version
// is answered without a run and exits with 0.
#include "Sedrin/CommandOptions.h"
#include "Sedrin/Initializer.h"

#include "Foundation/CommandLine.h"
#include "Foundation/Win32.h"

#include <new>
#include <string>

#ifndef VORLIX_VERSION
#error "VORLIX_VERSION must name the project version"
#endif

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR commandLine, int /*showState*/)
{
    try {
        const std::string commandText = commandLine != nullptr ? commandLine : "";
        const CommandOptions::Request request = CommandOptions::requestOf(commandText);
        if (request != CommandOptions::Request::Run) {
            // Nothing is changed: no status is written and no guard is taken.
            const std::string text = request == CommandOptions::Request::Help
                                         ? CommandOptions::usageText(VORLIX_VERSION)
                                         : CommandOptions::versionText(VORLIX_VERSION);
            Initializer::printInformation(text);
            return Initializer::ST_OK;
        }
        Initializer initializer(commandText);
        return initializer.finish();
    } catch (...) {
        // Nothing escapes the entry. A run that ends here did not finish its saves, so the
        // registry must not keep the "0" written at the start.
        try {
            Initializer::recordStatus(Initializer::ST_SAVE_FAILED);
        } catch (...) {
            // The exit code still tells.
        }
        return Initializer::ST_SAVE_FAILED;
    }
}
