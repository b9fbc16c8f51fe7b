#!/usr/bin/python3
"""Writes text_page.svg: a 240 x 320 page of 40 lines of labels in device
fonts (sans-serif), some bold, some coloured, a few anchored at the middle
or the end, as a settings or message list would show them."""

import os

WORDS = ("Inbox Settings Network Display Sound Battery Storage Privacy Accounts Messages "
         "Calendar Contacts Camera Gallery Music Radio Clock Alarm Weather Notes").split()


def main():
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="240" height="320" '
             'viewBox="0 0 240 320">',
             '<rect width="240" height="320" fill="#f4f4f0"/>']
    for i in range(40):
        y = 8 + i * 8
        a, b = WORDS[i % len(WORDS)], WORDS[(i * 7 + 3) % len(WORDS)]
        attrs = ['x="6"', 'y="%d"' % y, 'font-family="sans-serif"', 'font-size="7"']
        if i % 5 == 0:
            attrs.append('font-weight="bold"')
        if i % 3 == 1:
            attrs.append('fill="#204080"')
        lines.append('<text %s>%s: %s %d</text>' % (" ".join(attrs), a, b, i * 13 % 97))
        if i % 4 == 2:
            lines.append('<text x="234" y="%d" font-family="sans-serif" font-size="6" '
                         'text-anchor="end" fill="#806020">%d min</text>' % (y, i + 2))
    lines.append("</svg>")
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "text_page.svg"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
