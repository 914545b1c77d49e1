// LogArchives.cpp - recognising a log's archive names and picking the oldest beyond a count.
//
// Portable: no platform headers; must stay so (built natively with the sanitizers).
#include "Logger/LogArchives.h"

#include <algorithm>
#include <cctype>

namespace Vorlix {

namespace {

constexpr size_t kStampLength = 15;
// More digits than a counter of the rotation can have (a 32-bit number), fewer than overflow.
constexpr size_t kMaxCounterDigits = 18;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool sameLetters(const std::string& text, size_t at, const std::string& part)
{
    if (text.size() < at || text.size() - at < part.size()) {
        return false;
    }
    for (size_t i = 0; i < part.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[at + i]);
        const auto b = static_cast<unsigned char>(part[i]);
        if (std::tolower(a) != std::tolower(b)) {
            return false;
        }
    }
    return true;
}

bool isStamp(const std::string& text)
{
    if (text.size() != kStampLength) {
        return false;
    }
    for (size_t i = 0; i < kStampLength; ++i) {
        if (i == 8 ? text[i] != 'T' : !isDigit(text[i])) {
            return false;
        }
    }
    return true;
}

struct Archive {
    std::string name;
    std::string stamp;
    uint64_t counter;
};

} // namespace

bool parseArchiveName(const std::string& fileName, const std::string& stem, const std::string& extension,
                      std::string& stamp, uint64_t& counter)
{
    // The parts are fixed in length except the counter, so the name is read from both ends.
    const std::string tail = extension.empty() ? std::string() : "." + extension;
    const size_t fixed = stem.size() + 1 + kStampLength + 1 + tail.size();
    if (stem.empty() || fileName.size() <= fixed || !sameLetters(fileName, 0, stem) ||
        !sameLetters(fileName, fileName.size() - tail.size(), tail)) {
        return false;
    }
    size_t at = stem.size();
    if (fileName[at] != '_' || fileName[at + 1 + kStampLength] != '_') {
        return false;
    }
    const std::string stampText = fileName.substr(at + 1, kStampLength);
    if (!isStamp(stampText)) {
        return false;
    }
    at += 1 + kStampLength + 1;
    const size_t digits = fileName.size() - tail.size() - at;
    if (digits > kMaxCounterDigits) {
        return false;
    }
    uint64_t value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        if (!isDigit(fileName[i])) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(fileName[i] - '0');
    }
    stamp = stampText;
    counter = value;
    return true;
}

std::vector<std::string> archivesBeyond(const std::vector<std::string>& fileNames, const std::string& stem,
                                        const std::string& extension, int32_t keep,
                                        const std::string& justMade)
{
    std::vector<std::string> doomed;
    if (keep <= 0) {
        return doomed;
    }
    std::vector<Archive> archives;
    const Archive* made = nullptr;
    for (const std::string& name : fileNames) {
        Archive found{name, std::string(), 0};
        if (parseArchiveName(name, stem, extension, found.stamp, found.counter)) {
            archives.push_back(std::move(found));
        }
    }
    if (archives.size() <= static_cast<size_t>(keep)) {
        return doomed;
    }
    for (const Archive& archive : archives) {
        if (archive.name.size() == justMade.size() && sameLetters(archive.name, 0, justMade)) {
            made = &archive;
            break;
        }
    }
    // The counter orders the archives only when it went up all along: the just-made archive has
    // the highest one, no other has as high.
    bool byCounter = made != nullptr;
    for (size_t i = 0; byCounter && i < archives.size(); ++i) {
        byCounter = &archives[i] == made || archives[i].counter < made->counter;
    }
    const std::string madeName = made != nullptr ? made->name : std::string();
    // The name last: two spellings of one archive cannot both exist, but the order stays total.
    std::sort(archives.begin(), archives.end(), [byCounter](const Archive& a, const Archive& b) {
        if (byCounter && a.counter != b.counter) {
            return a.counter < b.counter;
        }
        if (a.stamp != b.stamp) {
            return a.stamp < b.stamp;
        }
        if (a.counter != b.counter) {
            return a.counter < b.counter;
        }
        return a.name < b.name;
    });
    // The just-made archive is kept in any case and takes one of the kept places; the others go
    // oldest first.
    const size_t beyond = archives.size() - static_cast<size_t>(keep);
    for (size_t i = 0; i < archives.size() && doomed.size() < beyond; ++i) {
        if (archives[i].name != madeName) {
            doomed.push_back(archives[i].name);
        }
    }
    return doomed;
}

} // namespace Vorlix
