#!/usr/bin/env python3
"""Braces always: every if, else, for and while controls a block in braces.

clang-format (version 14 here) cannot add them, so this check finds a statement that goes without
them. It reads the files given (or every C++ file git knows), blanks out comments, strings,
character literals and preprocessor lines, and then looks at what follows each keyword's
condition. Exit status 1 names every place found.
"""

import re
import subprocess
import sys

KEYWORD = re.compile(r"\b(if|for|while|else)\b")


def blank(text):
    """The text with comments, literals and preprocessor lines turned into spaces (lines kept)."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # a preprocessor line, with its continuations
            while i < n and not (text[i] == "\n" and text[i - 1] != "\\"):
                out.append("\n" if text[i] == "\n" else " ")
                i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        raw = re.match(r'R"([^()\\ ]{0,16})\(', text[i:i + 20])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + raw.group(1) + '"', i)
            end = n if end < 0 else end + len(raw.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def skip_space(code, i):
    while i < len(code) and code[i].isspace():
        i += 1
    return i


def after_parentheses(code, i):
    """The index just past the parenthesised group that starts at i, or -1."""
    if i >= len(code) or code[i] != "(":
        return -1
    depth = 0
    for j in range(i, len(code)):
        if code[j] == "(":
            depth += 1
        elif code[j] == ")":
            depth -= 1
            if depth == 0:
                return j + 1
    return -1


def faults_in(code):
    """Line numbers of the keywords whose statement has no braces."""
    found = []
    for match in KEYWORD.finditer(code):
        word, i = match.group(1), skip_space(code, match.end())
        if word == "else":
            if code.startswith("{", i) or re.match(r"if\b", code[i:i + 3]):
                continue
        else:
            if word == "if" and re.match(r"constexpr\b", code[i:i + 10]):
                i = skip_space(code, i + len("constexpr"))
            end = after_parentheses(code, i)
            if end < 0:
                continue  # not a statement: a word in a macro's arguments, say
            i = skip_space(code, end)
            if code.startswith("{", i):
                continue
            before = code[:match.start()].rstrip()
            if word == "while" and code.startswith(";", i) and before.endswith("}"):
                continue  # the end of a do ... while
        found.append(code.count("\n", 0, match.start()) + 1)
    return found


def main(paths):
    if not paths:
        listed = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True,
                                text=True, check=True)
        paths = listed.stdout.split()
    faults = 0
    for path in paths:
        with open(path, encoding="utf-8") as source:
            for line in faults_in(blank(source.read())):
                print(f"  {path}:{line}: a statement without braces")
                faults += 1
    if faults:
        print(f"{faults} statements without braces: every if, else, for and while takes a block.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
