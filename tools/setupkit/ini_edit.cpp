/*
 * Edits and reads INI text while keeping the bytes it has no reason to change. The file is decoded
 * into units by its byte-order mark and split into lines that hold only offsets into those units.
 * The editor collects its changes as offsets into the original text, sorts them and splices them
 * in one pass, so no change shifts the place of another. The listing and the rewrite forecast use
 * the same decoding and splitting but only read, and the value lookup works on the listing's
 * result.
 */
#include "setupkit/ini_edit.h"

#include <algorithm>
#include <cstddef>

#include "setupkit/text.h"

namespace setupkit {
namespace {

// CodePage is what a file without a byte-order mark gets; its content is not examined to find out
// more.
enum class Encoding { CodePage, Utf8, Utf16Le, Utf16Be };

using Units = std::u16string;  // one byte a unit in the 8-bit encodings

// Besides space and 0x09 to 0x0D (tab to carriage return), the old end-of-file character 0x1A
// counts, so a last line holding only that is blank.
bool IsBlank(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A;
}

// Only A to Z are folded; other letters must match exactly, whatever the locale.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// The lengths are compared first, so the loop cannot run past `end`.
bool SameName(const Units& u, std::size_t begin, std::size_t end, const std::wstring& name) {
    if (end - begin != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (Lower(u[begin + i]) != Lower(static_cast<char16_t>(name[i]))) return false;
    }
    return true;
}

// Offsets into the units the line was split from, valid only as long as those units are unchanged.
// A comment line is stored like a key, so its name begins with ";" or "#" and callers must test
// for that.
struct Line {
    std::size_t begin = 0;  // the line's text: [begin, end)
    std::size_t end = 0;
    std::size_t next = 0;  // after its line end; == end for a last line without one
    bool section = false;
    bool blank = false;
    std::size_t nameBegin = 0;  // the section's or key's name, trimmed
    std::size_t nameEnd = 0;
    bool hasEquals = false;
    std::size_t valueBegin = 0;  // a key's value, trimmed (empty: both at the insert point)
    std::size_t valueEnd = 0;
};

// An all-blank range ends up empty, with both offsets at the old end.
void Trim(const Units& u, std::size_t* begin, std::size_t* end) {
    while (*begin < *end && IsBlank(u[*begin])) ++*begin;
    while (*end > *begin && IsBlank(u[*end - 1])) --*end;
}

// The lines cover the text without gaps: each begins at the `next` of the one before. Empty text
// gives no lines, and a line end at the very end does not open another, empty line.
std::vector<Line> SplitLines(const Units& u) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < u.size()) {
        Line l;
        l.begin = start;
        std::size_t i = start;
        while (i < u.size() && u[i] != u'\r' && u[i] != u'\n') ++i;
        l.end = i;
        // "\r\n" is one line end of two units; a lone "\r" or "\n" is one of one unit. At the end
        // of the text nothing is added, which leaves `next` equal to `end`.
        if (i < u.size()) i += (u[i] == u'\r' && i + 1 < u.size() && u[i + 1] == u'\n') ? 2 : 1;
        l.next = i;
        std::size_t tb = l.begin;
        std::size_t te = l.end;
        Trim(u, &tb, &te);
        l.blank = tb == te;
        if (!l.blank && u[tb] == u'[') {
            // Searches from the right, so the last "]" closes the name: "[a]b] x" names "a]b", and
            // what follows is ignored. "[]" is a section with an empty name, while "[abc" has no
            // "]" and is treated as a key line.
            std::size_t close = te;
            while (close > tb + 1 && u[close - 1] != u']') --close;
            if (close > tb + 1) {
                l.section = true;
                l.nameBegin = tb + 1;
                l.nameEnd = close - 1;
                Trim(u, &l.nameBegin, &l.nameEnd);
            }
        }
        if (!l.blank && !l.section) {
            // The first "=" ends the name, later ones belong to the value: "a = b = c" has the
            // name "a" and the value "b = c".
            std::size_t eq = tb;
            while (eq < te && u[eq] != u'=') ++eq;
            l.nameBegin = tb;
            l.nameEnd = eq;
            Trim(u, &l.nameBegin, &l.nameEnd);
            l.hasEquals = eq < te;
            if (l.hasEquals) {
                l.valueBegin = eq + 1;
                l.valueEnd = te;
                Trim(u, &l.valueBegin, &l.valueEnd);
                if (l.valueBegin == l.valueEnd) l.valueBegin = l.valueEnd = eq + 1;
            } else {
                // Without "=" the insert point is right behind the name, so that "=5" put there
                // turns "rate" into "rate=5".
                l.valueBegin = l.valueEnd = l.nameEnd;
            }
        }
        lines.push_back(l);
        start = l.next;
    }
    return lines;
}

