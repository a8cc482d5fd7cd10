// Setting keys in the bytes of a profile (INI) file while keeping every other byte: the
// other keys, unknown sections, comments, blank lines, their order, the file's encoding
// and its line ends. The platform's own profile writer cannot be used for this: Wine's
// rewrites the whole file (blank lines dropped, blanks around "=" and in front of keys
// removed, every line end made CRLF).
//
// The file is read as the profile service reads it: a line whose first non-blank
// character is "[" and that holds a "]" opens the section named by what lies between the
// "[" and the last "]" (blanks trimmed); every other non-blank line is a key, named by
// what lies before its first "=" (blanks trimmed; the whole line when it has none). Names
// compare without letter case. Only the first section of a name counts, and in it only
// the first key of a name. Lines end with CRLF, LF or CR. A file that starts with the
// UTF-8, UTF-16LE or UTF-16BE byte-order mark is in that encoding; any other is 8-bit
// text in the system's code page, which `toCodePage` encodes for a value.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace setupkit {

struct IniAssignment {
    std::wstring section;  // plain ASCII names
    std::wstring key;
    std::wstring value;  // no line break, no blanks at either end
};

// A misspelled line of an assignment's key: the first key `key` in the first section
// `section`. It is renamed in place to the assignment's key, with its value, when it stands
// in the assignment's section and the key is absent there; else removed, line end and all.
struct IniMisspelled {
    std::size_t of = 0;  // the assignment's index
    std::wstring section;
    std::wstring key;
};

// Wide text to the system's code page; false when a character has no exact counterpart.
using CodePageEncoder = std::function<bool(const std::wstring& text, std::string* bytes)>;

// `file` with each assignment made: an existing key gets the new value between the
// blanks that surrounded the old one; a missing key is added as "key=value" after the
// last line of its section; a missing section is added at the end with its keys, in the
// order given. New lines take the file's first line end (CRLF in a file without one). An
// assignment's misspelled line is renamed or removed as IniMisspelled says.
// An empty `file` becomes an 8-bit file, or UTF-16LE with its mark when a value is not
// plain ASCII. False (with *problem) when a value cannot be written in the file's
// encoding.
bool EditIni(const std::string& file, const std::vector<IniAssignment>& assignments,
             const CodePageEncoder& toCodePage, std::string* edited, std::string* problem,
             const std::vector<IniMisspelled>& misspelled = {});

struct IniName {
    std::wstring section;  // as written, blanks around it trimmed
    std::wstring key;      // empty for the section's own line
    bool isSection;
    std::wstring value;  // a key's value as written, blanks around it trimmed
};

// The value that the profile service reads for `section` / `key`: the first key of that
// name in the first section of that name, as written (quotes and all); false when absent.
bool FindIniValue(const std::vector<IniName>& names, const std::wstring& section,
                  const std::wstring& key, std::wstring* value);

// Every section line and every key line of `file`, in order, read as the profile service
// reads them (comments, blank lines and keys before the first section left out).
std::vector<IniName> ListIni(const std::string& file);

// What the platform's profile service changes in the rest of a file when it writes one key
// (as the driver does when it writes a default), as Wine does it: it rewrites the whole
// file from what it read, each section line as "[name]", each other line as "key=value"
// (the blanks around both dropped: comments too), without the blank lines, every line
// ending with CR LF.
struct ProfileRewrite {
    int linesTrimmed = 0;      // lines written otherwise than they stand
    std::wstring firstBefore;  // the first of them, as it stands and as rewritten
    std::wstring firstAfter;
    int blankLinesDropped = 0;
    int lineEndsChanged = 0;  // line ends other than CR LF (or a last line without one)
    int lines = 0;            // the lines kept (all but the blank ones)
    bool Changes() const { return linesTrimmed + blankLinesDropped + lineEndsChanged > 0; }
};
ProfileRewrite RewriteOfProfileWrite(const std::string& file);

}  // namespace setupkit
