#!/usr/bin/env python3
"""Checks the Windows deliverables as built, from the files alone:

  deliverables.py exports   OBJDUMP VELK.DLL [MSVC_NAMES]
                                                  the export table of Velk.dll; with the table
                                                  of MSVC names, those of the DLL's architecture
  deliverables.py msvc-header CLANG SOURCE_DIR    Velk.h in an MSVC program, for i686 and
                                                  x86_64: it compiles and imports the class
  deliverables.py msvc-names CLANG MSVC_NAMES SOURCE_DIR
                                                  the table of MSVC names against clang's
                                                  decorations of Velk.h, for i686 and x86_64
  deliverables.py msvc-link CLANG LLD_LINK OBJDUMP VELK.LIB VELK.DLL SOURCE_DIR
                                                  MSVC's linker links a program with Velk.lib,
                                                  whose imports Velk.dll exports
  deliverables.py msvc-client OBJDUMP CLIENT.EXE VELK.DLL
                                                  what the MSVC-built client binds, by ordinal
                                                  and by name, Velk.dll exports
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

# Brennic.exe binds these by ordinal and the constructor that takes a device number by its
# MSVC name (MSVC_CONSTRUCTOR).
BRENNIC_ORDINALS = {14, 13, 12, 5, 25, 27, 29}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def report(problems):
    for problem in problems:
        print(problem)
    return 1 if problems else 0


MSVC_TARGETS = {"i686": "i686-pc-windows-msvc", "x86_64": "x86_64-pc-windows-msvc"}


def msvc_table(path):
    """The rows of Velk/VelkMsvcNames.txt: (member, kind, entry, {architecture: name})."""
    rows = []
    for line in pathlib.Path(path).read_text("utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        member, kind, entry, i686, x86_64 = line.split()
        rows.append((member, kind, entry, {"i686": i686, "x86_64": x86_64}))
    return rows


def architecture_of(objdump_text):
    return "i686" if re.search(r"file format pei-i386", objdump_text) else "x86_64"


def export_table(objdump, dll):
    """The DLL's architecture, {ordinal: RVA} and {name: ordinal}."""
    text = run(objdump, "-p", dll)
    base = int(re.search(r"Ordinal Base (\d+)", text).group(1))
    address = {}  # ordinal -> RVA
    for ordinal, rva in re.findall(r"\+base\[\s*(\d+)\] ([0-9a-f]+) Export RVA", text):
        address[int(ordinal)] = rva
    names = {}  # name -> ordinal
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", table, re.M):
        names[name] = int(index) + base
    return architecture_of(text), address, names


def velk_imports(objdump, program):
    """The ordinals and names a program imports from Velk.dll, or None when it imports none."""
    text = run(objdump, "-p", program)
    velk = re.search(r"DLL Name: Velk\.dll\n.*?\n(.*?)\n\s*\n", text, re.S)
    if velk is None:
        return None
    ordinals, names = set(), set()
    for line in velk.group(1).splitlines():
        fields = line.split()
        if fields[-1] == "<none>":
            ordinals.add(int(fields[1], 16 if len(fields[1]) > 8 else 10))
        else:
            names.add(fields[-1])
    return ordinals, names


def exports(objdump, dll, msvc_names=None):
    architecture, address, names = export_table(objdump, dll)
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
    if msvc_names is not None:
        for member, kind, entry, decorations in msvc_table(msvc_names):
            name = decorations[architecture]
            if name not in names:
                problems.append(f"{member}: {name} is not exported")
            elif kind != "thunk" and address.get(names[name]) != address.get(names.get(entry)):
                problems.append(f"{member}: {name} is not the entry {entry}")
    return report(problems)


def clang_msvc_flags(target, source_dir):
    # As an MSVC program compiles it: MSVC's language mode, neither the library's own build
    # (VELK_BUILDING) nor its static archive (VELK_STATIC).
    return [f"--target={target}", "-fms-extensions", "-fms-compatibility", "-std=c++17",
            "-fno-exceptions", f"-I{source_dir}"]


