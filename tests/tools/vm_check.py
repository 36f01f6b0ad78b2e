#!/usr/bin/env python3
"""Runs tests/tools/vm_scenario.sh in the test VM (kernel binder driver, separate OS processes)
and checks what the tools printed there: their JSON, their one-line errors, their exit codes, and
the trace files, merged and alone. Exits 0 when all holds, else 1 with each failed check.

Usage: vm_check.py BUILD_DIR [run-in-vm.sh options...]"""

import base64
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STA = "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface/default"
STA_DESCRIPTOR = "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface"
PROGRAMS = [
    "tools/binder-tool/binder-tool",
    "tools/supplicant/mesk-supplicant-cli",
    "tools/supplicant/mesk-supplicant-service",
    "tools/servicemanager/binder-servicemanager",
    "tools/demo/mesk-demo",
    "tools/trace/binder-trace-merge",
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run_scenario(build, options):
    command = [os.path.join(ROOT, "tests/vm/run-in-vm.sh"), "--timeout", "600"] + options
    for program in PROGRAMS:
        command += ["--file", os.path.join(build, program)]
    scenario = os.path.join(HERE, "vm_scenario.sh")
    command += ["--file", scenario, "--", "/bin/sh", scenario, build]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=sys.stderr)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def files_of(console):
    files = {}
    pattern = re.compile(r"=== tools-vm file (\S+) ===\r?\n(.*?)=== tools-vm end ===", re.S)
    for name, body in pattern.findall(console):
        files[name] = base64.b64decode("".join(body.split()))
    return files


def text(files, name):
    return files.get(name, b"").decode("utf-8", "replace")


def json_of(files, name):
    try:
        return json.loads(text(files, name))
    except ValueError as error:
        check(False, f"{name} is not one JSON document: {error}: {text(files, name)!r}")
        return None


def json_lines(files, name):
    lines = []
    for line in text(files, name).splitlines():
        try:
            lines.append(json.loads(line))
        except ValueError as error:
            check(False, f"{name}: a line that is not JSON ({error}): {line!r}")
    return lines


def check_exits(files):
    exits = dict(line.split() for line in text(files, "exits").splitlines())
    expected = {
        "demo": "0", "no_manager_list": "3", "no_driver": "3", "list": "0", "call_help": "0",
        "call_version": "0", "call_fail": "1", "call_unknown": "1", "call_words": "0",
        "bad_number": "2", "bad_utf8": "2", "ping": "0", "check_missing": "3", "dump": "0",
        "cmd_help": "0", "cmd_fail": "7", "cli_signal_poll": "0", "cli_fail": "1", "emit": "0",
        "watch_count": "0", "watch_INT": "0", "watch_TERM": "0", "watch_tool": "0",
        "trace_lines": "0", "merge": "0",
    }
    for step, code in expected.items():
        check(exits.get(step) == code, f"exit code of {step}: {exits.get(step)}, want {code}")


def check_errors(files):
    one_line = {
        "no_manager.err": "mesk-supplicant-cli: no service manager is running on /dev/binder",
        "no_driver.err": "binder-tool: cannot open the binder driver at /dev/nope: "
                         "No such file or directory",
        "cli_fail.err": "mesk-supplicant-cli: doIntCommand failed: service-specific error 5: "
                        "FAIL requested",
        "cmd_fail.err": "FAIL requested (7)",
    }
    for name, line in one_line.items():
        check(text(files, name) == line + "\n", f"{name}: {text(files, name)!r}, want {line!r}")
    check(re.fullmatch(r"binder-tool: i32 \"12abc\" is not a whole number.*; try --help\n",
                       text(files, "bad_number.err")) is not None,
          f"bad_number.err: {text(files, 'bad_number.err')!r}")
    check(text(files, "bad_number.out") == "", "bad input printed something on stdout")
    check("is not valid UTF-8 (byte 3)" in text(files, "bad_utf8.err"),
          f"bad_utf8.err: {text(files, 'bad_utf8.err')!r}")


def check_binder_tool(files):
    listed = json_of(files, "list.json") or []
    by_name = {entry.get("name"): entry for entry in listed}
    check(by_name.get(STA, {}).get("descriptor") == STA_DESCRIPTOR, f"list: {listed}")
    check(by_name.get("manager", {}).get("state") == "alive", f"list: {listed}")

    help_call = json_of(files, "call_help.json") or {}
    check(help_call.get("name") == STA and help_call.get("code") == 2 and
          help_call.get("method") == "doStringCommand", f"call_help: {help_call}")
    check(help_call.get("status") == {"exception": 0, "errorCode": 0, "message": ""},
          f"call_help status: {help_call}")
    reply = (help_call.get("reply") or [""])[0]
    for command in ("STATE", "EVENT [ARG]", "CALLER", "FAIL [N]"):
        check(command in reply, f"HELP does not list {command}: {reply!r}")

    check((json_of(files, "version.json") or {}).get("reply") == [2], "getInterfaceVersion")
    failed = json_of(files, "call_fail.json") or {}
    check(failed.get("status") == {"exception": -8, "errorCode": 5, "message": "FAIL requested"},
          f"call_fail: {failed}")
    unknown = json_of(files, "call_unknown.json") or {}
    check(unknown.get("transactionError") == -74 and unknown.get("code") == 99,
          f"call_unknown: {unknown}")
    words = json_of(files, "call_words.json") or {}
    check((words.get("replyWords") or [None])[:2] == ["0x00000000", "0x00000002"],
          f"call_words: {words}")
    check((json_of(files, "ping.json") or {}).get("roundTripUs", -1) > 0, "ping")
    check(json_of(files, "check_missing.json") == {"name": "nowhere", "registered": False},
          "check_missing")
    dump = (json_of(files, "dump.json") or {}).get("output", "")
    check(dump.startswith("reference supplicant: up ") and "calls served:" in dump,
          f"dump: {dump!r}")
    cmd = json_of(files, "cmd_help.json") or {}
    check(cmd.get("result") == 0 and "STATE" in cmd.get("output", ""), f"cmd help: {cmd}")

    tool_watch = [line.get("event") for line in json_lines(files, "watch_tool.json")]
    check(tool_watch == ["waiting", "registered", "died", "stopped"],
          f"binder-tool watch events: {tool_watch}")


