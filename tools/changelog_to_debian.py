#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns CHANGELOG.md into the Debian changelog of the package.

CHANGELOG.md holds one section per release, newest first, headed
"## VERSION - YYYY-MM-DD HH:MM UTC", each with "- " entries whose continuation lines are indented
by two spaces. Anything before the first section (title, introduction) is not part of a release,
nor is a section "## Unreleased" at the top, which gathers the entries of the next release.
Anything else inside a section is refused, so the file cannot drift into a form the package
silently mangles.

usage: changelog_to_debian.py CHANGELOG.md PACKAGE "NAME <MAIL>" OUTPUT
"""
import datetime
import email.utils
import re
import sys
import textwrap

HEADING = re.compile(r"^## ([0-9][0-9A-Za-z.+~]*) - (\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}) UTC$")
WIDTH = 78  # lintian wants changelog lines shorter than 80 columns


class ChangelogError(Exception):
    pass


def parse(text):
    """Returns [(version, datetime, [entry, ...]), ...] in file order."""
    releases = []
    unreleased = False
    for number, line in enumerate(text.splitlines(), start=1):
        line = line.rstrip()
        where = f"line {number}"
        if line == "## Unreleased":
            if releases or unreleased:
                raise ChangelogError(f"{where}: the unreleased section comes first, once")
            unreleased = True
            continue
        if unreleased and not line.startswith("## "):
            continue  # the next release's entries: not in any package yet
        if line.startswith("## "):
            unreleased = False
            match = HEADING.match(line)
            if not match:
                raise ChangelogError(f'{where}: a release heading reads "## VERSION - YYYY-MM-DD HH:MM UTC"')
            version, *fields = match.groups()
            try:
                stamp = datetime.datetime(*map(int, fields), tzinfo=datetime.timezone.utc)
            except ValueError as error:
                raise ChangelogError(f"{where}: {error}") from None
            releases.append((version, stamp, []))
        elif not releases or not line:
            continue
        elif line.startswith("- "):
            releases[-1][2].append(line[2:].strip())
        elif line.startswith("  ") and line.strip() and releases[-1][2]:
            releases[-1][2][-1] += " " + line.strip()
        else:
            raise ChangelogError(f"{where}: inside a release only \"- \" entries and their indented lines belong")
    if not releases:
        raise ChangelogError("no release section")
    for version, _, entries in releases:
        if not entries:
            raise ChangelogError(f"release {version} lists no change")
    # Newest first: each release strictly later than the one below it (dpkg and lintian rely on it).
    for (newer, newer_stamp, _), (older, older_stamp, _) in zip(releases, releases[1:]):
        if newer_stamp <= older_stamp:
            raise ChangelogError(f"release {newer} is not dated after release {older} below it")
    return releases


def to_debian(releases, package, maintainer):
    blocks = []
    for version, stamp, entries in releases:
        lines = [f"{package} ({version}) unstable; urgency=medium", ""]
        for entry in entries:
            # Backticks mark names in Markdown; a plain-text changelog shows them as they are.
            plain = entry.replace("`", "")
            lines.extend(textwrap.wrap(plain, width=WIDTH, initial_indent="  * ",
                                       subsequent_indent="    ", break_long_words=False,
                                       break_on_hyphens=False))
        lines.extend(["", f" -- {maintainer}  {email.utils.format_datetime(stamp)}"])
        blocks.append("\n".join(lines) + "\n")
    return "\n".join(blocks)


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    source, package, maintainer, output = argv[1:]
    try:
        with open(source, encoding="utf-8") as handle:
            releases = parse(handle.read())
    except (ChangelogError, OSError, UnicodeDecodeError) as error:
        print(f"{source}: {error}", file=sys.stderr)
        return 1
    with open(output, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(to_debian(releases, package, maintainer))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
