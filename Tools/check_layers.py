#!/usr/bin/env python3
"""Lists every #include that crosses a layer the wrong way.

The build already refuses most wrong includes, since each layer's include
path names only what it may use; this check also catches what an include
path cannot see: relative includes that climb out of a folder, and
third-party headers outside the layers that wrap them.

Prints one line per fault and exits 1 when there is any.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# What each layer may include, besides its own folder and the standard
# library. "public" is Headers/quorlane/.
ALLOWED = {
    "public": {"public"},
    "support": set(),
    "platform": {"support"},
    "value": {"public", "support", "platform"},
    "core": {"public", "support"},
    "json": {"public", "support", "platform"},
    "family": {"public", "support", "platform", "core", "value"},
    "host": {"public"},
    # Tests, benchmarks and fuzzers look inside every layer.
    "check": {"public", "support", "platform", "value", "core", "json", "family"},
}

# Third-party headers, by the layers that may include them.
THIRD_PARTY = re.compile(
    r"^(unicode|openssl|uriparser|plist|exiv2|X11|xcb|libheif|webp|gio|glib|rapidjson)/"
    r"|^(png|jpeglib|gif_lib|lcms2|glib|gio|simdjson)\.h$")
THIRD_PARTY_LAYERS = {"platform", "json", "check"}

# Libraries that are slow to load belong to the platform's loadable modules
# (Sources/platform/NAME/, opened on first use): only the module's own files
# include their headers, or the library would load them at every start.
MODULE_HEADERS = {
    "images": re.compile(r"^(exiv2|libheif|webp)/|^(png|jpeglib|gif_lib|lcms2)\.h$"),
    "desktop": re.compile(r"^(X11|xcb)/"),
    "mime": re.compile(r"^(gio|glib|gobject)/|^(glib|gio|glib-object)\.h$"),
    "crypto": re.compile(r"^openssl/"),
    "unicode": re.compile(r"^unicode/"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path: pathlib.Path) -> tuple[str, str]:
    """The layer of a file and, for a family, the family's name."""
    parts = path.relative_to(ROOT).parts
    if parts[0] == "Headers":
        return "public", ""
    if parts[0] == "Sources":
        if parts[1] == "families":
            return "family", parts[2]
        return parts[1], ""
    if parts[0] == "Tools":
        return "host", ""
    return "check", ""


def module_of(path: pathlib.Path) -> str:
    """The loadable module that a platform file belongs to, or "" for the library's own part."""
    parts = path.relative_to(ROOT).parts
    if parts[:2] == ("Sources", "platform") and len(parts) > 3:
        return parts[2]
    return ""


def target_of(include: str) -> tuple[str, str] | None:
    """The layer that a quoted include names, or None for a file of the same folder."""
    first, _, rest = include.partition("/")
    if not rest:
        return None
    if first == "quorlane":
        return "public", ""
    if first == "families":
        return "family", rest.partition("/")[0]
    if first in ALLOWED:
        return first, ""
    return "unknown", first


def faults() -> list[str]:
    found = []
    sources = [p for d in ("Headers", "Sources", "Tools", "Tests", "Benchmarks", "Fuzz")
               for p in (ROOT / d).rglob("*") if p.suffix in (".h", ".cpp", ".inc")]
    for path in sorted(sources):
        layer, family = layer_of(path)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            where = f"{path.relative_to(ROOT)}:{number}: "
            bracket, include = match.groups()
            if bracket == "<":
                if THIRD_PARTY.search(include) and layer not in THIRD_PARTY_LAYERS:
                    found.append(where + f"<{include}> is third-party; only {sorted(THIRD_PARTY_LAYERS - {'check'})} wrap it")
                elif layer in ("platform", "json"):
                    owner = next((m for m, headers in MODULE_HEADERS.items() if headers.search(include)), "")
                    if owner and module_of(path) != owner:
                        found.append(where + f"<{include}> belongs to the {owner} module: only Sources/platform/{owner}/ includes it")
                continue
            if ".." in pathlib.PurePosixPath(include).parts:
                found.append(where + f'"{include}" climbs out of its folder')
                continue
            target = target_of(include)
            if target is None:
                continue
            to_layer, to_family = target
            if to_layer == "unknown":
                found.append(where + f'"{include}" names no layer')
            elif to_layer == layer and to_family == family:
                continue
            elif to_layer == "family" and layer == "family":
                found.append(where + f'"{include}": a family reaches another only through TVQFord')
            elif to_layer not in ALLOWED[layer]:
                found.append(where + f'"{include}": {layer} may not use {to_layer}')
    return found


def main() -> int:
    found = faults()
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
