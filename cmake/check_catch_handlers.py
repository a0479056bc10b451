#!/usr/bin/env python3
"""Fails when a catch handler of the layers' sources is silent (docs/errors.md): every handler
reports, logs, converts with the failure's text kept, or says in a comment where the failure is
reported. A handler passes when its body holds a comment, logs (LUMIVANE_LOG), throws or
rethrows, reads the failure's text (what(), exception_text, exception_error, failure_status), or
hands the caught exception on (names it, or std::current_exception). Tests are not looked at.

usage: check_catch_handlers.py <source tree> <folder>...
"""
import pathlib
import re
import sys

SUFFIXES = {".h", ".hpp", ".c", ".cpp", ".cu", ".cuh"}
HANDLER = re.compile(r"\bcatch\s*\(([^()]*)\)\s*\{")
SPEAKS = re.compile(
    r"//|/\*|\bLUMIVANE_LOG\b|\bthrow\b|\.what\(\)|\bexception_text\b|\bexception_error\b|\bfailure_status\b"
    r"|\bcurrent_exception\b")
# String and character literals, which may hold braces or "//".
LITERAL = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])+\'')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def body_end(text, start):
    """The index of the brace that closes the block opened just before `start`; comments skipped."""
    depth = 1
    i = start
    while i < len(text):
        comment = COMMENT.match(text, i)
        if comment:
            i = comment.end()
            continue
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(text)


def silent_handlers(path):
    text = LITERAL.sub('""', path.read_text(errors="replace"))
    for handler in HANDLER.finditer(text):
        declaration = handler.group(1)
        body = text[handler.end(): body_end(text, handler.end())]
        if SPEAKS.search(body):
            continue
        named = re.fullmatch(r"\s*(.*?[&*\s])(\w+)\s*", declaration)
        if named and named.group(1).strip() not in ("", "const") and re.search(r"\b%s\b" % named.group(2), body):
            continue
        yield text.count("\n", 0, handler.start()) + 1, declaration.strip(), " ".join(body.split())


def main():
    root = pathlib.Path(sys.argv[1])
    found = []
    for folder in sys.argv[2:]:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SUFFIXES or "tests" in path.relative_to(root).parts:
                continue
            for line, declaration, body in silent_handlers(path):
                found.append(f"  {path.relative_to(root)}:{line}: catch ({declaration}) {{ {body} }}")
    if found:
        print("Catch handlers that neither report, log, keep the failure's text nor say where it is reported:")
        print("\n".join(found))
        return 1
    print("Every catch handler reports, logs, keeps the failure's text or says where it is reported")
    return 0


if __name__ == "__main__":
    sys.exit(main())
