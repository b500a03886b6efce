#!/usr/bin/env python3
"""Runs every example of the README as a new user would after installing.

Installs the build into a scratch prefix, puts its bin folder first on PATH
and, in one empty scratch folder, runs in README order:

- every `$ ` command of each ```console block, through bash, exactly as
  written (a command continues on the next line after a trailing backslash,
  and through the body of a here-document); the lines up to the next `$ `
  are what it must print, standard output and standard error together, and
  it must exit 0;
- every ```python block, with python3; the next fenced block, a ```text
  block, is what it must print.

    readme_examples.py SOURCE_DIR BUILD_DIR

The Python module comes from BUILD_DIR/python/package, which is what
`./dev install` installs with pip.
Prints each example that differs, with what it printed, and exits 1 if any.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HEREDOC = re.compile(r"<<-?\s*(['\"]?)([A-Za-z_][A-Za-z_0-9]*)\1")
TIMEOUT_SECONDS = 120


def fenced_blocks(text):
    """Yields (language, first line number, lines) of each fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        opening = re.match(r"^```(\S*)\s*$", lines[i])
        if not opening:
            i += 1
            continue
        start = i + 1
        i += 1
        body = []
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"README.md:{start}: a fenced block is not closed")
        yield opening.group(1), start + 1, body
        i += 1


def console_examples(line_number, body):
    """Splits a console block into (line number, command, expected output)."""
    examples = []
    i = 0
    while i < len(body):
        if not body[i].startswith("$ "):
            raise SystemExit(
                f"README.md:{line_number + i}: output with no command before it: {body[i]!r}")
        first = line_number + i
        command = [body[i][2:]]
        i += 1
        while command[-1].endswith("\\") and i < len(body):
            command.append(body[i])
            i += 1
        heredoc = HEREDOC.search("\n".join(command))
        if heredoc:
            delimiter = heredoc.group(2)
            while i < len(body) and body[i] != delimiter:
                command.append(body[i])
                i += 1
            if i == len(body):
                raise SystemExit(f"README.md:{first}: the here-document {delimiter} does not end")
            command.append(body[i])
            i += 1
        output = []
        while i < len(body) and not body[i].startswith("$ "):
            output.append(body[i])
            i += 1
        expected = "\n".join(output) + "\n" if output else ""
        examples.append((first, "\n".join(command), expected))
    return examples


def collect_examples(readme):
    """The README's examples in order: (kind, line number, code, expected)."""
    examples = []
    blocks = list(fenced_blocks(readme))
    for index, (language, line_number, body) in enumerate(blocks):
        if language == "console":
            for first, command, expected in console_examples(line_number, body):
                examples.append(("console", first, command, expected))
        elif language == "python":
            following = blocks[index + 1] if index + 1 < len(blocks) else None
            if following is None or following[0] != "text":
                raise SystemExit(
                    f"README.md:{line_number}: a python example needs a ```text block of its output after it")
            expected = "\n".join(following[2]) + "\n"
            examples.append(("python", line_number, "\n".join(body) + "\n", expected))
    return examples


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: readme_examples.py SOURCE_DIR BUILD_DIR")
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    examples = collect_examples(readme)
    if not any(kind == "console" for kind, *_ in examples):
        raise SystemExit("README.md holds no console example")

    scratch = tempfile.mkdtemp(prefix="quorlane-readme-")
    try:
        prefix = os.path.join(scratch, "prefix")
        subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        work = os.path.join(scratch, "work")
        os.mkdir(work)
        env = dict(os.environ)
        env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + env.get("PATH", "")
        env["LC_ALL"] = "C.UTF-8"
        # The module that `./dev install` installs with pip, as built.
        module = os.path.join(build_dir, "python", "package")
        env["PYTHONPATH"] = module + os.pathsep + env.get("PYTHONPATH", "")
        env.pop("QUORLANE_THREADS", None)
        found = shutil.which("quorlane", path=env["PATH"])
        if found != os.path.join(prefix, "bin", "quorlane"):
            raise SystemExit(f"quorlane on PATH is {found}, not the installed one")

        failures = 0
        for kind, line_number, code, expected in examples:
            argv = ["bash", "-c", code] if kind == "console" else ["python3", "-c", code]
            try:
                run = subprocess.run(argv, cwd=work, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=TIMEOUT_SECONDS)
                printed = run.stdout.decode("utf-8", "replace")
                status = run.returncode
            except subprocess.TimeoutExpired:
                printed, status = "", f"no end after {TIMEOUT_SECONDS} s"
            if printed == expected and status == 0:
                continue
            failures += 1
            print(f"README.md:{line_number}: {kind} example differs (exit status {status})")
            print("--- the example\n" + code.rstrip("\n"))
            print("--- the README shows\n" + expected, end="")
            print("--- it printed\n" + printed, end="")
            print("---")
        print(f"{len(examples) - failures} of {len(examples)} README examples print what the README shows")
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