def clang_msvc(clang, target, source_dir, *arguments):
    return run(clang, *clang_msvc_flags(target, source_dir), *arguments)


def public_members(clang, target, source_dir, *flags, header=None):
    """CHusb_IO's public members as clang declares them from Velk.h (or header) for target, then
    those of its base CObject (named CObject::member; an application calls them by qualified
    name or inherits them in a class of its own; its destructor only CHusb_IO's calls): a list
    of (member, decoration, type), in the header's order."""
    import json
    header = header or f"{source_dir}/Velk/Velk.h"
    tree = json.loads(run(clang, f"--target={target}", "-std=c++17", f"-I{source_dir}", *flags,
                          "-fsyntax-only", "-Xclang", "-ast-dump=json", "-x", "c++", header))
    members = []
    for record in ("CHusb_IO", "CObject"):
        for node in tree["inner"]:
            if node.get("kind") != "CXXRecordDecl" or node.get("name") != record or \
                    "inner" not in node:
                continue
            kinds = ("CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl")
            if record == "CObject":
                kinds = ("CXXMethodDecl", "VarDecl")
            prefix = "" if record == "CHusb_IO" else "CObject::"
            access = "private"
            for member in node["inner"]:
                if member["kind"] == "AccessSpecDecl":
                    access = member["access"]
                elif access == "public" and not member.get("isImplicit") and \
                        not member.get("explicitlyDeleted") and member["kind"] in kinds:
                    members.append((prefix + member["name"], member["mangledName"],
                                    member["type"]["qualType"]))
    return members


def other_constness(clang, target, source_dir, members):
    """{member: decoration} of the members with one pointer parameter, declared with that
    pointer's const-ness the other way: an application's declaration may have either."""
    import tempfile
    declarations = []
    for member, _, signature in members:
        signature = signature.replace(" __attribute__((thiscall))", "")
        parts = re.fullmatch(r"(.+?) ?\((.*)\)", signature)
        if parts is None or parts.group(2) == "":
            continue
        parameters = parts.group(2).split(", ")
        pointers = [i for i, parameter in enumerate(parameters) if "*" in parameter]
        if len(pointers) != 1 or parameters[pointers[0]].count("*") != 1 or \
                "(" in parameters[pointers[0]]:
            continue
        pointer = parameters[pointers[0]]
        parameters[pointers[0]] = pointer[6:] if pointer.startswith("const ") else \
            "const " + pointer
        declarations.append(f"    {parts.group(1)} {member}({', '.join(parameters)});")
    with tempfile.TemporaryDirectory() as scratch:
        header = pathlib.Path(scratch) / "other_constness.h"
        header.write_text("class CHusb_IO {\npublic:\n" + "\n".join(declarations) + "\n};\n")
        return {member: decoration for member, decoration, _ in public_members(
            clang, target, source_dir, "-fms-extensions", "-fms-compatibility",
            header=str(header))}


