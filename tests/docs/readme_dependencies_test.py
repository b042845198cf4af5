#!/usr/bin/env python3
"""The README's dependency table names exactly the packages that
scripts/install-deps.sh installs."""
import re
import sys


def table_packages(readme):
    section = readme.split("## Dependencies", 1)[1].split("\n## ", 1)[0]
    packages = set()
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] in ("Package", "") or set(cells[0]) <= set("-"):
            continue
        packages.update(p.strip() for p in cells[0].split(",") if p.strip())
    return packages


def script_packages(script):
    body = re.search(r"packages=\((.*?)\n\)", script, re.S).group(1)
    return {word for line in body.splitlines() for word in line.split("#")[0].split()}


def main():
    repo = sys.argv[1]
    with open(f"{repo}/README.md", encoding="utf-8") as f:
        in_table = table_packages(f.read())
    with open(f"{repo}/scripts/install-deps.sh", encoding="utf-8") as f:
        in_script = script_packages(f.read())
    ok = True
    for name in sorted(in_script - in_table):
        print(f"installed by scripts/install-deps.sh but not in the README's table: {name}")
        ok = False
    for name in sorted(in_table - in_script):
        print(f"in the README's table but not installed by scripts/install-deps.sh: {name}")
        ok = False
    if not in_script or not in_table:
        print("no packages found: the table or the script changed its form")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
