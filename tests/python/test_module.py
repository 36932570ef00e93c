"""The module object: import, attributes, one object per process, introspection, tracebacks."""

import builtins
import importlib
import importlib.metadata
import importlib.util
import inspect
import pickle
import re
import shutil
import subprocess
import sys
import textwrap
import traceback
from pathlib import Path

import pytest

import modify_subs
from tracebacks import binding_entries

FUNCTIONS = ["find_key_by_string_wrapper", "modify_subs_py", "overwrite_subs"]


def test_public_names_are_the_three_functions_and_the_dictionary():
    public = [name for name in dir(modify_subs) if not name.startswith("_")]
    assert public == ["Change", "Dictionary", "check_words", *FUNCTIONS]
    assert all(callable(getattr(modify_subs, name)) for name in public)
    assert all(getattr(modify_subs, name).__module__ == "modify_subs" for name in public)


def test_module_attributes_come_from_the_import_spec():
    spec = modify_subs.__spec__
    assert modify_subs.__name__ == "modify_subs"
    assert modify_subs.__doc__ is None
    assert modify_subs.__file__ == spec.origin
    assert modify_subs.__loader__ is spec.loader
    assert modify_subs.__package__ == spec.parent
    assert not hasattr(modify_subs, "__path__")
    assert modify_subs.__builtins__ is builtins
    assert type(modify_subs.__test__) is dict and modify_subs.__test__ == {}


def test_version_is_the_one_in_pyproject():
    pyproject = Path(__file__).resolve().parents[2] / "pyproject.toml"
    declared = re.search(r'^version = "([^"]+)"$', pyproject.read_text(), re.M).group(1)
    assert modify_subs.__version__ == declared
    assert importlib.metadata.version("modify_subs") == declared


def test_the_extension_exports_only_its_init_function():
    nm = shutil.which("nm")
    if nm is None or not sys.platform.startswith("linux"):
        pytest.skip("needs nm on Linux")
    listing = subprocess.run([nm, "-D", "--defined-only", modify_subs.__file__],
                             capture_output=True, text=True, check=True).stdout
    assert [line.split()[-1] for line in listing.splitlines() if line.strip()] == [
        "PyInit_modify_subs"]


def test_reimport_after_removal_gives_the_same_object(monkeypatch):
    functions = [getattr(modify_subs, name) for name in FUNCTIONS]
    monkeypatch.delitem(sys.modules, "modify_subs")
    again = importlib.import_module("modify_subs")
    assert again is modify_subs
    assert sys.modules["modify_subs"] is modify_subs
    assert [getattr(again, name) for name in FUNCTIONS] == functions


def test_reload_and_module_from_spec_keep_the_one_object():
    assert importlib.reload(modify_subs) is modify_subs
    assert importlib.util.module_from_spec(modify_subs.__spec__) is modify_subs


# Each line: the kind of second interpreter, then how importing the module there ended. The
# module the interpreter offers for it and the way a failure comes back differ by version.
SECOND_INTERPRETERS = textwrap.dedent("""
    import re
    import sys
    import modify_subs
    if sys.version_info >= (3, 13):
        import _interpreters
        KINDS = {"own GIL": "isolated", "shared GIL": "legacy"}

        def import_in(config):
            interpreter = _interpreters.create(config)
            failure = _interpreters.run_string(interpreter, "import modify_subs")
            _interpreters.destroy(interpreter)
            return "imported" if failure is None else failure.formatted
    else:
        import _xxsubinterpreters as interpreters
        # Before 3.12 every subinterpreter shares the main one's GIL; 3.12 gives new ones
        # their own unless told otherwise.
        KINDS = ({"own GIL": {"isolated": True}, "shared GIL": {"isolated": False}}
                 if sys.version_info >= (3, 12) else {"shared GIL": {}})

        def import_in(config):
            interpreter = interpreters.create(**config)
            try:
                interpreters.run_string(interpreter, "import modify_subs")
            except interpreters.RunFailedError as error:
                return re.sub(r"^<class '(\\w+)'>", r"\\1", str(error))
            finally:
                interpreters.destroy(interpreter)
            return "imported"
    for kind, config in KINDS.items():
        print(f"{kind}: {import_in(config)}")
    print(modify_subs.modify_subs_py("a.txt", "w.json") == "")
""")
OWN_GUARD = ("ImportError: Interpreter change detected - this module can only be loaded into one "
             "interpreter per process.")
# 3.12 and later refuse, before the module runs, a module that does not declare support for an
# interpreter with its own GIL.
INTERPRETER_REFUSAL = "ImportError: module modify_subs does not support loading in subinterpreters"


