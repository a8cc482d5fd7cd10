// A scriptable file system behind the engine's file seam, for the native tests: folders,
// files, links (a junction or symbolic link, reported as a reparse point or not, as Windows
// and Wine differ), hard links, access refused, another program holding a file open with
// its sharing, and any single call failing with a chosen error. Paths are compared as
// written (the tests spell each one the same way every time).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setupkit/file_seam.h"

namespace fake {

using namespace setupkit;

// Keeps a small file system in a map from path to node and answers the calls of Files from it. A
// test builds the tree with Folder, File and Link, sets flags on nodes for refusals and sharing,
// plans errors with Fail and FailOpen, runs the code that uses Files, then inspects nodes and
// opens. Resolve follows the links on a path; Open returns a number into handles_, by which the
// calls on handles find the path again. A planned error is looked up before the call itself
// changes nodes, so a call that fails this way leaves the tree alone.
struct Node {
    enum Kind { Folder, File, Link } kind = File;
    std::string bytes;
    std::uint32_t attributes = 0;  // besides the folder bit
    std::wstring linkTo;           // a link: where it leads (it may lead nowhere)
    bool linkReparse = true;       // a link reported as a reparse point
    std::uint32_t hardLinks = 1;
    bool denyWrite = false;   // the file: opening it for writing is refused
    bool denyCreate = false;  // the folder: creating in it is refused
    // Another program holds it open: with this access and this sharing (0: nobody).
    std::uint32_t heldAccess = 0;
    std::uint32_t heldShare = 0;
    bool held = false;

    // Compares kind, contents, attributes, link target and hard link count. The flags that script
    // behaviour, such as denyWrite, held and linkReparse, are left out, so two states of a tree
    // can be equal even if a test changed those in between.
    bool operator==(const Node& o) const {
        return kind == o.kind && bytes == o.bytes && attributes == o.attributes &&
               linkTo == o.linkTo && hardLinks == o.hardLinks;
    }
};

// One Open as the caller asked for it: the path before links are followed, recorded even when the
// open then fails.
struct OpenCall {
    std::wstring path;
    std::uint32_t access, share, disposition, flags;
};

class FakeFiles final : public Files {
  public:
    std::map<std::wstring, Node> nodes;
    // The platform honours FILE_FLAG_OPEN_REPARSE_POINT (Windows: yes; Wine: no).
    bool honoursOpenReparse = true;
    std::vector<OpenCall> opens;
    std::vector<std::wstring> names;         // what RandomName gives, in turn (then counted names)
    std::function<void()> beforeMakeFolder;  // another program, just before a folder is made

    // Adds the folders above as well: for C:\a\b it adds C:, C:\a and C:\a\b. A node that already
    // exists higher up keeps its kind, so a link there stays a link, while the last one is turned
    // into a folder.
    void Folder(const std::wstring& path) {
        for (std::size_t at = path.find(L'\\'); at != std::wstring::npos;
             at = path.find(L'\\', at + 1)) {
            if (nodes.count(path.substr(0, at)) == 0) nodes[path.substr(0, at)].kind = Node::Folder;
        }
        nodes[path].kind = Node::Folder;
    }
    // The reference lets a test go on to set attributes, hard links or sharing. It stays valid
    // while other nodes come and go, as std::map keeps its elements in place, but not once this
    // path is erased.
    Node& File(const std::wstring& path, const std::string& bytes) {
        Folder(Parent(path));
        Node& n = nodes[path];
        n.kind = Node::File;
        n.bytes = bytes;
        return n;
    }
    Node& Link(const std::wstring& path, const std::wstring& to, bool reparse = true) {
        Folder(Parent(path));
        Node& n = nodes[path];
        n.kind = Node::Link;
        n.linkTo = to;
        n.linkReparse = reparse;
        return n;
    }
    // The next call of `call` ("Open", "Write", "Replace", "Move", "Delete", "MakeFolder",
    // "FinalPath", "Facts"), after `skip` that succeed, fails with `error`.
    void Fail(const std::string& call, std::uint32_t error, int skip = 0) {
        faults_.push_back({call, skip, error, {}});
    }
    // The same, counting only the opens of `path`.
    void FailOpen(const std::wstring& path, std::uint32_t error, int skip = 0) {
        faults_.push_back({"Open", skip, error, path});
    }
    bool Has(const std::wstring& path) const { return nodes.count(path) != 0; }
    const std::string& Bytes(const std::wstring& path) { return nodes.at(path).bytes; }

    std::uint32_t Attributes(const std::wstring& path, std::uint32_t* error) override {
        const std::wstring at = Resolve(path, true);
        auto it = nodes.find(at);
        // A missing name in an existing folder and a missing folder above it give different
        // errors, as on Windows.
        if (it == nodes.end()) {
            *error = nodes.count(Resolve(Parent(path), false)) ? fs::kErrorFileNotFound
                                                               : fs::kErrorPathNotFound;
            return fs::kInvalidAttributes;
        }
        if (it->second.kind == Node::Link) {
            // A reparse link is reported as such, with the folder bit added when its target is a
            // folder. A link that is not reported as one looks like its target instead, and like a
            // missing file when it leads nowhere.
            if (it->second.linkReparse) {
                auto target = nodes.find(Resolve(path, false));
                const bool folder = target != nodes.end() && target->second.kind == Node::Folder;
                return fs::kAttributeReparsePoint | (folder ? fs::kAttributeDirectory : 0);
            }
            it = nodes.find(Resolve(path, false));
            if (it == nodes.end()) {
                *error = fs::kErrorFileNotFound;
                return fs::kInvalidAttributes;
            }
        }
        return AttributesOf(it->second);
    }

