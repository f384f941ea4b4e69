#!/usr/bin/env python3
"""Spoken numbers as a second reading of the rules, for comparison.

Prints one line per number: 0..999999, then -1..-1000, each line the words
of the number separated by blanks. The first argument is "de" for the
German order (units before tens), anything else for the usual order.
"""
import sys

GERMAN = len(sys.argv) > 1 and sys.argv[1] == "de"
SMALL = {}  # the words of 0..999 once made: larger numbers repeat them


def f(n):
    return "$a/bi_%d.wav" % n


def words(n):
    if 0 <= n <= 999 and n in SMALL:
        return SMALL[n]
    return say(n)


def say(n):
    if n < 0:
        return ["$a/bi_minus.wav"] + words(-n)
    # One file for each of 0..23; the German order says 21..23 as "one and
    # twenty" (the rule's own examples: 21 and 121).
    if n <= (20 if GERMAN else 23):
        return [f(n)]
    if n <= 99:
        unit, tens = n % 10, n - n % 10
        if GERMAN:
            lead = []
            if unit == 1:
                lead = ["$a/bi_1n.wav", "$a/mb_and.wav"]
            elif unit > 1:
                lead = [f(unit), "$a/mb_and.wav"]
            return lead + [f(tens)]
        return [f(tens)] + ([f(unit)] if unit else [])
    if n <= 999:
        h, rest = divmod(n, 100)
        lead = ["$a/bi_100.wav"] if h == 1 else [f(h), "$a/bi_100.wav"]
        return lead + (words(rest) if rest else [])
    if 2000 <= n <= 2098:
        return ["$a/bi_2000.wav"] + (words(n - 2000) if n > 2000 else [])
    if n > 999999:
        return []
    th, rest = divmod(n, 1000)
    return words(th) + ["$a/bi_1000.wav"] + (words(rest) if rest else [])


def main():
    for n in range(1000):
        SMALL[n] = say(n)
    numbers = list(range(0, 1000000)) + list(range(-1, -1001, -1))
    out = sys.stdout
    for start in range(0, len(numbers), 10000):
        out.write("\n".join(" ".join(words(n)) for n in numbers[start:start + 10000]) + "\n")


if __name__ == "__main__":
    main()
