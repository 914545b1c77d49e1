// KeyAccess.cpp - the owner and access list the package gives the key of the watchdogs' markers.
#include "KeyAccess.h"

#include <vector>

namespace InstallActions {

const char kRecorderKeySddl[] = "O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;;0x3;;;BU)";

namespace {

struct KeyAccess {
    std::string owner;
    bool listed = false;
    bool isProtected = false;
    std::vector<std::string> entries; // each "(...)" as written
};

// The sections of an SDDL text ("O:", "G:", "D:", "S:"), each up to the next one outside
// parentheses; false when the text is none or lacks an owner or a list.
bool parse(const std::string& sddl, KeyAccess& access)
{
    int depth = 0;
    char section = 0;
    std::string flags;
    std::string entry;
    for (size_t at = 0; at < sddl.size(); ++at) {
        const char c = sddl[at];
        if (depth == 0 && at + 1 < sddl.size() && sddl[at + 1] == ':' &&
            (c == 'O' || c == 'G' || c == 'D' || c == 'S')) {
            if (c == 'D' && access.listed) {
                return false;
            }
            access.listed = access.listed || c == 'D';
            section = c;
            ++at;
            continue;
        }
        if (section == 0) {
            return false;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth < 0) {
            return false;
        }
        if (section == 'O') {
            access.owner += c;
        } else if (section == 'D') {
            if (depth > 0 || c == ')') {
                entry += c;
                if (depth == 0) {
                    access.entries.push_back(entry);
                    entry.clear();
                }
            } else if (access.entries.empty()) {
                flags += c;
            } else {
                return false; // flags after the entries
            }
        }
    }
    if (depth != 0 || access.owner.empty() || !access.listed) {
        return false;
    }
    // "P" protected, "AI" and "AR" the system's inheritance bookkeeping, "NO_ACCESS_CONTROL" none.
    for (size_t at = 0; at < flags.size();) {
        if (flags.compare(at, 2, "AI") == 0 || flags.compare(at, 2, "AR") == 0) {
            at += 2;
        } else if (flags[at] == 'P') {
            access.isProtected = true;
            ++at;
        } else {
            return false;
        }
    }
    return true;
}

std::string joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries) {
        text += entry;
    }
    return text.empty() ? "none" : text;
}

} // namespace

bool sameKeyAccess(const std::string& wanted, const std::string& actual, std::string& difference)
{
    KeyAccess want;
    KeyAccess got;
    if (!parse(wanted, want)) {
        difference = "\"" + wanted + "\" is no owner and access list";
        return false;
    }
    if (!parse(actual, got)) {
        difference = "\"" + actual + "\" is no owner and access list";
        return false;
    }
    if (got.owner != want.owner) {
        difference = "the owner is " + got.owner + ", not " + want.owner;
        return false;
    }
    if (got.isProtected != want.isProtected) {
        difference = want.isProtected ? "the list is not protected from inheritance"
                                      : "the list is protected from inheritance";
        return false;
    }
    if (got.entries != want.entries) {
        difference = "the entries are " + joined(got.entries) + ", not " + joined(want.entries);
        return false;
    }
    difference.clear();
    return true;
}

} // namespace InstallActions
