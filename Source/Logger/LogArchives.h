// LogArchives.h - which of a log file's rotated archives go when only the newest are kept.
//
// Portable: names in, names out; the directory listing and the deletion are the agent's, through
// the file layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {

// An archive name as a rotation makes it: the log's file name before its extension ("stem"), "_",
// the file's local opening time as 15 characters (8 digits, "T", 6 digits), "_", a decimal counter,
// and "." and the extension when the log has one. Letters compare without case, as the file
// system compares them. On a match, `stamp` and `counter` are filled.
bool parseArchiveName(const std::string& fileName, const std::string& stem, const std::string& extension,
                      std::string& stamp, uint64_t& counter);

// Of the file names of a directory, the archives of the log (stem, extension) beyond the `keep`
// newest, oldest first. `justMade` is the name of the archive the rotation has just made: it is
// never named, whatever its stamp says (a clock set back gives it an earlier one). Archives are
// ordered by their counter as a number, which every rotation raises (so 10 comes after 9), the
// opening time text only breaking ties. When the counter started again (its stored value was
// lost), so that the just-made archive's counter is not the highest, or when `justMade` is not
// among the names, the counter says nothing about age, and archives are ordered by their opening
// time text, then by their counter. Other files are never named; `keep` of 0 or less keeps every
// archive.
std::vector<std::string> archivesBeyond(const std::vector<std::string>& fileNames, const std::string& stem,
                                        const std::string& extension, int32_t keep,
                                        const std::string& justMade);

} // namespace Vorlix
