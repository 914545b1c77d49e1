// ConfRoot.cpp - the installation root in the watchdog's sentinel.conf, set as text.
//
// Portable: must stay free of platform headers. The text is read by the configuration reader's
// own tokenizer and parser; nothing here decides what the syntax means.
#include "ConfRoot.h"

#include "Config/ConfParser.h"
#include "Config/ConfReader.h"
#include "Config/ConfigException.h"
#include "Config/Tokenizer.h"

#include <memory>
#include <vector>

namespace InstallActions {

const char kRootPath[] = "Vorlix.directories.root";

namespace {

struct Span {
    size_t begin = 0;
    size_t end = 0;
    bool significant = false;
};

// The configuration's token rules, recording each token they find, and finding none after the
// first `limit`: the parser then sees the text as if it ended there.
class RecordingRules : public Vorlix::TokenRules {
public:
    explicit RecordingRules(size_t tokenLimit) : limit(tokenLimit) {}

    size_t findTokenEnd(const std::string& source, bool& significant, size_t start,
                        size_t maxLength) const override
    {
        if (spans.size() >= limit) {
            return std::string::npos;
        }
        const size_t end = rules.findTokenEnd(source, significant, start, maxLength);
        if (end != std::string::npos) {
            spans.push_back(Span{start, end, significant});
        }
        return end;
    }

    const std::vector<Span>& tokens() const { return spans; }

private:
    const Vorlix::ConfTokenRules rules;
    const size_t limit;
    mutable std::vector<Span> spans;
};

size_t countNodes(const Vorlix::ConfNode* node)
{
    size_t count = 0;
    for (const Vorlix::ConfNode* child = node->firstChild(); child != nullptr; child = child->nextSibling()) {
        count += 1 + countNodes(child);
    }
    return count;
}

// The objects the parser has completed when the text's tokens end after the first `limit`
// (npos: all of them); false on a syntax error.
bool parsedObjects(const std::string& text, size_t limit, size_t& objects, std::vector<Span>* tokens)
{
    const RecordingRules rules(limit);
    Vorlix::Tokenizer tokenizer(&text, &rules);
    Vorlix::ConfNode root("Root");
    try {
        Vorlix::parseBlock(tokenizer, root, Vorlix::CountedHandle<Vorlix::LoggerUnit>());
    } catch (const Vorlix::ConfigException&) {
        return false;
    }
    objects = countNodes(&root);
    if (tokens != nullptr) {
        *tokens = rules.tokens();
    }
    return true;
}

// The place of `target` among the objects of the tree in the order their blocks open (from 1).
bool openingOrder(const Vorlix::ConfNode* parent, const Vorlix::ConfNode* target, size_t& order)
{
    for (const Vorlix::ConfNode* child = parent->firstChild(); child != nullptr;
         child = child->nextSibling()) {
        ++order;
        if (child == target || openingOrder(child, target, order)) {
            return true;
        }
    }
    return false;
}

// Every object on the dotted `path` below `parent`, whichever of several objects of one name it
// lies in (the reader looks only in the first).
void allOnPath(const Vorlix::ConfNode* parent, const std::string& path,
               std::vector<const Vorlix::ConfNode*>& found)
{
    const size_t dot = path.find('.');
    const std::string name = path.substr(0, dot);
    for (const Vorlix::ConfNode* child = parent->firstChild(); child != nullptr;
         child = child->nextSibling()) {
        if (child->name() != name) {
            continue;
        }
        if (dot == std::string::npos) {
            found.push_back(child);
        } else {
            allOnPath(child, path.substr(dot + 1), found);
        }
    }
}

std::string linesOf(const std::vector<const Vorlix::ConfNode*>& nodes)
{
    std::string text;
    for (size_t i = 0; i < nodes.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == nodes.size() ? " and " : ", ") + std::to_string(nodes[i]->line());
    }
    return text;
}

// The one entry of kRootPath that the reader finds, or null with `failure` saying why.
const Vorlix::ConfNode* rootEntry(const Vorlix::ConfReader& reader, std::string& failure)
{
    std::vector<const Vorlix::ConfNode*> entries;
    allOnPath(reader.root(), kRootPath, entries);
    const std::string path = kRootPath;
    if (entries.empty()) {
        failure = "has no " + path + " entry";
        return nullptr;
    }
    if (entries.size() > 1) {
        failure = "defines " + path + " " + std::to_string(entries.size()) + " times (lines " +
                  linesOf(entries) + "): which one is meant is not clear";
        return nullptr;
    }
    const Vorlix::ConfNode* entry = reader.findNode(path);
    if (entry != entries.front()) {
        failure = "defines " + path + " on line " + std::to_string(entries.front()->line()) +
                  " inside a second object of one of the names on its path, where the watchdog does not look";
        return nullptr;
    }
    if (entry->type() != "DirName") {
        failure = "defines " + path + " on line " + std::to_string(entry->line()) +
                  (entry->type().empty() ? " without a type" : " of type \"" + entry->type() + "\"") +
                  ", not as a DirName";
        return nullptr;
    }
    return entry;
}

// The value token that states `root`: quoted (with `preferred`, the quote the old value had, if
// `root` holds none of it), each backslash doubled, as the reader takes one backslash and drops the byte
// after it.
bool valueToken(const std::string& root, char preferred, std::string& token, std::string& failure)
{
    char quote = preferred;
    for (char candidate : {preferred, '"', '\''}) {
        quote = candidate;
        if (root.find(candidate) == std::string::npos) {
            break;
        }
    }
    if (root.find(quote) != std::string::npos) {
        failure = "it holds both quote characters, and the configuration syntax cannot state such a value";
        return false;
    }
    std::string stored = root;
    // Without its final separator, as the files are written: the reader adds it again.
    while (!stored.empty() && (stored.back() == '\\' || stored.back() == '/')) {
        stored.pop_back();
    }
    token = quote;
    for (char c : stored) {
        token += c;
        if (c == '\\') {
            token += c;
        }
    }
    token += quote;
    return true;
}

} // namespace