// Appends UTF-16 `text` to `out` in the file's encoding.
bool Encode(const std::wstring& text, Encoding encoding, const CodePageEncoder& toCodePage,
            Units* out, std::string* problem) {
    // ASCII characters have the same single-byte form in the code page and in UTF-8, so such text
    // needs no conversion and cannot fail.
    const bool ascii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be || ascii) {
        for (const wchar_t c : text) out->push_back(static_cast<char16_t>(c));
        return true;
    }
    if (encoding == Encoding::CodePage) {
        std::string bytes;
        // An absent encoder is treated like one that refuses: the text is rejected rather than
        // written with a substitute character.
        if (!toCodePage || !toCodePage(text, &bytes)) {
            *problem =
                "a character of the value has no counterpart in this file's code page (save the "
                "file as UTF-16 or UTF-8 with a byte-order mark to use it)";
            return false;
        }
        // Through unsigned char, since a signed char would widen the byte 0xE9 to 0xFFE9 instead
        // of 0x00E9.
        for (const char b : bytes) out->push_back(static_cast<unsigned char>(b));
        return true;
    }
    // UTF-8, surrogate pairs joined. Half a pair has no UTF-8 form: it would read back as
    // a replacement character.
    Units units;
    for (const wchar_t c : text) units.push_back(static_cast<char16_t>(c));
    // Only checks: a high half directly followed by a low half is stepped over as a pair, and any
    // other half refuses the text. Nothing has been added to `out` by then.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        const bool high = c >= 0xD800 && c < 0xDC00;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            *problem =
                "the value holds half of a UTF-16 surrogate pair, which a UTF-8 file cannot hold";
            return false;
        }
    }
    for (const char b : Utf8(units)) out->push_back(static_cast<unsigned char>(b));
    return true;
}

// The file's encoding (by its byte-order mark) and the units of its text after the mark.
void Decode(const std::string& file, Encoding* encoding, std::size_t* bom, Units* u,
            std::string* tail) {
    *encoding = Encoding::CodePage;
    *bom = 0;
    // Unsigned, so that bytes from 0x80 up compare with the mark's values and combine into units
    // without sign extension.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
    if (file.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        *encoding = Encoding::Utf8;
        *bom = 3;
    } else if (file.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        *encoding = Encoding::Utf16Le;
        *bom = 2;
    } else if (file.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        *encoding = Encoding::Utf16Be;
        *bom = 2;
    }
    u->clear();
    tail->clear();
    if (*encoding == Encoding::Utf16Le || *encoding == Encoding::Utf16Be) {
        std::size_t i = *bom;
        // Takes whole pairs only. For the five bytes FF FE 41 00 0D it reads one unit, "A", stops
        // at i = 4 and leaves 0D for the tail.
        for (; i + 1 < file.size(); i += 2) {
            u->push_back(*encoding == Encoding::Utf16Le
                             ? static_cast<char16_t>(byte(i) | (byte(i + 1) << 8))
                             : static_cast<char16_t>((byte(i) << 8) | byte(i + 1)));
        }
        *tail = file.substr(i);
    } else {
        // One unit a byte, with no check of the UTF-8, so even malformed bytes come out again as
        // they went in.
        for (std::size_t i = *bom; i < file.size(); ++i) u->push_back(byte(i));
    }
}

// Offsets count units in the original text, not in the text already edited. `remove` of 0 is a
// pure insertion, an empty `insert` a pure deletion.
struct Edit {
    std::size_t at;
    std::size_t remove;
    Units insert;
    bool newLine;  // a line added after the one that ends at `at`, not a change within it
};

}  // namespace

