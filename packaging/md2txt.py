#!/usr/bin/env python3
"""Turns the user docs (Markdown) into plain text for Notepad on any Windows PC: UTF-8
with a byte-order mark (without one, Notepad of older Windows shows a dash as three
odd characters), CRLF line ends, no line over 100 columns and no Markdown left.

- Paragraphs and list items are joined before their marks are taken away, so a code
  span or a link broken across two lines goes as a whole, then wrapped at 100 columns.
- A link to a doc that is shipped becomes "label (see name.txt)", or the name alone
  when the label is the doc's name ('"label" in name.txt' after a "see"); a link to
  anything that is not shipped (a developer page, a file of the repository, a section
  of the same doc) keeps its label only; a web link keeps its address in brackets.
- Headings are underlined; tables are laid out in columns, each cell wrapped to fit 100
  columns; code blocks are indented by four blanks.
- Pictures are copied beside the text and named in it.
- "<version>" becomes the release's version, so the text names the very files of its
  package.

Usage: md2txt.py VERSION OUT_DIR [--docs-folder NAME] [--readme START.md] DOC.md...
The docs go into OUT_DIR/NAME ("Ondak docs" unless given; OUT_DIR is emptied first); the
start-here file, when given, becomes OUT_DIR/README.txt, its links pointing into NAME.
"""
import argparse
import os
import re
import shutil
import textwrap

WIDTH = 100
LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")
LIST_ITEM = re.compile(r"(\s*)([-*]|\d+\.)\s+")


class Doc:
    """What converting one doc needs to know: the shipped docs (names of their .txt),
    the folder that links are seen from, and the pictures found."""

    def __init__(self, shipped, link_prefix=""):
        self.shipped = shipped
        self.link_prefix = link_prefix
        self.pictures = []

    def link(self, label, target, after_see):
        """The text of a link; `after_see` when the text before it ends in "see"."""
        if "://" in target:
            return label if label == target else "%s (%s)" % (label, target)
        path = target.partition("#")[0]
        stem = os.path.basename(path)[:-3]
        name = stem + ".txt" if path.endswith(".md") else None
        if name not in self.shipped:
            return label  # a section of this doc, a developer page, a repository file
        name = self.link_prefix + name
        if label.lower() in (stem.lower(), stem.lower() + ".md", name.lower()):
            return name
        if after_see:
            return '"%s" in %s' % (label, name)
        return "%s (see %s)" % (label, name)

    def inline(self, text):
        def repl(m):
            picture, label, target = m.group(1), m.group(2), m.group(3)
            if picture:
                self.pictures.append(target)
                name = target.replace("/", "\\")  # as Explorer shows the path
                return "[picture %s: %s]" % (name, label) if label else "[picture %s]" % name
            after_see = re.search(r"\bsee\s*\(?$", m.string[: m.start()], re.I) is not None
            return self.link(self.inline(label), target, after_see)

        text = LINK.sub(repl, text)
        text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
        text = re.sub(r"`([^`]+)`", r"\1", text)
        return text


def wrap(text, lead="", indent=None, width=WIDTH):
    """Text filled to `width` columns; long words (paths) are not broken."""
    return textwrap.wrap(
        text,
        width=width,
        initial_indent=lead,
        subsequent_indent=indent if indent is not None else " " * len(lead),
        break_long_words=False,
        break_on_hyphens=False,
    ) or [lead.rstrip()]


def column_widths(natural, gap):
    """Column widths that fit WIDTH: the narrow columns keep their width, the room left
    is shared among the wide ones."""
    room = WIDTH - gap * (len(natural) - 1)
    widths = list(natural)
    if sum(widths) <= room:
        return widths
    order = sorted(range(len(natural)), key=lambda i: natural[i])
    left, count = room, len(natural)
    for i in order:
        share = left // count
        widths[i] = min(natural[i], share)
        left -= widths[i]
        count -= 1
    return widths


def table_lines(rows, doc):
    """A Markdown table as columns padded with blanks, the header underlined, each cell
    wrapped within its column."""
    cells = [
        [doc.inline(c.strip()) for c in row.strip().strip("|").split("|")]
        for row in rows
        if not re.match(r"\|[\s:|-]+\|$", row.strip())
    ]
    n = max(len(r) for r in cells)
    cells = [r + [""] * (n - len(r)) for r in cells]
    gap = 2
    widths = column_widths([max(len(r[i]) for r in cells) for i in range(n)], gap)
    out = []
    for k, row in enumerate(cells):
        parts = [wrap(c, width=max(w, 1)) if c else [""] for c, w in zip(row, widths)]
        for line in range(max(len(p) for p in parts)):
            texts = [p[line] if line < len(p) else "" for p in parts]
            out.append((" " * gap).join(t.ljust(w) for t, w in zip(texts, widths)).rstrip())
        if k == 0:
            out.append((" " * gap).join("-" * w for w in widths))
    return out


