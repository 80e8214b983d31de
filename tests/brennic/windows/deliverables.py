#!/usr/bin/env python3
"""Checks the Windows deliverables as built, from the files alone:

  deliverables.py exports   OBJDUMP VELK.DLL      the export table of Velk.dll
  deliverables.py msvc-header CLANG SOURCE_DIR    Velk.h in an MSVC program, for i686 and
                                                  x86_64: it compiles and imports the class
  deliverables.py imports   OBJDUMP BRENNIC.EXE   how Brennic.exe binds Velk.dll
  deliverables.py resources WINDRES BRENNIC.EXE   Brennic.exe's resources, texts decoded

Each prints what differs from the expected table and exits 1, or exits 0.
"""
import pathlib
import re
import subprocess
import sys

# The plain exports: every ordinal from 1 to 36 but 15 and 20.
PLAIN_EXPORTS = {
    1: "CheckCallStatus", 2: "CheckCanNextCallIn", 3: "CheckPutDown", 4: "ClearBusyCheckBit",
    5: "ClearCallBit", 6: "ExistUSB_IO", 7: "DialNmb", 8: "Get450HzRecd",
    9: "GetCalledPickUpStatus", 10: "GetDTMFCode", 11: "GetWriteSoundRate", 12: "IfConnectUSB",
    13: "IfNotCompleteInitUSB", 14: "InitialUSB_IO", 16: "PickUp", 17: "PutDown",
    18: "Read_Call_Nmb", 19: "ReadBusyBit", 21: "ReaddiFlagsValue",
    22: "SetContinueReturn450Hz", 23: "SetDetectSoundValue", 24: "SetDialPara",
    25: "SetNextCallDelay", 26: "StartPlaySound", 27: "StartReadSound",
    28: "StartReadSoundCStrF", 29: "StopReadSound", 30: "StopPlaySound", 31: "TelSleep",
    32: "ReadPhoneStatus", 33: "CheckPhone_PutDown", 34: "LinePickUpMode", 35: "DialNmbCStr",
    36: "InitialUSB_IOEx",
}
UNASSIGNED = (15, 20)
# Two names of one operation, which is also the member CheckPutDownInEstimate.
ONE_ENTRY = ("ReadPhoneStatus", "CheckPhone_PutDown", "_ZN8CHusb_IO22CheckPutDownInEstimateEv")

# Brennic.exe binds these by ordinal and the constructor that takes a device number by name.
BRENNIC_ORDINALS = {14, 13, 12, 5, 25, 27, 29}
BRENNIC_NAMES = {"_ZN8CHusb_IOC1Ei"}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def report(problems):
    for problem in problems:
        print(problem)
    return 1 if problems else 0


MSVC_TARGETS = {"i686": "i686-pc-windows-msvc", "x86_64": "x86_64-pc-windows-msvc"}


def exports(objdump, dll):
    text = run(objdump, "-p", dll)
    base = int(re.search(r"Ordinal Base (\d+)", text).group(1))
    address = {}  # ordinal -> RVA
    for ordinal, rva in re.findall(r"\+base\[\s*(\d+)\] ([0-9a-f]+) Export RVA", text):
        address[int(ordinal)] = rva
    names = {}  # name -> ordinal
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", table, re.M):
        names[name] = int(index) + base

    problems = []
    plain = {ordinal: name for name, ordinal in names.items() if ordinal <= 36}
    if plain != PLAIN_EXPORTS:
        for ordinal in sorted(set(plain) | set(PLAIN_EXPORTS)):
            want, have = PLAIN_EXPORTS.get(ordinal), plain.get(ordinal)
            if want != have:
                problems.append(f"ordinal {ordinal}: {have or 'nothing'}, expected "
                                f"{want or 'nothing'}")
    for ordinal in UNASSIGNED:
        if ordinal in address:
            problems.append(f"ordinal {ordinal} is assigned; it must stay free")
    members = {address[o] for n, o in names.items() if n.startswith("_ZN8CHusb_IO")}
    for ordinal, name in PLAIN_EXPORTS.items():
        if ordinal in address and address[ordinal] not in members:
            problems.append(f"{name} (ordinal {ordinal}) is not a member of CHusb_IO")
    entries = {address.get(names.get(name)) for name in ONE_ENTRY}
    if len(entries) != 1 or None in entries:
        problems.append(f"{' / '.join(ONE_ENTRY)} are not one entry")
    return report(problems)