// `*edited` is assigned only after every value has been encoded, so a return of false leaves it as
// it was and puts the reason in `*problem`.
bool EditIni(const std::string& file, const std::vector<IniAssignment>& assignments,
             const CodePageEncoder& toCodePage, std::string* edited, std::string* problem,
             const std::vector<IniMisspelled>& misspelled) {
    Encoding encoding = Encoding::CodePage;
    std::size_t bom = 0;
    Units u;
    std::string tail;  // an odd last byte of a UTF-16 file, kept as it is
    Decode(file, &encoding, &bom, &u, &tail);
    if (file.empty()) {
        // An empty file has no encoding to keep. One value character beyond ASCII makes it UTF-16
        // little-endian, which can hold it whatever the code page; otherwise it stays an 8-bit
        // file without a mark.
        for (const IniAssignment& a : assignments) {
            for (const wchar_t c : a.value) {
                if (c >= 0x80) encoding = Encoding::Utf16Le;
            }
        }
    }
    const std::vector<Line> lines = SplitLines(u);
    Units eol = u"\r\n";
    // New lines take the first line end found in the file, so a file with "\n" gets "\n". "\r\n"
    // serves only when there is none.
    for (const Line& l : lines) {
        if (l.next > l.end) {
            eol = u.substr(l.end, l.next - l.end);
            break;
        }
    }

    std::vector<Edit> edits;
    Units appended;  // new sections at the end
    std::vector<std::wstring> newSections;
    std::vector<std::vector<const IniAssignment*>> newKeys;
    for (std::size_t index = 0; index < assignments.size(); ++index) {
        const IniAssignment& a = assignments[index];
        const IniMisspelled* wrong = nullptr;
        // `of` is an index into `assignments`. When several entries name the same assignment, the
        // last one with a key counts.
        for (const IniMisspelled& m : misspelled) {
            if (m.of == index && !m.key.empty()) wrong = &m;
        }
        Units value;
        if (!Encode(a.value, encoding, toCodePage, &value, problem)) return false;
        Units keyText;
        Encode(a.key, encoding, toCodePage, &keyText, problem);

        // lines.size() stands for "not found" here and for `stray`. The first section of the name
        // is taken; a later one of the same name is not edited.
        std::size_t header = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].section && SameName(u, lines[i].nameBegin, lines[i].nameEnd, a.section)) {
                header = i;
                break;
            }
        }
        // The misspelled line of this key, if it is there.
        std::size_t stray = lines.size();
        if (wrong != nullptr) {
            // Looks only in the first section with the misspelled entry's name, which may differ
            // from the section the key belongs in. `firstSeen` keeps a second section of that name
            // out.
            bool inSection = false;
            bool firstSeen = false;
            for (std::size_t i = 0; i < lines.size() && stray == lines.size(); ++i) {
                const Line& l = lines[i];
                if (l.section) {
                    const bool named =
                        SameName(u, l.nameBegin, l.nameEnd, wrong->section) && !firstSeen;
                    if (named) firstSeen = true;
                    inSection = named;
                } else if (inSection && !l.blank &&
                           SameName(u, l.nameBegin, l.nameEnd, wrong->key)) {
                    stray = i;
                }
            }
        }
        // True when the misspelled line lies in the target section itself, that is, below its
        // header with no other header between. Only then can it be renamed in place.
        const bool strayHere = stray < lines.size() && stray > header &&
                               std::none_of(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1,
                                            lines.begin() + static_cast<std::ptrdiff_t>(stray),
                                            [](const Line& l) { return l.section; });
        if (header == lines.size()) {
            // There is no section to rename it in, so the misspelled line is deleted whole, line
            // end included, and the key is written with its new section.
            if (stray < lines.size()) {
                const Line& l = lines[stray];
                edits.push_back({l.begin, l.next - l.begin, Units(), false});
            }
            std::size_t s = 0;
            while (s < newSections.size() && newSections[s] != a.section) ++s;
            if (s == newSections.size()) {
                newSections.push_back(a.section);
                newKeys.emplace_back();
            }
            // Collected rather than written at once, so that several keys of one new section share
            // a single header. The pointers refer to the caller's `assignments`, which does not
            // change here.
            newKeys[s].push_back(&a);
            continue;
        }
        std::size_t last = header;  // the section's last line that is not blank or a comment
        bool found = false;
        for (std::size_t i = header + 1; i < lines.size() && !lines[i].section; ++i) {
            const Line& l = lines[i];
            if (l.blank) continue;
            const char16_t first = u[l.nameBegin];
            // Comments do not move `last`, so a new key goes right below the last key line, above
            // comments and blank lines that close the section and may belong to the next one.
            if (first != u';' && first != u'#') last = i;
            if (SameName(u, l.nameBegin, l.nameEnd, a.key)) {
                // Only the value's own span is replaced, so blanks around "=" stay: "rate = 3"
                // becomes "rate = 5". The first line of the key is changed, and a repeated one
                // below is left.
                Units insert = l.hasEquals ? Units() : Units(u"=");
                insert += value;
                edits.push_back({l.valueBegin, l.valueEnd - l.valueBegin, insert, false});
                found = true;
                break;
            }
        }
        if (stray < lines.size() && (found || !strayHere)) {
            // The key has its own line (now or below): the misspelled one goes.
            const Line& l = lines[stray];
            edits.push_back({l.begin, l.next - l.begin, Units(), false});
        } else if (stray < lines.size()) {
            // Renamed in place: its blanks, its place and its line end kept.
            const Line& l = lines[stray];
            // Name and value are two separate edits, which keeps the text between them: " prt = 3"
            // becomes " port = 5". Without "=" there is nothing between to keep, and one edit
            // writes the whole pair.
            if (l.hasEquals) {
                edits.push_back({l.nameBegin, l.nameEnd - l.nameBegin, keyText, false});
                edits.push_back({l.valueBegin, l.valueEnd - l.valueBegin, value, false});
            } else {
                edits.push_back(
                    {l.nameBegin, l.nameEnd - l.nameBegin, keyText + u"=" + value, false});
            }
            continue;
        }
        if (found) continue;
        const Line& after = lines[last];
        Units insert;
        // The break then goes before the new line, and the file still ends without one: "[S]\na=1"
        // becomes "[S]\na=1\nb=2".
        if (after.next == after.end) insert += eol;  // the file's last line had no line end
        insert += keyText + u"=" + value;
        if (after.next > after.end) insert += eol;
        edits.push_back({after.next, 0, insert, true});
    }
    for (std::size_t s = 0; s < newSections.size(); ++s) {
        Units name;
        Encode(newSections[s], encoding, toCodePage, &name, problem);
        appended += u"[" + name + u"]" + eol;
        for (const IniAssignment* a : newKeys[s]) {
            Units keyText;
            Units value;
            Encode(a->key, encoding, toCodePage, &keyText, problem);
            // Each value already went through Encode in the loop above, where a refusal ended the
            // edit, so the result is not tested again.
            Encode(a->value, encoding, toCodePage, &value, problem);
            appended += keyText + u"=" + value + eol;
        }
    }
    // Without this break the new header would be glued to the last line, as in "x=1[B]", and not
    // be read as a section.
    if (!appended.empty() && !lines.empty() && lines.back().next == lines.back().end) {
        appended = eol + appended;
    }

    // In the order of the file; where a line without its line end gets a new value and a
    // new line after it, the value comes first. New lines at one place keep the order given.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        // For the text "a=" both edits lie at offset 2. The value first gives "a=5" with the new
        // line below; the other way round, 5 would end up behind the new key.
        return a.at < b.at || (a.at == b.at && !a.newLine && b.newLine);
    });
    Units out;
    std::size_t at = 0;
    // Copies the untouched text up to each edit, adds its insert and steps over what it removes.
    // This relies on edits that are sorted and do not overlap, as `e.at - at` is unsigned.
    for (const Edit& e : edits) {
        out.append(u, at, e.at - at);
        out += e.insert;
        at = e.at + e.remove;
    }
    out.append(u, at, Units::npos);
    out += appended;

    // The mark is copied from the original bytes, since the units begin after it. A new UTF-16
    // file has none to copy and gets its own below.
    edited->assign(file, 0, bom);
    if (file.empty() && encoding == Encoding::Utf16Le) *edited = "\xFF\xFE";
    for (const char16_t c : out) {
        if (encoding == Encoding::Utf16Le) {
            edited->push_back(static_cast<char>(c & 0xFF));
            edited->push_back(static_cast<char>(c >> 8));
        } else if (encoding == Encoding::Utf16Be) {
            edited->push_back(static_cast<char>(c >> 8));
            edited->push_back(static_cast<char>(c & 0xFF));
        } else {
            // In the 8-bit encodings each unit holds one byte, so the cast loses nothing.
            edited->push_back(static_cast<char>(c));
        }
    }
    *edited += tail;
    return true;
}

