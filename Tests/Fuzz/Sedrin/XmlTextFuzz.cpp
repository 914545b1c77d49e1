// XmlTextFuzz.cpp - escaping and reading back the character data of XML configuration object
// files.
//
// Portable test code. The input is a text, and also read as character data. Properties: the escaped
// text holds no "<" and no "]]>", is plain text and reads back to the text; reading back never
// makes a text longer, leaves a text without "&" as it is, and of plain text gives what escaping
// turns back into plain text.
#include "Sedrin/XmlText.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(bytes), size);

    const std::string xml = XmlText::escape(input);
    FUZZ_REQUIRE(xml.find('<') == std::string::npos && xml.find("]]>") == std::string::npos);
    FUZZ_REQUIRE(xml.find('\r') == std::string::npos);
    FUZZ_REQUIRE(XmlText::isPlainText(xml));
    FUZZ_REQUIRE(XmlText::unescape(xml) == input);

    const std::string text = XmlText::unescape(input);
    FUZZ_REQUIRE(text.size() <= input.size());
    if (input.find('&') == std::string::npos) {
        FUZZ_REQUIRE(text == input);
    }
    if (XmlText::isPlainText(input)) {
        FUZZ_REQUIRE(XmlText::isPlainText(XmlText::escape(text)) &&
                     XmlText::unescape(XmlText::escape(text)) == text);
        FUZZ_REQUIRE(text.find('&') == std::string::npos || input.find("&amp;") != std::string::npos ||
                     input.find("&#") != std::string::npos);
    }
    return 0;
}