def clang_msvc_flags(target, source_dir):
    # As an MSVC program compiles it: MSVC's language mode, neither the library's own build
    # (VELK_BUILDING) nor its static archive (VELK_STATIC).
    return [f"--target={target}", "-fms-extensions", "-fms-compatibility", "-std=c++17",
            "-fno-exceptions", f"-I{source_dir}"]


# An MSVC program's use of the handle by name: the references the compiler makes are the
# decorations of the constructors and of the destructor, imported from the DLL.
PROBE = """#include "Velk/Velk.h"
int probe() {
    CHusb_IO handle(1);
    CHusb_IO other;
    return handle.InitialUSB_IO() + other.deviceNumber;
}
"""


def msvc_imports(clang, target, source_dir):
    """Compiles Velk.h in an MSVC program's translation unit, warnings as errors; returns the
    error text, or None and the names the program imports."""
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        probe = pathlib.Path(scratch) / "probe.cpp"
        probe.write_text(PROBE)
        compiled = subprocess.run(
            [clang, *clang_msvc_flags(target, source_dir), "-Wall", "-Wextra", "-Werror", "-S",
             "-o", "-", str(probe)], capture_output=True, text=True)
    if compiled.returncode != 0:
        return compiled.stderr, set()
    return None, set(re.findall(r"__imp_([^\s\"]+)", compiled.stdout))


def msvc_header(clang, source_dir):
    problems = []
    for architecture, target in MSVC_TARGETS.items():
        error, imported = msvc_imports(clang, target, source_dir)
        if error:
            problems.append(f"{architecture}: Velk.h does not compile:\n{error}")
            continue
        # Declared dllimport: the program reaches the members through the import table.
        for name in ("??0CHusb_IO@@", "??1CHusb_IO@@", "?InitialUSB_IO@CHusb_IO@@"):
            if not any(symbol.startswith(name) for symbol in imported):
                problems.append(f"{architecture}: {name}... is not imported: {sorted(imported)}")
    return report(problems)


def imports(objdump, exe):
    text = run(objdump, "-p", exe)
    velk = re.search(r"DLL Name: Velk\.dll\n.*?\n(.*?)\n\s*\n", text, re.S)
    if velk is None:
        return report(["Brennic.exe does not import Velk.dll"])
    ordinals, names = set(), set()
    for line in velk.group(1).splitlines():
        fields = line.split()
        if fields[-1] == "<none>":
            ordinals.add(int(fields[1], 16 if len(fields[1]) > 8 else 10))
        else:
            names.add(fields[-1])
    problems = []
    if ordinals != BRENNIC_ORDINALS:
        problems.append(f"ordinals {sorted(ordinals)}, expected {sorted(BRENNIC_ORDINALS)}")
    if names != BRENNIC_NAMES:
        problems.append(f"names {sorted(names)}, expected {sorted(BRENNIC_NAMES)}")
    return report(problems)


def decoded_resources(windres, exe):
    text = run(windres, "-i", exe, "-O", "rc")
    # The icons' pixels and the comments say nothing about the program.
    text = re.sub(r"^\d+ 3 /\* RT_ICON \*/\nBEGIN\n.*?^END\n", "", text, flags=re.S | re.M)
    text = re.sub(r"(/\* RT_GROUP_ICON \*/)\nBEGIN\n.*?^END\n", r"\1\n", text,
                  flags=re.S | re.M)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    # Texts as the user reads them: L"\x5173\x4e8e" becomes "关于".
    text = re.sub(r'L"((?:[^"\\]|\\.)*)"',
                  lambda m: '"' + re.sub(r"\\x([0-9a-fA-F]{4})",
                                         lambda x: chr(int(x.group(1), 16)), m.group(1)) + '"',
                  text)
    lines = [line.rstrip() for line in text.splitlines()]
    return "\n".join(line for line in lines if line) + "\n"


def resources(windres, exe):
    actual = decoded_resources(windres, exe)
    expected_file = pathlib.Path(__file__).parent / "Brennic.resources.rc"
    expected = "".join(line for line in expected_file.read_text("utf-8").splitlines(True)
                       if not line.startswith("#"))
    if actual == expected:
        return 0
    import difflib
    sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True),
                                               actual.splitlines(True), "expected", "built"))
    return 1


if __name__ == "__main__":
    checks = {"exports": exports, "imports": imports, "resources": resources,
              "msvc-header": msvc_header}
    if len(sys.argv) != 4 or sys.argv[1] not in checks:
        print(__doc__)
        sys.exit(2)
    sys.exit(checks[sys.argv[1]](*sys.argv[2:]))