// Lists the names in file order, each section entry followed by its keys; FindIniValue depends on
// that order. Keys above the first section are left out, and a section without keys still has its
// entry.
std::vector<IniName> ListIni(const std::string& file) {
    Encoding encoding = Encoding::CodePage;
    std::size_t bom = 0;
    Units u;
    std::string tail;
    Decode(file, &encoding, &bom, &u, &tail);
    std::vector<IniName> names;
    std::wstring section;
    bool inSection = false;
    for (const Line& l : SplitLines(u)) {
        if (l.blank) continue;
        const std::wstring name(u.begin() + static_cast<std::ptrdiff_t>(l.nameBegin),
                                u.begin() + static_cast<std::ptrdiff_t>(l.nameEnd));
        if (l.section) {
            section = name;
            inSection = true;
            names.push_back({section, L"", true, L""});
            continue;
        }
        // "=" stands in for the first character of an empty name, so a line such as "=5" is not
        // taken for a comment and is listed with an empty key.
        const wchar_t first = name.empty() ? L'=' : name[0];
        if (first == L';' || first == L'#' || !inSection) continue;
        std::wstring value;
        if (l.hasEquals) {
            value.assign(u.begin() + static_cast<std::ptrdiff_t>(l.valueBegin),
                         u.begin() + static_cast<std::ptrdiff_t>(l.valueEnd));
        }
        names.push_back({section, name, false, value});
    }
    return names;
}