bool setConfRoot(std::string& text, const std::string& root, std::string& failure)
{
    if (root.empty()) {
        failure = "cannot name an empty root";
        return false;
    }
    // The reader replaces every "${...}" in a value, and has no escape that would keep one.
    if (root.find("${") != std::string::npos) {
        failure = "cannot name the root \"" + root +
                  "\": it holds \"${\", which the watchdog would read as a reference to another value, and "
                  "the configuration syntax has no way to state it literally";
        return false;
    }

    Vorlix::ConfReader reader{Vorlix::CountedHandle<Vorlix::LogDispatcher>()};
    if (!reader.buildTreeFromText(text, "the text")) {
        failure = "is no configuration the watchdog can read (" + reader.failure() + ")";
        return false;
    }
    const Vorlix::ConfNode* entry = rootEntry(reader, failure);
    if (entry == nullptr) {
        return false;
    }

    // The token of the entry's value: the objects complete as soon as their block opens, when the
    // tokens end there; the first count of tokens that completes as many objects as the tree holds up
    // to the entry ends with the entry's "{", and its value is the significant token before it.
    size_t wanted = 0;
    openingOrder(reader.root(), entry, wanted);
    size_t all = 0;
    std::vector<Span> tokens;
    if (!parsedObjects(text, std::string::npos, all, &tokens)) {
        failure = "is no configuration the watchdog can read";
        return false;
    }
    size_t low = 0;
    size_t high = tokens.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        size_t objects = 0;
        if (!parsedObjects(text, middle, objects, nullptr)) {
            failure = "is no configuration the watchdog can read";
            return false;
        }
        if (objects >= wanted) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    size_t value = low == 0 ? 0 : low - 1; // the entry's "{"
    const auto skipped = [&](const Span& span) {
        return !span.significant || text.compare(span.begin, span.end - span.begin, "\n") == 0;
    };
    while (value > 0 && skipped(tokens[value - 1])) {
        --value;
    }
    if (low == 0 || text.compare(tokens[low - 1].begin, 1, "{") != 0 || value == 0) {
        failure = "holds " + std::string(kRootPath) + " where its value cannot be told apart";
        return false;
    }
    const Span& old = tokens[value - 1];

    std::string token;
    const char first = text[old.begin];
    if (!valueToken(root, first == '\'' ? first : '"', token, failure)) {
        failure = "cannot name the root \"" + root + "\": " + failure;
        return false;
    }
    std::string changed = text;
    changed.replace(old.begin, old.end - old.begin, token);

    // What the watchdog will read: the root itself, with its final backslash.
    const std::string expected = root.back() == '\\' ? root : root + "\\";
    Vorlix::ConfReader check{Vorlix::CountedHandle<Vorlix::LogDispatcher>()};
    std::string readBack;
    if (!check.buildTreeFromText(changed, "the changed text")) {
        failure = "would no longer be read by the watchdog with the root \"" + root + "\" (" +
                  check.failure() + ")";
        return false;
    }
    const int32_t result = check.getDirName(kRootPath, readBack);
    if (result != Vorlix::CONF_OK || readBack != expected) {
        failure = "would give the watchdog the root \"" + readBack + "\" (result " + std::to_string(result) +
                  "), not \"" + expected + "\"";
        return false;
    }
    text.swap(changed);
    failure.clear();
    return true;
}

} // namespace InstallActions
