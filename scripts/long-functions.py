#!/usr/bin/env python3
"""Lists the function bodies of the C++ sources under src/ that are longer than
a limit, counted from the first line of the signature to the closing brace.
    scripts/long-functions.py [limit, default 60]
Prints "lines path:line name", longest first, and exits 1 when there is one.
Comments, strings and preprocessor lines are blanked before the braces are
matched; lambdas, control statements and initialiser lists are not
functions; a function defined inside a class counts as one."""
import pathlib
import re
import sys

CONTROL = re.compile(r"\b(if|for|while|switch|catch|do|else|return)\b")
SCOPE = re.compile(r"^(namespace|class|struct|enum|union)\b")


def blank(text):
    """The text with comments, string and character literals and preprocessor
    lines replaced by spaces, newlines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i) or (text[i] == "#" and (i == 0 or text[i - 1] == "\n")):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] in "\"'":
            j = i + 1
            while j < n and text[j] != text[i]:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            out.append(text[i])
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def function_name(head):
    """The name of the function whose signature ends `head`, or None."""
    head = re.sub(r"\[\[[^\]]*\]\]", " ", " ".join(head.split()))
    if "(" not in head or SCOPE.match(head):
        return None
    before = head[: head.find("(")]
    if not before.strip() or CONTROL.search(before) or re.search(r"[=\[\]]", before):
        return None
    return before.split()[-1]


def long_functions(path, shown, limit):
    text = blank(path.read_text(errors="replace"))
    stack, line = [], 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            k = i - 1
            while k >= 0 and text[k] not in ";{}":
                k -= 1
            head = text[k + 1 : i]
            start = line - head.count("\n") + head[: len(head) - len(head.lstrip())].count("\n")
            stack.append((function_name(head), start))
        elif c == "}" and stack:
            name, start = stack.pop()
            if name and not any(outer for outer, _ in stack) and line - start + 1 > limit:
                yield line - start + 1, f"{shown}:{start}", name


def main():
    limit = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    top = pathlib.Path(__file__).resolve().parent.parent
    found = []
    for path in sorted((top / "src").rglob("*")):
        if path.suffix in (".h", ".cpp"):
            found += long_functions(path, path.relative_to(top), limit)
    for length, where, name in sorted(found, reverse=True):
        print(f"{length:4d} {where} {name}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
