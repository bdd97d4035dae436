"""Checks a document printed by `orvalis-pro --check-once --json` against the shape the man page
describes. Prints "ok", or one line per fault. Usage: check_result_shape.py FILE"""
import datetime
import json
import sys

OUTCOMES = {"ok", "changed", "failed", "no-connection"}


def timestamp(value):
    return isinstance(value, str) and bool(
        datetime.datetime.strptime(value, "%Y-%m-%dT%H:%M:%SZ"))


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and value >= 0


SITE = {
    "address": lambda v: isinstance(v, str),
    "status": lambda v: isinstance(v, str),
    "outcome": lambda v: v in OUTCOMES,
    "reason": lambda v: isinstance(v, str),
    "httpStatus": lambda v: v is None or (isinstance(v, int) and 100 <= v <= 999),
    "responseSeconds": lambda v: v is None or number(v),
    "finalAddress": lambda v: isinstance(v, str),
    "certificateExpires": lambda v: v is None or timestamp(v),
}
TOP = {
    "finished": timestamp,
    "durationSeconds": number,
    "exitCode": lambda v: v in (0, 1, 2, 3),
    "sites": lambda v: isinstance(v, list),
}


def faults(document):
    if not isinstance(document, dict):
        return ["the document is no object"]
    found = []
    for shape, value, where in [(TOP, document, "document")] + [
            (SITE, site, "site %d" % i) for i, site in enumerate(document.get("sites", []))]:
        if not isinstance(value, dict):
            found.append("%s is no object" % where)
            continue
        if set(value) != set(shape):
            found.append("%s has keys %s" % (where, sorted(value)))
        for key, valid in shape.items():
            if key in value and not valid(value[key]):
                found.append("%s: %s is %r" % (where, key, value[key]))
    return found


def main():
    with open(sys.argv[1], "rb") as file:
        text = file.read().decode("utf-8")  # fails on anything but UTF-8
    problems = faults(json.loads(text))
    print("\n".join(problems) if problems else "ok")


if __name__ == "__main__":
    main()