    std::uint32_t Open(const std::wstring& path, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags,
                       fs::Handle* handle) override {
        opens.push_back({path, access, share, disposition, flags});
        if (const std::uint32_t e = Fault("Open", path)) return e;
        const bool itself = honoursOpenReparse && (flags & fs::kFlagOpenReparsePoint) != 0;
        const std::wstring link = Resolve(path, true);
        // Only a reparse point can be opened itself.
        const bool isLink =
            nodes.count(link) != 0 && nodes[link].kind == Node::Link && nodes[link].linkReparse;
        // The link itself is opened when the caller asks for it, the platform honours the flag and
        // the link is a reparse point; otherwise its target is opened.
        const std::wstring at = isLink && itself ? link : Resolve(path, false);
        if (disposition == fs::kCreateNew) {
            // Both names are checked, so a link that leads nowhere still counts as an existing
            // file and nothing is created at its target.
            if (nodes.count(link) != 0 || nodes.count(at) != 0) return fs::kErrorFileExists;
            auto parent = nodes.find(Parent(at));
            if (parent == nodes.end() || parent->second.kind != Node::Folder) {
                return fs::kErrorPathNotFound;
            }
            if (parent->second.denyCreate) return fs::kErrorAccessDenied;
            nodes[at].kind = Node::File;
            nodes[at].attributes = flags & fs::kAttributeTemporary;
        } else {
            auto it = nodes.find(at);
            if (it == nodes.end()) return fs::kErrorFileNotFound;
            Node& n = it->second;
            if (n.kind == Node::Folder && (flags & fs::kFlagBackupSemantics) == 0) {
                return fs::kErrorAccessDenied;
            }
            if (n.denyWrite && (access & fs::kGenericWrite) != 0) return fs::kErrorAccessDenied;
            if (n.held && Conflicts(n, access, share)) return fs::kErrorSharingViolation;
        }
        handles_.push_back({at, (flags & fs::kFlagDeleteOnClose) != 0, true});
        *handle = handles_.size();
        return 0;
    }

    std::uint32_t FinalPath(fs::Handle handle, std::wstring* path) override {
        if (const std::uint32_t e = Fault("FinalPath")) return e;
        *path = L"\\\\?\\" + handles_.at(handle - 1).path;
        return 0;
    }

    std::uint32_t Facts(fs::Handle handle, fs::Facts* facts) override {
        if (const std::uint32_t e = Fault("Facts")) return e;
        const Node& n = nodes.at(handles_.at(handle - 1).path);
        facts->attributes = n.kind == Node::Link ? fs::kAttributeReparsePoint : AttributesOf(n);
        facts->links = n.hardLinks;
        return 0;
    }

    std::uint32_t Write(fs::Handle handle, const std::string& bytes) override {
        if (const std::uint32_t e = Fault("Write")) return e;
        nodes.at(handles_.at(handle - 1).path).bytes = bytes;
        return 0;
    }

    std::uint32_t Read(fs::Handle handle, std::string* bytes) override {
        if (const std::uint32_t e = Fault("Read")) return e;
        *bytes = nodes.at(handles_.at(handle - 1).path).bytes;
        return 0;
    }

    void Close(fs::Handle handle) override {
        OpenHandle& h = handles_.at(handle - 1);
        // Checking h.open keeps a second Close on the same handle from erasing a file that has
        // since been made under that path.
        if (h.open && h.deleteOnClose) nodes.erase(h.path);
        h.open = false;
    }

    std::uint32_t Replace(const std::wstring& path, const std::wstring& with) override {
        if (const std::uint32_t e = Fault("Replace")) return e;
        const std::wstring at = Resolve(path, false);
        auto old = nodes.find(at);
        if (old == nodes.end()) return fs::kErrorFileNotFound;
        if (old->second.held && (old->second.heldShare & fs::kShareDelete) == 0) {
            return fs::kErrorSharingViolation;
        }
        Node replaced = nodes.at(Resolve(with, false));
        // The old file's attributes carry over to the replacement, as with ReplaceFile on Windows,
        // and must be read before the old node is overwritten. The rest, such as the hard link
        // count, comes from the new node.
        replaced.attributes = old->second.attributes;
        nodes.erase(Resolve(with, false));
        nodes[at] = replaced;
        return 0;
    }

    std::uint32_t Move(const std::wstring& from, const std::wstring& to) override {
        if (const std::uint32_t e = Fault("Move")) return e;
        if (nodes.count(to) != 0) return fs::kErrorAlreadyExists;
        const std::wstring source = Resolve(from, false);
        nodes[Resolve(to, false)] = nodes.at(source);
        nodes.erase(source);
        return 0;
    }

