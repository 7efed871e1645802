#!/usr/bin/env python3
"""Writes lumaveil.1 from the program's own help: help2man reads the general
help, and this script adds a synopsis of every command and a COMMANDS section
made of each command's --help, so that no command or option the program
knows can be missing from the page. The hand-written parts come from
lumaveil.h2m.

  manual_page.py TOOL VERSION HAND_WRITTEN.h2m OUTPUT [DATE_FILE]

DATE_FILE holds the source's date (seconds since 1970), the page's date, so
that the same sources give the same page."""
import os
import re
import subprocess
import sys
import tempfile


def help_of(tool, *args):
    return subprocess.run([tool, *args, "--help"], check=True, capture_output=True, text=True).stdout


def roff(text):
    """Plain text as roff: backslashes and dashes escaped, no control line."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def block(help_text, title):
    """The items of a "Title:" block of CLI11's help: (left column, description)."""
    items, inside = [], False
    for line in help_text.splitlines():
        if line == title + ":":
            inside = True
        elif inside and not line.startswith("  "):
            break
        elif inside:
            left, _, description = line.strip().partition("  ")
            if line.startswith("   ") and items and not items[-1][1]:
                items[-1] = (items[-1][0], line.strip())  # a description put under a long name
            else:
                items.append((left, description.strip()))
    return items


def usage_roff(usage):
    """A usage line with the program and command in bold, the operands in italics."""
    words = []
    for i, word in enumerate(usage.split()):
        bare = word.strip("[]")
        shown = f"\\fB{roff(bare)}\\fR" if i < 2 and bare == word else f"\\fI{roff(bare)}\\fR"
        words.append(word.replace(bare, shown, 1))
    return " ".join(words)


def item_roff(left):
    """-o,--output TEXT becomes \\fB-o\\fR, \\fB--output\\fR \\fITEXT\\fR; an operand, such as
    FILE TEXT REQUIRED, its name in italics (the synopsis shows which are optional)."""
    names, _, rest = left.partition(" ")
    if not names.startswith("-"):
        return f"\\fI{roff(names)}\\fR"
    shown = ", ".join(f"\\fB{roff(n)}\\fR" for n in names.split(","))
    return shown + "".join(f" \\fI{roff(w)}\\fR" for w in rest.split())


def commands_section(tool):
    general = help_of(tool)
    synopsis = [".nf", usage_roff(re.search(r"^Usage: (.*)$", general, re.M).group(1))]
    section = ["[COMMANDS]"]
    for name, _ in block(general, "Subcommands"):
        text = help_of(tool, name)
        usage = re.search(r"^Usage: (.*)$", text, re.M).group(1)
        synopsis.append(usage_roff(usage))
        section += [f'.SS "{roff(usage)}"', roff(text.splitlines()[0])]
        for title in ("Positionals", "Options"):
            for left, description in block(text, title):
                if left.startswith("-h,--help"):
                    continue  # as for the program itself, in OPTIONS
                section += [".TP", item_roff(left), roff(description)]
    synopsis.append(".fi")
    return ["[SYNOPSIS]", *synopsis, "", *section, ""]


def main():
    tool, version, hand_written, output = sys.argv[1:5]
    environment = dict(os.environ)
    if len(sys.argv) > 5:
        with open(sys.argv[5]) as date:
            environment["SOURCE_DATE_EPOCH"] = date.read().strip()
    with open(hand_written) as f:
        include = f.read()
    with tempfile.NamedTemporaryFile("w", suffix=".h2m", delete=False) as f:
        f.write(include + "\n" + "\n".join(commands_section(tool)))
        generated = f.name
    try:
        subprocess.run(["help2man", "--no-info", f"--version-string={version}", f"--include={generated}",
                        f"--output={output}.tmp", tool], check=True, env=environment)
        os.replace(output + ".tmp", output)
    finally:
        os.unlink(generated)
        if os.path.exists(output + ".tmp"):
            os.unlink(output + ".tmp")


if __name__ == "__main__":
    main()
