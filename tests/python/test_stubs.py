"""The type stubs (__init__.pyi) against the package: the same public names, and every function
and method with the same parameters (names, kinds, which have defaults)."""

import ast
import inspect
import os

import travon

STUBS = os.path.join(os.path.dirname(travon.__file__), "__init__.pyi")


def stub_tree():
    with open(STUBS) as f:
        return ast.parse(f.read())


def stub_parameters(node):
    """(name, kind, has default) of a stub's parameters, in inspect's kinds."""
    a = node.args
    positional = a.posonlyargs + a.args
    defaults = [False] * (len(positional) - len(a.defaults)) + [True] * len(a.defaults)
    params = [(p.arg, inspect.Parameter.POSITIONAL_ONLY if p in a.posonlyargs
               else inspect.Parameter.POSITIONAL_OR_KEYWORD, d) for p, d in zip(positional, defaults)]
    if a.vararg:
        params.append((a.vararg.arg, inspect.Parameter.VAR_POSITIONAL, False))
    params += [(p.arg, inspect.Parameter.KEYWORD_ONLY, d is not None)
               for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        params.append((a.kwarg.arg, inspect.Parameter.VAR_KEYWORD, False))
    return params


def code_parameters(function):
    return [(p.name, p.kind, p.default is not inspect.Parameter.empty)
            for p in inspect.signature(function).parameters.values()]


def test_the_stubs_name_what_the_package_exports():
    tree = stub_tree()
    stubbed = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {t.id for n in tree.body if isinstance(n, ast.AnnAssign) for t in [n.target]}
    assert set(travon.__all__) <= stubbed
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            bases = [getattr(b, "id", getattr(b, "attr", None)) for b in node.bases]
            assert [b.__name__ for b in getattr(travon, node.name).__bases__] == (bases or ["object"]), node.name


def test_every_function_and_method_takes_what_its_stub_says():
    checked = 0
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            assert stub_parameters(node) == code_parameters(getattr(travon, node.name)), node.name
            checked += 1
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not any(
                        getattr(d, "id", None) == "property" for d in item.decorator_list):
                    code = getattr(getattr(travon, node.name), item.name)
                    assert stub_parameters(item) == code_parameters(code), f"{node.name}.{item.name}"
    assert checked == len([n for n in travon.__all__ if inspect.isfunction(getattr(travon, n))])
