#!/usr/bin/env python3
"""Writes the table of every hook entry of the program for the test of the
hook tables (hook_entries_test.cc).

Usage: hook_table.py <source dir> <output .cc> <folder>...

It reads the headers of the given folders (and their subfolders) for hook
groups, `struct <name>_hooks { ... };` whose members are function pointers,
and for the sets made of them, `extern hook_set<group> name;`. Each entry
becomes one row: group, entry, the header and line that declare it, whether
the comment above it says "Empty in the program" (the entry is meant to
have neither an install nor a default), and a function that tells how the
set holds it. A group whose size is not its entries' is refused when the
table compiles, so an entry the reading missed cannot pass unseen.
"""

import os
import re
import sys

MARKER = "Empty in the program"


def blank_comments(text):
    """The text with comments and literals turned to blanks (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def groups_of(path, relative):
    """[(group, [(entry, line, marked)])] and {group: set} of one header."""
    with open(path, encoding="utf-8") as f:
        raw = f.read()
    code = blank_comments(raw)
    groups = []
    for m in re.finditer(r"\bstruct\s+(\w+_hooks)\s*\{", code):
        entries = []
        depth, paren = 1, 0
        segment = m.end()
        i = m.end()
        while i < len(code) and depth:
            c = code[i]
            if c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
            elif c == "(":
                if paren == 0 and depth == 1:
                    e = re.match(r"\(\s*\*\s*(\w+)\s*\)\s*\(", code[i:])
                    if e:
                        line = raw.count("\n", 0, i) + 1
                        entries.append((e.group(1), line, MARKER in raw[segment:i]))
                paren += 1
            elif c == ")":
                paren -= 1
            elif c == ";" and paren == 0 and depth == 1:
                segment = i + 1
            i += 1
        groups.append((m.group(1), entries, relative))
    sets = {g: s for g, s in re.findall(r"\bextern\s+hook_set<\s*(\w+)\s*>\s+(\w+)\s*;", code)}
    return groups, sets


def main():
    if len(sys.argv) < 4:
        sys.stderr.write("usage: hook_table.py <source dir> <output .cc> <folder>...\n")
        return 2
    top, output, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    groups, sets, set_headers, headers, seen = [], {}, {}, {}, set()
    for folder in sorted(set(folders)):
        for dirpath, dirnames, filenames in os.walk(os.path.join(top, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(".h"):
                    continue
                path = os.path.join(dirpath, name)
                relative = os.path.relpath(path, top)
                if relative in seen:
                    continue
                seen.add(relative)
                found, found_sets = groups_of(path, relative)
                groups += found
                for group, set_name in found_sets.items():
                    sets[group] = set_name
                    set_headers[group] = relative
                    headers[relative] = True
    lines = [
        "// Written by tests/program/hook_table.py at build time: every hook",
        "// entry of the program's headers. Do not edit.",
        '#include "tests/program/hook_table.h"',
        "",
    ]
    lines += ['#include "%s"' % h for h in sorted(headers)]
    lines += ["", "namespace vantrel {", "namespace {", "",
              "template <class group, class function>",
              "hook_state state_of(hook_set<group> const& set, function group::*entry) {",
              "  if (set.installed().*entry) return hook_state::installed;",
              "  if (set.defaults().*entry) return hook_state::by_default;",
              "  return hook_state::empty;",
              "}", ""]
    rows = []
    for group, entries, header in groups:
        set_name = sets.get(group)
        if set_name:
            lines.append("static_assert(sizeof(%s) == %d * sizeof(void (*)()),"
                         % (group, len(entries)))
            lines.append('              "%s: %s has members the hook table does not list");'
                         % (header, group))
        for entry, line, marked in entries:
            if set_name:
                state = "[] { return state_of(%s, &%s::%s); }" % (set_name, group, entry)
            else:
                state = "nullptr"
            rows.append('    {"%s", "%s", "%s", %d, %s, %s},'
                        % (group, entry, header, line, "true" if marked else "false", state))
    # A set whose group the reading found no struct of (a group not named
    # "..._hooks", say): one row without entries, which the test reports.
    read = {group for group, _, _ in groups}
    for group in sorted(g for g in sets if g not in read):
        rows.append('    {"%s", "", "%s", 0, false, nullptr},' % (group, set_headers[group]))
    lines += ["", "}  // namespace", "",
              "std::vector<hook_entry_row> const& program_hook_entries() {",
              "  static std::vector<hook_entry_row> const rows = {"]
    lines += rows
    lines += ["  };", "  return rows;", "}", "", "}  // namespace vantrel", ""]
    text = "\n".join(lines)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
