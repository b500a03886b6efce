"""The stub file is the one that generate_stubs.py writes from the module."""

import ast
import importlib.util
import pathlib

import quorlane

PYTHON = pathlib.Path(__file__).resolve().parents[1]


def load_generator():
    spec = importlib.util.spec_from_file_location("generate_stubs", PYTHON / "generate_stubs.py")
    generator = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(generator)
    return generator


def test_the_stub_file_is_not_stale():
    expected = load_generator().render(quorlane)
    current = (PYTHON / "quorlane.pyi").read_text(encoding="utf-8")
    assert current == expected, "python/quorlane.pyi is stale: run python3 python/generate_stubs.py after a build"


def test_the_stub_declares_every_operation_with_its_parameters():
    tree = ast.parse((PYTHON / "quorlane.pyi").read_text(encoding="utf-8"))
    (tvqford,) = [node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "TVQFord"]
    declared = {
        node.name: [argument.arg for argument in node.args.posonlyargs]
        for node in tvqford.body
        if isinstance(node, ast.FunctionDef)
    }
    assert declared == {o["name"]: [name for name, _ in o["arguments"]] for o in quorlane.operations()}
    names = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert {"URL", "Descriptor", "IndexSet", "NullType", "Error", "call", "operations"} <= names
