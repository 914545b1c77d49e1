// SentinelProtocol.cpp - the names, marker rules and message rules the watchdog shares with its
// peers.
//
// Portable: must stay free of platform headers.
#include "VorlixSentinel/SentinelProtocol.h"

#include "Foundation/StringUtils.h"

namespace SentinelProtocol {

namespace {

const char* const kResources = "SOFTWARE\\Vorlix\\Resources";
// From this product version (times ten) on the markers live under the subkey "Recorder".
constexpr int32_t kRecorderVersion = 54;

// A decimal part of a reply as a positive id, 0 when it has none.
uint32_t positiveNumber(const std::string& text)
{
    const int32_t value = Vorlix::leadingInteger(text);
    return value > 0 ? static_cast<uint32_t>(value) : 0u;
}

} // namespace

std::string instanceTag(const char* userName, std::time_t now)
{
    if (userName == nullptr) {
        return std::to_string(static_cast<long long>(now / 20 * 20));
    }
    std::string tag = userName;
    for (char& c : tag) {
        if (c == ' ') {
            c = '_';
        }
    }
    return tag;
}

std::string watchdogServer(const std::string& tag)
{
    return "Sentinel_" + tag;
}

std::string applicationServer(const std::string& id, const std::string& tag)
{
    return id + "_" + tag;
}

std::string guardName(const std::string& tag)
{
    return "Sentinel" + tag;
}

std::string unreachableFlagName(const std::string& tag)
{
    return "Sentinel" + tag + "_Unreachable";
}

std::string instanceMarker(const std::string& tag)
{
    return std::string(kMachineMarker) + ":" + tag;
}

int32_t parseProductVersion(const std::string& text)
{
    // The decimal number at the start of the text (leading white space skipped, optional sign,
    // fraction and exponent), times ten and truncated toward zero. The digits are shifted as
    // decimal digits: a binary double holds 5.3 as 5.2999..., and the 32-bit build's x87 registers
    // kept the product below 53, so "5.3" read as 52 there.
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const auto isDigit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::string digits; // every mantissa digit, leading zeros left out
    int64_t fractionLength = 0;
    bool anyDigit = false;
    for (; isDigit(at); ++at) {
        anyDigit = true;
        if (!digits.empty() || text[at] != '0') {
            digits.push_back(text[at]);
        }
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; isDigit(at); ++at) {
            anyDigit = true;
            ++fractionLength;
            if (!digits.empty() || text[at] != '0') {
                digits.push_back(text[at]);
            }
        }
    }
    if (!anyDigit || digits.empty()) {
        return 0;
    }
    int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t e = at + 1;
        bool exponentNegative = false;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            exponentNegative = text[e] == '-';
            ++e;
        }
        if (isDigit(e)) {
            for (; isDigit(e); ++e) {
                if (exponent < 100000) { // far past any number that fits: saturate
                    exponent = exponent * 10 + (text[e] - '0');
                }
            }
            if (exponentNegative) {
                exponent = -exponent;
            }
        }
    }
    // value = digits * 10^(exponent - fractionLength); times ten moves the point one further.
    const int64_t shift = exponent - fractionLength + 1;
    const int64_t length = static_cast<int64_t>(digits.size());
    if (shift <= -length) {
        return 0; // below one
    }
    if (length + shift > 10) {
        return 0; // far outside any product version
    }
    int64_t whole = 0;
    for (int64_t i = 0; i < length + shift; ++i) {
        whole = whole * 10 + (i < length ? digits[static_cast<size_t>(i)] - '0' : 0);
    }
    // The limits the conversion always had: the product strictly inside the 32-bit range.
    if (negative ? whole > 2147483647 : whole > 2147483646) {
        return 0;
    }
    return static_cast<int32_t>(negative ? -whole : whole);
}

std::string markerKeyForVersion(int32_t productVersion)
{
    return productVersion >= kRecorderVersion ? std::string(kResources) + "\\Recorder" : kResources;
}

bool isProductMarkerKey(const std::string& key)
{
    const std::string lower = Vorlix::lowerCopy(key);
    return lower == Vorlix::lowerCopy(markerKeyForVersion(0)) ||
           lower == Vorlix::lowerCopy(markerKeyForVersion(kRecorderVersion));
}

bool machineMarkerStops(int result, int32_t value)
{
    return result == kRegMissing || (result == kRegRead && value == kMachineStop);
}

bool instanceChecksRun(int result, int32_t value)
{
    return result == kRegRead && value == kMarkerRun;
}

Message processInfoQuery(const std::string& replyServer)
{
    return {kCommand, kProcessInfo, kProcessInfo, replyServer};
}

bool isProcessInfoQuery(const std::string& type, const std::string& id)
{
    return type == kCommand && id == kProcessInfo;
}

Message processInfoReply(uint32_t processId, uint32_t threadId, const std::string& ownServer)
{
    return {kReply, kProcessInfo, std::to_string(processId) + "," + std::to_string(threadId), ownServer};
}

bool isProcessInfoReply(const Vorlix::IPCFields& fields)
{
    return Vorlix::isAddressedToUs(fields) && fields.type == kReply && fields.id == kProcessInfo;
}

bool parseProcessInfo(const std::string& text, uint32_t& processId, uint32_t& threadId)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const uint32_t process = positiveNumber(text.substr(0, comma));
    const uint32_t thread = positiveNumber(text.substr(comma + 1));
    if (process == 0 || thread == 0) {
        return false;
    }
    processId = process;
    threadId = thread;
    return true;
}

uint32_t replyProcessId(const std::string& text)
{
    return positiveNumber(text.substr(0, text.find(',')));
}

bool fromAskedServer(const std::string& sender, const std::string& askedServer)
{
    return !sender.empty() && Vorlix::lowerCopy(sender) == Vorlix::lowerCopy(askedServer);
}

bool answersQuery(const Vorlix::IPCFields& fields, const std::string& askedServer, bool reused)
{
    return isProcessInfoReply(fields) &&
           (!reused || fields.sender.empty() || fromAskedServer(fields.sender, askedServer));
}

} // namespace SentinelProtocol
