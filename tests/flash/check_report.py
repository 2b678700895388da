#!/usr/bin/python3
"""Checks a pagewright-flash --json report against the report's JSON Schema.

check_report.py SCHEMA REPORT [RESULT_CODE]

REPORT must hold exactly one JSON object (one line, as the program prints
it) that the schema accepts; with RESULT_CODE its "result_code" must be that.
Prints what is wrong and exits 1 otherwise; exits 2 without the jsonschema
module (python3-jsonschema).
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (scripts/setup installs it)")
    sys.exit(2)


def main():
    schema_path, report_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    with open(report_path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    if len(lines) != 1:
        print(f"{len(lines)} lines on standard output, not one object")
        return 1
    report = json.loads(lines[0])
    errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(report), key=str)
    for error in errors:
        print(f"{'/'.join(map(str, error.absolute_path))}: {error.message}")
    if errors:
        return 1
    if len(sys.argv) > 3 and report["result_code"] != sys.argv[3]:
        print(f"result_code {report['result_code']!r}, expected {sys.argv[3]!r}")
        return 1
    if report["started"] > report["ended"]:
        print("ended before it started")
        return 1
    phases = sum(v for v in report["phases"].values() if v is not None)
    if phases > report["seconds"] + 0.01:
        print(f"the phases ({phases:.3f} s) take longer than the run ({report['seconds']} s)")
        return 1
    return 0


sys.exit(main())