// Searches the first section of the name only: a key found just in a second section of that name
// gives false. `*value` is then left unchanged, and an existing key with an empty value gives
// true.
bool FindIniValue(const std::vector<IniName>& names, const std::wstring& section,
                  const std::wstring& key, std::wstring* value) {
    bool inFirst = false;
    bool seen = false;
    for (const IniName& n : names) {
        if (n.isSection) {
            inFirst = !seen && SameName(n.section, section);
            seen = seen || inFirst;
            continue;
        }
        if (inFirst && SameName(n.key, key)) {
            *value = n.value;
            return true;
        }
    }
    return false;
}

// Counts what would change if each line were written back trimmed, without blanks around its first
// "=", ended by "\r\n", and with the blank lines gone. Nothing is written.
ProfileRewrite RewriteOfProfileWrite(const std::string& file) {
    Encoding encoding = Encoding::CodePage;
    std::size_t bom = 0;
    Units u;
    std::string tail;
    Decode(file, &encoding, &bom, &u, &tail);
    ProfileRewrite r;
    const auto text = [&](std::size_t begin, std::size_t end) {
        return std::wstring(u.begin() + static_cast<std::ptrdiff_t>(begin),
                            u.begin() + static_cast<std::ptrdiff_t>(end));
    };
    for (const Line& l : SplitLines(u)) {
        if (l.blank) {
            ++r.blankLinesDropped;
            continue;
        }
        ++r.lines;
        // A last line without a line end compares as empty text and so counts as changed too.
        if (u.compare(l.end, l.next - l.end, u"\r\n") != 0) ++r.lineEndsChanged;
        std::wstring after;
        if (l.section) {
            // Rebuilt from the name alone, so text after the closing bracket is lost: "[a] x"
            // becomes "[a]" and counts as trimmed.
            after = L"[" + text(l.nameBegin, l.nameEnd) + L"]";
        } else {
            after = text(l.nameBegin, l.nameEnd);
            if (l.hasEquals) after += L"=" + text(l.valueBegin, l.valueEnd);
        }
        const std::wstring before = text(l.begin, l.end);
        if (before == after) continue;
        // The count is tested before it is raised, so only the first changed line is kept as the
        // example, such as " a = 1" and "a=1".
        if (r.linesTrimmed++ == 0) {
            r.firstBefore = before;
            r.firstAfter = after;
        }
    }
    return r;
}

}  // namespace setupkit