    std::uint32_t Delete(const std::wstring& path) override {
        if (const std::uint32_t e = Fault("Delete")) return e;
        // The last link is kept unresolved, so deleting a link removes the link and leaves its
        // target.
        return nodes.erase(Resolve(path, true)) != 0 ? 0 : fs::kErrorFileNotFound;
    }

    std::uint32_t MakeFolder(const std::wstring& path) override {
        // Runs before the planned error and the check for an existing name, so when the hook makes
        // this same folder, the call ends in kErrorAlreadyExists, as when another program wins the
        // race.
        if (beforeMakeFolder) beforeMakeFolder();
        if (const std::uint32_t e = Fault("MakeFolder")) return e;
        if (nodes.count(Resolve(path, true)) != 0) return fs::kErrorAlreadyExists;
        auto parent = nodes.find(Resolve(Parent(path), false));
        if (parent == nodes.end()) return fs::kErrorPathNotFound;
        if (parent->second.denyCreate) return fs::kErrorAccessDenied;
        nodes[Resolve(path, false)].kind = Node::Folder;
        return 0;
    }

    std::uint32_t RemoveFolder(const std::wstring& path) override {
        if (const std::uint32_t e = Fault("RemoveFolder")) return e;
        const std::wstring at = Resolve(path, true);
        for (const auto& n : nodes) {
            // The backslash is part of the comparison: for C:\a the node C:\a\b counts as content,
            // but C:\ab does not.
            if (n.first.size() > at.size() && n.first.compare(0, at.size() + 1, at + L"\\") == 0) {
                return 145;  // ERROR_DIR_NOT_EMPTY
            }
        }
        return nodes.erase(at) != 0 ? 0 : fs::kErrorFileNotFound;
    }

    std::wstring RandomName() override {
        // Scripted names make a clash with an existing file repeatable; after them come r1, r2 and
        // so on.
        if (!names.empty()) {
            const std::wstring n = names.front();
            names.erase(names.begin());
            return n;
        }
        return L"r" + std::to_wstring(++counted_);
    }

    static std::wstring Parent(const std::wstring& path) {
        const std::size_t slash = path.find_last_of(L'\\');
        return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    }

  private:
    struct Planned {
        std::string call;
        int skip;
        std::uint32_t error;
        std::wstring path;  // empty: any
    };
    struct OpenHandle {
        std::wstring path;
        bool deleteOnClose;
        bool open;
    };

    // Returns the error planned for this call, or 0. With skip 2 the first two matching calls
    // succeed, the third fails and the entry is removed, so the fourth succeeds again. The first
    // matching entry ends the search even while it is skipping, so a later one for the same calls
    // starts counting after the first is used up.
    std::uint32_t Fault(const std::string& call, const std::wstring& path = {}) {
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->call != call || (!it->path.empty() && it->path != path)) continue;
            if (it->skip-- > 0) return 0;
            const std::uint32_t e = it->error;
            faults_.erase(it);
            return e;
        }
        return 0;
    }

    static std::uint32_t AttributesOf(const Node& n) {
        return n.attributes | (n.kind == Node::Folder ? fs::kAttributeDirectory : 0);
    }

    // The path with every link on it followed (but the last one itself, with `keepLast`).
    std::wstring Resolve(const std::wstring& path, bool keepLast) const {
        std::wstring at;
        std::size_t begin = 0;
        for (int depth = 0; begin <= path.size() && depth < 64; ++depth) {
            std::size_t end = path.find(L'\\', begin);
            if (end == std::wstring::npos) end = path.size();
            at += (at.empty() ? L"" : L"\\") + path.substr(begin, end - begin);
            const bool last = end == path.size();
            auto it = nodes.find(at);
            while (it != nodes.end() && it->second.kind == Node::Link && !(last && keepLast)) {
                at = it->second.linkTo;
                it = nodes.find(at);
            }
            begin = end + 1;
        }
        return at;
    }

    std::vector<Planned> faults_;
    std::vector<OpenHandle> handles_;
    int counted_ = 0;

    // Sharing must agree both ways: the holder must share what the new open asks for, and the new
    // open must share what the holder already has. If the holder has write access and shares
    // reading, a reader that passes kShareRead alone still conflicts, because it does not allow
    // for the holder's writing.
    static bool Conflicts(const Node& n, std::uint32_t access, std::uint32_t share) {
        const bool read = (access & fs::kGenericRead) != 0;
        const bool write = (access & fs::kGenericWrite) != 0;
        if (!read && !write) return false;  // attributes only: no sharing applies
        return (read && (n.heldShare & fs::kShareRead) == 0) ||
               (write && (n.heldShare & fs::kShareWrite) == 0) ||
               ((n.heldAccess & fs::kGenericRead) != 0 && (share & fs::kShareRead) == 0) ||
               ((n.heldAccess & fs::kGenericWrite) != 0 && (share & fs::kShareWrite) == 0);
    }
};

}  // namespace fake
