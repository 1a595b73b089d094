#!/usr/bin/env python3
"""Reads a run report (--run-report=FILE) and checks it against its JSON
Schema, docs/run-report.schema.json, with the standard library alone.

    python3 tools/run_report.py REPORT [REPORT...]

prints one line per report and exits 1 when one does not conform. The
checker knows the keywords the schema uses (type, const, enum, properties,
required, additionalProperties, items, minItems, maxItems, minimum,
maximum, pattern, oneOf) and refuses a schema with any other, so that a
keyword added to the schema is never skipped in silence."""

import json
import os
import re
import sys

SCHEMA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "docs",
                      "run-report.schema.json")
KNOWN = {"$schema", "$id", "title", "type", "const", "enum", "properties", "required",
         "additionalProperties", "items", "minItems", "maxItems", "minimum", "maximum", "pattern",
         "oneOf"}


def load_schema(path=SCHEMA):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _is_type(value, name):
    # JSON has no booleans among its numbers; Python counts them as ints.
    if name == "null":
        return value is None
    if name == "boolean":
        return isinstance(value, bool)
    if name == "integer":
        return isinstance(value, int) and not isinstance(value, bool)
    if name == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if name == "string":
        return isinstance(value, str)
    if name == "array":
        return isinstance(value, list)
    if name == "object":
        return isinstance(value, dict)
    raise ValueError("unknown type in schema: %r" % name)


def errors(value, schema, where="$"):
    """Every way value breaks schema, as "path: reason" lines."""
    unknown = set(schema) - KNOWN
    if unknown:
        raise ValueError("%s: schema keywords not checked: %s" % (where, sorted(unknown)))
    found = []
    if "oneOf" in schema:
        fits = [s for s in schema["oneOf"] if not errors(value, s, where)]
        if len(fits) != 1:
            # The closest branch tells most: the one with the fewest faults.
            best = min((errors(value, s, where) for s in schema["oneOf"]), key=len)
            found.append("%s: fits %d of the %d forms" % (where, len(fits), len(schema["oneOf"])))
            if not fits:
                found += best
    if "type" in schema:
        names = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        if not any(_is_type(value, n) for n in names):
            return found + ["%s: %r is not %s" % (where, value, " or ".join(names))]
    if "const" in schema and (value != schema["const"] or type(value) is not type(schema["const"])):
        found.append("%s: %r is not %r" % (where, value, schema["const"]))
    if "enum" in schema and value not in schema["enum"]:
        found.append("%s: %r is none of %r" % (where, value, schema["enum"]))
    if _is_type(value, "number"):
        if "minimum" in schema and value < schema["minimum"]:
            found.append("%s: %r is below %r" % (where, value, schema["minimum"]))
        if "maximum" in schema and value > schema["maximum"]:
            found.append("%s: %r is above %r" % (where, value, schema["maximum"]))
    if isinstance(value, str) and "pattern" in schema and not re.search(schema["pattern"], value):
        found.append("%s: %r does not match %s" % (where, value, schema["pattern"]))
    if isinstance(value, list):
        if len(value) < schema.get("minItems", 0):
            found.append("%s: fewer than %d items" % (where, schema["minItems"]))
        if "maxItems" in schema and len(value) > schema["maxItems"]:
            found.append("%s: more than %d items" % (where, schema["maxItems"]))
        if "items" in schema:
            for i, item in enumerate(value):
                found += errors(item, schema["items"], "%s[%d]" % (where, i))
    if isinstance(value, dict):
        properties = schema.get("properties", {})
        for name in schema.get("required", []):
            if name not in value:
                found.append("%s: %s is missing" % (where, name))
        for name, item in value.items():
            if name in properties:
                found += errors(item, properties[name], "%s.%s" % (where, name))
            elif schema.get("additionalProperties", True) is False:
                found.append("%s: %s is not a field of the report" % (where, name))
    return found


def check_file(path, schema=None):
    """The faults of the report at path; empty when it conforms."""
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    return errors(report, schema if schema is not None else load_schema())


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: %s REPORT [REPORT...]" % argv[0])
    schema = load_schema()
    bad = 0
    for path in argv[1:]:
        try:
            faults = check_file(path, schema)
        except (OSError, ValueError) as e:
            faults = [str(e)]
        print("%s: %s" % (path, "conforms" if not faults else "does not conform"))
        for fault in faults:
            print("  " + fault)
        bad += bool(faults)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
