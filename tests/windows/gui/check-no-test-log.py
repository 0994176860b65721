#!/usr/bin/env python3
"""The shipped window holds no test log: the name of the log's environment variable, which only the code
that writes the log asks for (as UTF-16, for GetEnvironmentVariableW), is in the test build and not in the
shipped program. usage: check-no-test-log.py SHIPPED_EXE TEST_BUILD_EXE"""
import sys

NAME = "DATESORT_GUI_TEST_LOG".encode("utf-16-le")


def holds(path):
    with open(path, "rb") as program:
        return NAME in program.read()


shipped, logged = sys.argv[1:3]
if not holds(logged):
    sys.exit(f"the test build {logged} does not ask for the test log: the check would prove nothing")
if holds(shipped):
    sys.exit(f"{shipped} holds the window's test log")
print("the shipped window holds no test log")
