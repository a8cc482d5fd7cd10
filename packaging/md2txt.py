#!/usr/bin/env python3
"""Turns the user docs (Markdown) into plain text with CRLF line ends, which opens in
Notepad on any Windows PC. Links to other docs point at their .txt; pictures are copied
beside the text and named in it.

"<version>" in a doc becomes the release's version, so that the text names the very
files of its package.

Usage: md2txt.py VERSION OUT_DIR DOC.md...   (OUT_DIR is emptied first)
"""
import os
import re
import shutil
import sys

LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")


def link_target(target):
    path, _, _ = target.partition("#")
    if path.endswith(".md") and "://" not in path:
        return os.path.basename(path)[:-3] + ".txt"
    return path


def inline(text, pictures):
    def repl(m):
        picture, label, target = m.group(1), m.group(2), m.group(3)
        if picture:
            pictures.append(target)
            name = target.replace("/", "\\")  # as Explorer shows the path
            return "[picture %s: %s]" % (name, label) if label else "[picture %s]" % name
        dest = link_target(target)
        if not dest:
            return label
        if label == dest or label.endswith(".md"):
            return dest
        return "%s (%s)" % (label, dest)

    text = LINK.sub(repl, text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    text = re.sub(r"`([^`]+)`", r"\1", text)
    return text


def table_lines(rows, pictures):
    """A Markdown table as columns padded with blanks, the header underlined."""
    cells = [
        [inline(c.strip(), pictures) for c in row.strip().strip("|").split("|")]
        for row in rows
        if not re.match(r"\|[\s:|-]+\|$", row.strip())
    ]
    widths = [
        max(len(r[i]) if i < len(r) else 0 for r in cells)
        for i in range(max(len(r) for r in cells))
    ]
    out = []
    for n, row in enumerate(cells):
        out.append("  ".join(c.ljust(w) for c, w in zip(row, widths)).rstrip())
        if n == 0:
            out.append("  ".join("-" * w for w in widths))
    return out


def convert(lines, pictures):
    out = []
    in_code = False
    table = []
    for line in lines + [""]:
        if table and not line.startswith("|"):
            out.extend(table_lines(table, pictures))
            table = []
        if line.lstrip().startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            out.append("    " + line if line else "")
            continue
        if line.startswith("|"):
            table.append(line)
            continue
        heading = re.match(r"(#+)\s+(.*)", line)
        if heading:
            title = inline(heading.group(2), pictures)
            if out and out[-1] != "":
                out.append("")
            out.append(title)
            if len(heading.group(1)) <= 2:
                out.append(("=" if len(heading.group(1)) == 1 else "-") * len(title))
            continue
        out.append(inline(line, pictures))
    return out


def main():
    version, out_dir, docs = sys.argv[1], sys.argv[2], sys.argv[3:]
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    for doc in docs:
        with open(doc, encoding="utf-8") as f:
            lines = f.read().splitlines()
        pictures = []
        text = convert([line.replace("<version>", version) for line in lines], pictures)
        name = os.path.splitext(os.path.basename(doc))[0] + ".txt"
        with open(os.path.join(out_dir, name), "w", encoding="utf-8", newline="\r\n") as f:
            f.write("\n".join(text).rstrip("\n") + "\n")
        for picture in pictures:
            if "://" in picture:
                continue
            src = os.path.join(os.path.dirname(doc), picture)
            dest = os.path.normpath(os.path.join(out_dir, picture))
            if not dest.startswith(os.path.normpath(out_dir) + os.sep):
                sys.exit("md2txt: %s: picture outside the docs: %s" % (doc, picture))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copyfile(src, dest)


if __name__ == "__main__":
    main()
