// CommandOptions.cpp - help, version and quiet requests of the initializer's command line, and the
// usage text.
//
// Portable: no platform headers.
#include "Sedrin/CommandOptions.h"

namespace CommandOptions {

// Translates the shared tokenizer's answer into this program's own Request, so callers of
// CommandOptions need not depend on Vorlix::InformationRequest.
Request requestOf(const std::string& commandText)
{
    switch (Vorlix::informationRequest(commandText)) {
    case Vorlix::InformationRequest::Help:
        return Request::Help;
    case Vorlix::InformationRequest::Version:
        return Request::Version;
    // None breaks out of the switch instead of returning, so it falls through to Run below. Every
    // enumerator is listed and there is no default, so a compiler that checks switches over enums
    // can warn when a new request kind appears.
    case Vorlix::InformationRequest::None:
        break;
    }
    // Also reached by any value outside the listed enumerators: an unexpected request runs the
    // options rather than printing help or the version.
    return Request::Run;
}

bool isQuiet(const std::string& commandText)
{
    // Scans the raw command text, not the option pairs, so the result does not depend on where
    // option processing stops.
    return Vorlix::hasCommandWord(commandText, {"-q", "--quiet"});
}

std::string versionText(const std::string& version)
{
    // The trailing newline makes the printed text end its line, so a version "V" gives "Sedrin
    // V\n".
    return "Sedrin " + version + "\n";
}

std::string usageText(const std::string& version)
{
    // Adjacent string literals join into one text at compile time, and each "\\" prints as a
    // single backslash. The status table must match Initializer::Status from ST_OK (0) to
    // kLastStatus (11), and the option descriptions must match Initializer's handling. The text is
    // a plain literal, so it has to be edited by hand whenever a status or an option changes.
    return "Sedrin " + version +
           " - the Vorlix configuration initializer\n"
           "\n"
           "Usage:\n"
           "  Sedrin.exe [-q] [-v LEVEL] [-r ROOT] [-d CONFIGDIR] [-c OBJECT.PATH=VALUE]\n"
           "             [-c OBJECT.PATH=>NEW.PATH] ...\n"
           "  Sedrin.exe /? | -h | --help\n"
           "  Sedrin.exe --version\n"
           "\n"
           "Sets the product's root and edits its XML configuration object files. The options act\n"
           "in the order given and the run stops at the first one that fails; other options and\n"
           "words are ignored.\n"
           "\n"
           "  -r ROOT               The product's root directory, which must exist. Recorded as given\n"
           "                        in HKEY_CLASSES_ROOT\\Vorlix_Installation\\VORLIXROOT and,\n"
           "                        trimmed and ending in a backslash, as the value of\n"
           "                        Vorlix.directories.root in Vorlix.xml (a failure there is\n"
           "                        reported but does not fail -r).\n"
           "                        Without -r the root is read from VORLIXROOT.\n"
           "  -d CONFIGDIR          Edit the files in CONFIGDIR, which must hold a Components\n"
           "                        directory, instead of those in ROOT\\Configuration. A root is\n"
           "                        still needed.\n"
           "  -c OBJECT.PATH=VALUE  Set an object's value. The first name of the path selects the\n"
           "                        file: Vorlix is Vorlix.xml, a component's name\n"
           "                        Components\\<name>.xml. The value must fit the type its object\n"
           "                        declares: bool (true or false), integer (-2147483648 to\n"
           "                        2147483647), timespan (such as PT5S, P1D, P1DT2H30M, P-1D).\n"
           "                        It is stored as XML text: & < > are written &amp; &lt; &gt;.\n"
           "  -c OBJECT.PATH=>NEW.PATH\n"
           "                        Copy an object with its sub-objects to NEW.PATH in the same file.\n"
           "  -v LEVEL              Feedback from here on: 0 none, 1 errors (the default), 2 errors\n"
           "                        and notices.\n"
           "  -q, --quiet           No feedback message box, for unattended installs; anywhere on the\n"
           "                        command line. The feedback still goes to the standard output, and\n"
           "                        the status to the registry and the exit code.\n"
           "  /?, -h, --help        Print this help and exit with 0; nothing is changed.\n"
           "  --version             Print the version and exit with 0; nothing is changed.\n"
           "\n"
           "Quote every value that contains a blank or a hyphen, with \"...\" or '...': an unquoted\n"
           "value ends at a hyphen (PT-5S arrives as PT). Between quotes every character stands for\n"
           "itself, a backslash before the closing quote too: -r \"C:\\Program Files (x86)\\Vorlix\\\"\n"
           "is read whole.\n"
           "\n"
           "Help, version and feedback go to the standard output the caller gives Sedrin, or else to\n"
           "the console it was started from. Help and version are shown in a message box when there\n"
           "is neither; the feedback is also shown in one, \"Verbose output\", unless -q is given.\n"
           "\n"
           "Status (the exit code, also written to HKEY_CLASSES_ROOT\\Vorlix_Installation\\SEDRIN_STATUS):\n"
           "   0  success\n"
           "   1  -c: the argument has no \"=\"\n"
           "   2  -r: the root is empty or does not exist\n"
           "   3  -c: no file for the object's first name\n"
           "   4  -c: no root known\n"
           "   5  loading a configuration file failed\n"
           "   6  saving a configuration file failed, or the run broke off\n"
           "   7  -c: the object is not in its file\n"
           "   8  -c: the file is corrupted (a value without \"</Value>\")\n"
           "   9  -d: the directory or its Components directory does not exist\n"
           "  10  -c: copying the object failed\n"
           "  11  -c: the value does not fit the type its object declares; the file is unchanged\n";
}

} // namespace CommandOptions
