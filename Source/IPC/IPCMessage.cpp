// IPCMessage.cpp - building and cutting the suite's message text.
//
// Portable: no platform headers.
#include "IPC/IPCMessage.h"

#include "Foundation/StringUtils.h"

#include <cstring>
#include <initializer_list>

namespace Vorlix {

const char* const IPC_ADDRESSEE = "Vorlix";

std::string buildMessage(const std::string& type, const std::string& id, const std::string& text,
                         const std::string& sender)
{
    std::string wire;
    wire.reserve(std::strlen(IPC_ADDRESSEE) + type.size() + id.size() + text.size() + sender.size() + 5);
    wire.append(IPC_ADDRESSEE);
    for (const std::string* field : {&type, &id, &text}) {
        wire += IPC_FIELD_SEPARATOR;
        wire += *field;
    }
    wire += IPC_FIELD_SEPARATOR;
    if (!sender.empty()) {
        wire += sender;
        wire += IPC_FIELD_SEPARATOR;
    }
    return wire;
}

bool isMailslotName(const std::string& name)
{
    if (name.empty() || name.size() > kMostMailslotNameBytes) {
        return false;
    }
    size_t partStart = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\') {
            const std::string part = name.substr(partStart, i - partStart);
            if (part.empty() || part == "." || part == "..") {
                return false;
            }
            partStart = i + 1;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F || std::string(":/*?\"<>|").find(name[i]) != std::string::npos) {
            return false;
        }
    }
    return true;
}

IPCFields cutMessage(const std::string& received)
{
    std::string rest = received;
    IPCFields fields;
    fields.addressee = cut(rest, IPC_FIELD_SEPARATOR);
    fields.type = cut(rest, IPC_FIELD_SEPARATOR);
    fields.id = cut(rest, IPC_FIELD_SEPARATOR);
    fields.text = cut(rest, IPC_FIELD_SEPARATOR);
    fields.sender = cut(rest, IPC_FIELD_SEPARATOR);
    return fields;
}

bool isAddressedToUs(const IPCFields& fields)
{
    return fields.addressee == IPC_ADDRESSEE;
}

std::string datagramText(const char* bytes, size_t length)
{
    const void* nul = length == 0 ? nullptr : std::memchr(bytes, '\0', length);
    return nul == nullptr ? std::string(bytes, length)
                          : std::string(bytes, static_cast<size_t>(static_cast<const char*>(nul) - bytes));
}

} // namespace Vorlix