def check_cli(files):
    poll = json_of(files, "signal_poll.json") or {}
    records = poll.get("result") or [{}]
    check(len(records) == 2 and records[1].get("value2") == ord("b") and
          list(records[0])[:3] == ["value1", "value2", "value3"], f"signal-poll: {poll}")

    lines = json_lines(files, "watch_count.json")
    events = sorted(line.get("event") for line in lines if "event" in line)
    check(events == ["onCommonEvents", "onP2pStateChanged", "onPowerValueDetected"],
          f"watch --count 3: {lines}")
    check(bool(lines) and lines[-1] == {"unregistered": True, "events": 3, "reason": "count"},
          f"watch --count 3 last line: {lines[-1:]}")
    for signal in ("INT", "TERM"):
        check(text(files, f"watch_{signal}.txt").rstrip().endswith("unregistered after 0 events"),
              f"watch ended by SIG{signal}: {text(files, f'watch_{signal}.txt')!r}")
    for after in ("after_count.txt", "after_INT.txt", "after_TERM.txt", "after_kill.txt"):
        check("meskCallback=no commonCallback=no p2pCallback=no" in text(files, after),
              f"{after}: {text(files, after)!r}")
    check("dropped because their process died: 3" in text(files, "dump_after_kill.txt"),
          f"dump after a killed watcher: {text(files, 'dump_after_kill.txt')!r}")
    service_log = text(files, "service.err")
    check(service_log.count("its process died") == 3, f"service log: {service_log!r}")


def check_traces(files):
    trace_lines = [line for line in text(files, "trace_lines.txt").splitlines()
                   if line.startswith("binder: ")]
    # The client pings a binder it used through no class: the trace names it by its handle.
    ping = [line for line in trace_lines if re.search(r" out \(handle \d+\)\.PING ", line)]
    check(bool(ping) and re.match(r"binder: \d+\.\d{6} pid=\d+ tid=\d+ out ", ping[0]) and
          "flags=accept_fds" in ping[0] and "status=OK" in ping[0],
          f"BINDER_TRACE lines: {trace_lines}")

    for name, lifelines in (("demo-trace.json", ("client", "supplicant", "service manager")),
                            ("tools-trace.json", ("supplicant", "service manager"))):
        document = json_of(files, name) or {}
        events = document.get("traceEvents", [])
        named = {e["args"]["name"] for e in events
                 if e.get("ph") == "M" and e.get("name") == "process_name"}
        check(set(lifelines) <= named, f"{name}: processes {named}")
        calls = {e.get("name") for e in events if e.get("ph") == "X"}
        check(f"{STA_DESCRIPTOR}.doStringCommand" in calls, f"{name}: calls {sorted(calls)[:20]}")
        starts = {e["id"]: e for e in events if e.get("ph") == "s"}
        ends = {e["id"]: e for e in events if e.get("ph") == "f"}
        check(len(starts) > 10 and starts.keys() == ends.keys(),
              f"{name}: {len(starts)} flows started, {len(ends)} ended")
        crossing = [i for i in starts if starts[i]["pid"] != ends[i]["pid"] and
                    starts[i]["ts"] <= ends[i]["ts"] + 1]
        check(len(crossing) == len(starts), f"{name}: a flow that stays in a process or goes back")
    check(text(files, "demo.svg").startswith("<svg ") and ">supplicant</text>" in
          text(files, "demo.svg"), "the demo's sequence diagram")
    check("calls, all ok" in text(files, "demo.txt"), f"demo: {text(files, 'demo.txt')[-300:]!r}")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.realpath(sys.argv[1])
    code, console = run_scenario(build, sys.argv[2:])
    files = files_of(console)
    if not check(code == 0 and "exits" in files, f"the scenario ended with {code}"):
        print(console[-4000:], file=sys.stderr)
    else:
        check_exits(files)
        check_errors(files)
        check_binder_tool(files)
        check_cli(files)
        check_traces(files)
    for failure in failures:
        print(f"vm_check: FAILED: {failure}", file=sys.stderr)
    print(f"vm_check: {len(failures)} failed checks" if failures else
          f"vm_check: all checks passed ({len(files)} files from the VM)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