def test_import_in_a_second_interpreter_fails():
    # A subinterpreter shares the process and with it the module's process-wide state.
    done = subprocess.run([sys.executable, "-c", SECOND_INTERPRETERS], capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    expected = [f"shared GIL: {OWN_GUARD}"]
    if sys.version_info >= (3, 12):
        expected.insert(0, f"own GIL: {INTERPRETER_REFUSAL}")
    assert done.stdout.splitlines() == [*expected, "True"]


@pytest.mark.parametrize("name, annotations, varnames, first_line, signature", [
    ("modify_subs_py", {"subfile": "str", "replacementFile": "str", "return": "str"},
     ("subfile", "replacementFile", "result"), 9,
     "(subfile: 'str', replacementFile: 'str') -> 'str'"),
    ("overwrite_subs", {"subfile": "str", "replacementFile": "str", "return": "str"},
     ("subfile", "replacementFile", "result"), 13,
     "(subfile: 'str', replacementFile: 'str') -> 'str'"),
    ("find_key_by_string_wrapper", {"return": "str"},
     ("py_dictionary", "target_string", "search_array", "cpp_dict", "result"), 42,
     "(py_dictionary, target_string, search_array) -> 'str'"),
])
def test_function_introspection(name, annotations, varnames, first_line, signature):
    function = getattr(modify_subs, name)
    assert function.__name__ == name
    assert function.__qualname__ == name
    assert function.__module__ == "modify_subs"
    assert function.__doc__ is None
    assert list(function.__annotations__.items()) == list(annotations.items())
    code = function.__code__
    assert code.co_name == name
    assert code.co_argcount == len(inspect.signature(function).parameters) == len(
        [variable for variable in varnames if variable not in ("result", "cpp_dict")])
    assert code.co_varnames == varnames
    assert code.co_filename == "modify_subs.cpp"
    assert code.co_firstlineno == first_line
    assert str(inspect.signature(function)) == signature
    parameters = inspect.signature(function).parameters.values()
    assert {parameter.kind for parameter in parameters} == {
        inspect.Parameter.POSITIONAL_OR_KEYWORD}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_pickle_by_reference_and_cannot_be_made_from_python(name):
    function = getattr(modify_subs, name)
    assert pickle.loads(pickle.dumps(function)) is function
    with pytest.raises(TypeError, match="cannot create"):
        type(function)()


def test_help_lists_the_functions_with_their_signatures():
    import pydoc
    text = pydoc.render_doc(modify_subs, renderer=pydoc.plaintext)
    functions = text.split("FUNCTIONS", 1)[1].split("DATA", 1)[0]
    assert "modify_subs_py(subfile: 'str', replacementFile: 'str') -> 'str'" in functions
    assert "overwrite_subs(subfile: 'str', replacementFile: 'str') -> 'str'" in functions
    assert "find_key_by_string_wrapper(py_dictionary, target_string, search_array)" in functions


def test_a_function_stored_on_a_class_is_not_bound():
    class Holder:
        export = modify_subs.modify_subs_py

    assert Holder().export is modify_subs.modify_subs_py
    assert Holder().export("a.txt", "w") == ""


@pytest.mark.parametrize("call, entries", [
    (lambda: modify_subs.overwrite_subs("a.txt"), [("modify_subs.overwrite_subs", 13)]),
    (lambda: modify_subs.modify_subs_py(), [("modify_subs.modify_subs_py", 9)]),
    (lambda: modify_subs.overwrite_subs("a\ud800.txt", "w"), [("modify_subs.overwrite_subs", 14)]),
    (lambda: modify_subs.modify_subs_py("a.txt", "\udfff"), [("modify_subs.modify_subs_py", 10)]),
    (lambda: modify_subs.overwrite_subs(b"a.txt", "w"), []),
    (lambda: modify_subs.find_key_by_string_wrapper({}, "a"),
     [("modify_subs.find_key_by_string_wrapper", 42)]),
    (lambda: modify_subs.find_key_by_string_wrapper(None, "a", "b"),
     [("modify_subs.find_key_by_string_wrapper", 43), ("modify_subs.to_cpp_dict", 50)]),
])
def test_failing_calls_end_in_entries_for_the_binding_source(call, entries):
    with pytest.raises(Exception) as raised:
        call()
    assert binding_entries(raised.value) == entries


def test_exception_leaving_the_core_call_is_reported_at_the_call_line(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "ep.srt").write_text("1\n00:00:01,000 --> 00:00:02,000\nHi Taro-san\n")
    with pytest.raises(RuntimeError) as raised:
        modify_subs.overwrite_subs("ep.srt", str(tmp_path / "missing.json"))
    assert binding_entries(raised.value) == [("modify_subs.overwrite_subs", 14)]
    rendered = "".join(traceback.format_exception(raised.value))
    assert 'File "modify_subs.cpp", line 14, in modify_subs.overwrite_subs' in rendered
