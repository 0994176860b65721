#!/usr/bin/env python3
"""What a user would write instead of Datesort, to time Datesort against: the same job done plainly.

Reads the page line by line, finds a date ("June 13, 2009", any letter case) with a regular expression,
starts a section at each line that holds one, keeps the lines before the first as the head and the lines
from the first later line that holds the stopper as the foot, sorts the sections with sorted() and writes
the page with CR LF after every line.

    plain_sort.py PAGE OUTPUT [STOPPER]
"""
import datetime
import re
import sys

MONTHS = ["january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
          "november", "december"]
DATE = re.compile(r"(" + "|".join(MONTHS) + r")[\s,.:;-]+(\d{1,2})[\s,.:;-]+(\d{1,4})", re.IGNORECASE)
DEFAULT_STOPPER = "<!--msnavigation--></td></tr><!--msnavigation--></table>"


def date_of(line):
    match = DATE.search(line)
    if match is None:
        return None
    try:
        return datetime.date(int(match.group(3)), MONTHS.index(match.group(1).lower()) + 1, int(match.group(2)))
    except ValueError:
        return None


def main():
    page, output = sys.argv[1], sys.argv[2]
    stopper = sys.argv[3] if len(sys.argv) > 3 else DEFAULT_STOPPER
    head, sections, foot = [], [], []
    with open(page, encoding="latin-1", newline="") as lines:
        for raw in lines:
            line = raw.rstrip("\r\n")
            if foot:
                foot.append(line)
                continue
            date = date_of(line)
            if date is not None:
                sections.append((date, [line]))
            elif sections and stopper and stopper in line:
                foot.append(line)
            elif sections:
                sections[-1][1].append(line)
            else:
                head.append(line)
    with open(output, "w", encoding="latin-1", newline="") as out:
        for line in head:
            out.write(line + "\r\n")
        for _, lines in sorted(sections, key=lambda section: section[0]):
            for line in lines:
                out.write(line + "\r\n")
        for line in foot:
            out.write(line + "\r\n")


if __name__ == "__main__":
    main()