# An MSVC program's use of the handle by name: the references the compiler makes are the
# decorations of the constructors and of the destructor, imported from the DLL. It also asserts
# the handle's layout as MSVC lays it out.
PROBE = """#include "Velk/Velk.h"
#include "Velk/platform/MsvcLayout.h"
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


def msvc_programs(clang, source_dir, problems):
    """For each architecture whose MSVC program compiles: it, its clang target and its imports.
    One that does not compile is a problem."""
    for architecture, target in MSVC_TARGETS.items():
        error, imported = msvc_imports(clang, target, source_dir)
        if error:
            problems.append(f"{architecture}: Velk.h does not compile:\n{error}")
        else:
            yield architecture, target, imported


def msvc_header(clang, source_dir):
    problems = []
    for architecture, _, imported in msvc_programs(clang, source_dir, problems):
        # Declared dllimport: the program reaches the members through the import table.
        for name in ("??0CHusb_IO@@", "??1CHusb_IO@@", "?InitialUSB_IO@CHusb_IO@@"):
            if not any(symbol.startswith(name) for symbol in imported):
                problems.append(f"{architecture}: {name}... is not imported: {sorted(imported)}")
    return report(problems)


# An MSVC program working with a handle it was given, and with a static member.
LINK_PROBE = """#include "Velk/Velk.h"
#include "Velk/platform/MsvcLayout.h"
int probe(CHusb_IO* handle) {
    handle->InitialUSB_IO();
    handle->IfNotCompleteInitUSB();
    char version[23];
    handle->ReadVelkVersion(version);
    return handle->StartReadSound("probe.wav", 0) + handle->StopReadSound() +
           handle->IfConnectUSB() + CHusb_IO::mul(1, 2);
}
"""


def short_imports(library):
    """The names of an import library in MSVC's format: one short import object per name (GNU's
    import libraries hold whole object files instead)."""
    data = pathlib.Path(library).read_bytes()
    names = set()
    if not data.startswith(b"!<arch>\n"):
        return names
    position = 8
    while position + 60 <= len(data):
        size = int(data[position + 48:position + 58])
        member = data[position + 60:position + 60 + size]
        # IMPORT_OBJECT_HEADER: Sig1 0, Sig2 0xFFFF, ... 20 bytes, then the symbol's name.
        if member[:4] == b"\0\0\xff\xff":
            names.add(member[20:member.index(b"\0", 20)].decode())
        position += 60 + size + (size & 1)
    return names


def msvc_link(clang, lld_link, objdump, velk_lib, velk_dll, source_dir):
    """MSVC's linker makes a program of LINK_PROBE with Velk.lib, and Velk.dll exports every
    name the program imports."""
    import tempfile
    architecture, _, exported = export_table(objdump, velk_dll)
    machine = ["/machine:x86", "/safeseh:no"] if architecture == "i686" else ["/machine:x64"]
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        (folder / "probe.cpp").write_text(LINK_PROBE)
        clang_msvc(clang, MSVC_TARGETS[architecture], source_dir, "-c", str(folder / "probe.cpp"),
                   "-o", str(folder / "probe.obj"))
        linked = subprocess.run([lld_link, "/dll", "/noentry", "/nodefaultlib", *machine,
                                 f"/out:{folder / 'probe.dll'}", str(folder / "probe.obj"),
                                 velk_lib], capture_output=True, text=True)
        if linked.returncode != 0:
            return report([f"{architecture}: the probe does not link with {velk_lib}:\n"
                           f"{linked.stdout}{linked.stderr}"])
        bound = velk_imports(objdump, str(folder / "probe.dll"))
    if bound is None or not bound[1]:
        return report([f"{architecture}: the probe imports nothing from Velk.dll"])
    problems = [f"{architecture}: Velk.dll does not export {name}"
                for name in sorted(bound[1] - set(exported))]
    in_msvc_format = short_imports(velk_lib)
    problems += [f"{architecture}: {velk_lib} has no short import object for {name}"
                 for name in sorted(bound[1] - in_msvc_format)]
    return report(problems)


# The constructor that takes a device number, as an MSVC program names it.
MSVC_CONSTRUCTOR = {"i686": "??0CHusb_IO@@QAE@H@Z", "x86_64": "??0CHusb_IO@@QEAA@H@Z"}


def msvc_client(objdump, client, velk_dll):
    """The MSVC-built client imports only what Velk.dll exports: the recording by ordinal, the
    constructor by its MSVC name."""
    architecture, address, exported = export_table(objdump, velk_dll)
    bound = velk_imports(objdump, client)
    if bound is None:
        return report([f"{client} does not import Velk.dll"])
    ordinals, names = bound
    problems = [f"{architecture}: Velk.dll does not export {name}"
                for name in sorted(names - set(exported))]
    problems += [f"{architecture}: Velk.dll has nothing at ordinal {ordinal}"
                 for ordinal in sorted(ordinals - set(address))]
    for ordinal in (27, 29):
        if ordinal not in ordinals:
            problems.append(f"{architecture}: {PLAIN_EXPORTS[ordinal]} is not bound by ordinal")
    if MSVC_CONSTRUCTOR[architecture] not in names:
        problems.append(f"{architecture}: {MSVC_CONSTRUCTOR[architecture]} is not imported")
    return report(problems)


# The GNU toolchain of each architecture, whose decorations name the library's entries.
GNU_TARGETS = {"i686": "i686-w64-mingw32", "x86_64": "x86_64-w64-mingw32"}


def msvc_names(clang, table, source_dir):
    rows = msvc_table(table)
    problems = []
    for architecture, target, imported in msvc_programs(clang, source_dir, problems):
        msvc = public_members(clang, target, source_dir, "-fms-extensions", "-fms-compatibility")
        gnu = public_members(clang, GNU_TARGETS[architecture], source_dir)
        # The destructor an MSVC program calls by name is the one its use imports (the
        # declaration's own decoration is that of the destructor with virtual bases).
        named_destructor = [s for s in imported if s.startswith("??1CHusb_IO@@")]
        other = other_constness(clang, target, source_dir, msvc)
        expected = {}  # MSVC decoration -> (member, GNU decoration)
        for (member, decoration, _), (_, gnu_decoration, _) in zip(msvc, gnu):
            # On i686 clang gives the symbol, with the underscore C names get there; the
            # export table names the entry without it.
            if architecture == "i686":
                gnu_decoration = gnu_decoration.removeprefix("_")
            if member.startswith("~"):
                decoration = named_destructor[0] if named_destructor else decoration
            expected[decoration] = (member, gnu_decoration)
            # The other const-ness is a second name of the same entry.
            if member in other:
                expected[other[member]] = (member, gnu_decoration)
        listed = {}
        for member, kind, entry, decorations in rows:
            listed[decorations[architecture]] = member
            if decorations[architecture] not in expected or kind == "thunk":
                continue
            # An alias is a second name of the member's own entry, or, for the two inline
            # names of CheckPutDownInEstimate, of that member's.
            own = expected[decorations[architecture]][1]
            allowed = {own, ONE_ENTRY[2]} if member in ONE_ENTRY[:2] else {own}
            if entry not in allowed:
                problems.append(f"{architecture}: {member} is an alias of {entry}, not of {own}")
        for name in sorted(set(expected) | set(listed)):
            if name not in listed:
                problems.append(f"{architecture}: {expected[name][0]} {name} is not in the table")
            elif name not in expected:
                problems.append(f"{architecture}: {listed[name]} {name} is not clang's")
            elif listed[name] != expected[name][0]:
                problems.append(f"{architecture}: {name} is {expected[name][0]}, "
                                f"not {listed[name]}")
    return report(problems)


def imports(objdump, exe):
    bound = velk_imports(objdump, exe)
    if bound is None:
        return report(["Brennic.exe does not import Velk.dll"])
    ordinals, names = bound
    expected_names = {MSVC_CONSTRUCTOR[architecture_of(run(objdump, "-p", exe))]}
    problems = []
    if ordinals != BRENNIC_ORDINALS:
        problems.append(f"ordinals {sorted(ordinals)}, expected {sorted(BRENNIC_ORDINALS)}")
    if names != expected_names:
        problems.append(f"names {sorted(names)}, expected {sorted(expected_names)}")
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
              "msvc-header": msvc_header, "msvc-names": msvc_names, "msvc-link": msvc_link,
              "msvc-client": msvc_client}
    import inspect
    try:
        inspect.signature(checks[sys.argv[1]]).bind(*sys.argv[2:])
    except (IndexError, KeyError, TypeError):
        print(__doc__)
        sys.exit(2)
    sys.exit(checks[sys.argv[1]](*sys.argv[2:]))
