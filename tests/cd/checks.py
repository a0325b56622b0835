"""The record a test script keeps of its checks: each check prints its outcome as it runs, the
failed ones are kept, and exit_code() ends the script with the count and its exit code."""

failures = []


def expect(name, condition, detail=""):
    """A named check: `ok   NAME`, or `FAIL NAME` with the detail on the lines below it."""
    if condition:
        print(f"ok   {name}")
    else:
        failures.append(name)
        print(f"FAIL {name}" + (f":\n    {detail}" if detail else ""))
    return condition


def check(condition, message):
    """A check that prints only a failure: `FAIL: MESSAGE`."""
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    return condition


def exit_code():
    """Prints how many checks failed (or that all passed); the script's exit code."""
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0