def blocks(lines):
    """The doc as blocks: ("code", lines), ("table", rows), ("heading", level, text),
    ("text", lead, joined text) for a paragraph or list item, ("blank",)."""
    in_code, code, table, para = False, [], [], None
    for line in lines + [""]:
        if in_code:
            if line.lstrip().startswith("```"):
                in_code = False
                yield ("code", code)
                code = []
            else:
                code.append(line)
            continue
        if table and not line.startswith("|"):
            yield ("table", table)
            table = []
        item = LIST_ITEM.match(line)
        ends_para = (
            not line.strip()
            or line.lstrip().startswith("```")
            or line.startswith(("|", "#"))
            or item is not None
        )
        if para is not None and ends_para:
            yield ("text", para[0], " ".join(para[1]))
            para = None
        if line.lstrip().startswith("```"):
            in_code = True
        elif line.startswith("|"):
            table.append(line)
        elif re.match(r"#+\s", line):
            hashes, title = line.split(None, 1)
            yield ("heading", len(hashes), title.strip())
        elif not line.strip():
            yield ("blank",)
        elif item is not None:
            para = (item.group(0), [line[item.end() :].strip()])
        elif para is not None:
            para[1].append(line.strip())
        else:
            para = ("", [line.strip()])


def convert(lines, doc):
    out = []
    for block in blocks(lines):
        kind = block[0]
        if kind == "code":
            for line in block[1]:
                # A line of program output too long for the page goes on, further in.
                lead = "    " + line[: len(line) - len(line.lstrip())]
                out.extend(wrap(line.strip(), lead, lead + "    ") if line else [""])
        elif kind == "table":
            out.extend(table_lines(block[1], doc))
        elif kind == "heading":
            title = doc.inline(block[2])
            if out and out[-1] != "":
                out.append("")
            out.append(title)
            out.append(("=" if block[1] == 1 else "-") * len(title))
        elif kind == "text":
            lead = block[1].replace("*", "-")
            out.extend(wrap(doc.inline(block[2]), lead, " " * len(lead)))
        elif not out or out[-1] != "":
            out.append("")
    return out


def write_text(path, lines):
    with open(path, "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write("\n".join(lines).rstrip("\n") + "\n")


def copy_pictures(doc_path, pictures, out_dir):
    for picture in pictures:
        if "://" in picture:
            continue
        src = os.path.join(os.path.dirname(doc_path), picture)
        dest = os.path.normpath(os.path.join(out_dir, picture))
        if not dest.startswith(os.path.normpath(out_dir) + os.sep):
            raise SystemExit("md2txt: %s: picture outside the docs: %s" % (doc_path, picture))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(src, dest)


def read(path, version):
    with open(path, encoding="utf-8") as f:
        return [line.replace("<version>", version) for line in f.read().splitlines()]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("version")
    p.add_argument("out_dir")
    p.add_argument("--docs-folder", default="Ondak docs", help="the docs' folder in OUT_DIR")
    p.add_argument("--readme", help="the start-here file, written as README.txt")
    p.add_argument("docs", nargs="+")
    a = p.parse_args()
    docs_dir = os.path.join(a.out_dir, a.docs_folder)
    shutil.rmtree(a.out_dir, ignore_errors=True)
    os.makedirs(docs_dir)
    shipped = {os.path.splitext(os.path.basename(d))[0] + ".txt" for d in a.docs}
    for path in a.docs:
        doc = Doc(shipped)
        text = convert(read(path, a.version), doc)
        write_text(os.path.join(docs_dir, os.path.basename(path)[:-3] + ".txt"), text)
        copy_pictures(path, doc.pictures, docs_dir)
    if a.readme:
        doc = Doc(shipped, a.docs_folder + "\\")
        write_text(os.path.join(a.out_dir, "README.txt"), convert(read(a.readme, a.version), doc))
        if doc.pictures:
            raise SystemExit("md2txt: %s: the start-here file shows no pictures" % a.readme)


if __name__ == "__main__":
    main()
