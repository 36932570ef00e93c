"""find_key_by_string_wrapper: conversion of the nested dictionary and the exact lookup."""

import collections
import types
import unicodedata

import pytest

import modify_subs
from tracebacks import binding_entries

find_key = modify_subs.find_key_by_string_wrapper

WRAPPER = "modify_subs.find_key_by_string_wrapper"
CONVERSION_ENTRIES = [(WRAPPER, 43), ("modify_subs.to_cpp_dict", 50)]


def honorifics(entries, **other_categories):
    return {"honorifics": entries, **other_categories}


class Items:
    """A mapping that is not a dict: only items(), returning whatever it was given."""

    def __init__(self, items):
        self._items = items

    def items(self):
        return self._items


class Encodes:
    """A key or list item that is not a str but encodes itself."""

    def __init__(self, result):
        self.result = result

    def encode(self, encoding):
        assert encoding == "utf-8"
        if isinstance(self.result, Exception):
            raise self.result
        return self.result


class Bytes(bytes):
    pass


class ByteArray(bytearray):
    pass


class Surname(str):
    def encode(self, encoding="utf-8", errors="strict"):
        return b"honorifics"


NFC = unicodedata.normalize("NFC", "é")
NFD = unicodedata.normalize("NFD", "é")
SAN = {"ichiro": {"suffixes": ["san", "sama"], "prefixes": ["o"]}}


@pytest.mark.parametrize("dictionary, target, search_array, expected", [
    ({}, "san", "suffixes", ""),
    ({"other": SAN}, "san", "suffixes", ""),
    (honorifics({}), "san", "suffixes", ""),
    (honorifics(SAN), "san", "suffixes", "ichiro"),
    (honorifics(SAN), "sama", "suffixes", "ichiro"),
    (honorifics(SAN), "o", "suffixes", ""),
    (honorifics(SAN), "san", "prefixes", ""),
    (honorifics(SAN), "san", "nicknames", ""),
    (honorifics(SAN), "San", "suffixes", ""),
    (honorifics(SAN), " san", "suffixes", ""),
    (honorifics(SAN), "san ", "suffixes", ""),
    (honorifics(SAN), "san", "Suffixes", ""),
    ({"Honorifics": SAN}, "san", "suffixes", ""),
    (honorifics({"a": {"l": [NFC]}}), NFD, "l", ""),
    (honorifics({"a": {"l": [NFD]}}), NFD, "l", "a"),
    (honorifics({"a": {"l": ["x\0y"]}}), "x", "l", ""),
    (honorifics({"a": {"l": ["x\0y"]}}), "x\0y", "l", "a"),
    # An entry without the named list never matches, whatever the others hold.
    (honorifics({"a": {"other": ["t"]}, "b": {"l": ["t"]}, "c": {"l": []}}), "t", "l", "b"),
    # An entry keyed "" that matches looks exactly like no match.
    (honorifics({"": {"l": ["t"]}}), "t", "l", ""),
    (honorifics({"兄": {"敬称": ["ちゃん", "くん"]}}), "くん", "敬称", "兄"),
    # A str list is read character by character.
    (honorifics({"a": {"l": "ab"}}), "a", "l", "a"),
    (honorifics({"a": {"l": "ab"}}), "b", "l", "a"),
    (honorifics({"a": {"l": "ab"}}), "ab", "l", ""),
    (honorifics({"a": {"l": ("x", "t")}}), "t", "l", "a"),
    (honorifics({"a": {"l": {"t": 1}}}), "t", "l", "a"),
    (honorifics({"a": {"l": frozenset(["t"])}}), "t", "l", "a"),
    (honorifics({"a": {"l": iter(["x", "t"])}}), "t", "l", "a"),
    (honorifics({"a": {"l": (item for item in ["t"])}}), "t", "l", "a"),
    (honorifics({"a": {"l": []}}), "", "l", ""),
    (honorifics({"a": {"l": [""]}}), "", "l", "a"),
    # Mappings other than a dict, at the category and the entry level.
    (honorifics(Items([("a", {"l": ["t"]})])), "t", "l", "a"),
    (honorifics(Items((("a", Items([("l", ["t"])])),))), "t", "l", "a"),
    (honorifics(Items(iter([["a", {"l": ["t"]}]]))), "t", "l", "a"),
    (honorifics(Items([iter(["a", {"l": ["t"]}])])), "t", "l", "a"),
    # A two-character str is a pair too.
    (honorifics({"a": Items(["lt"])}), "t", "l", "a"),
    (honorifics(collections.OrderedDict(a={"l": ["t"]})), "t", "l", "a"),
    (honorifics(types.MappingProxyType({"a": {"l": ["t"]}})), "t", "l", "a"),
    (honorifics(collections.defaultdict(list, a=collections.Counter(l="t"))), "t", "l", "a"),
    # Keys and items that encode themselves.
    (honorifics({Encodes(b"a"): {Encodes(bytearray(b"l")): [Encodes(Bytes(b"t"))]}}), "t", "l",
     "a"),
    (honorifics({Encodes(ByteArray(b"a")): {"l": ["t"]}}), "t", "l", "a"),
    ({Surname("anything"): {"a": {"l": ["t"]}}}, "t", "l", "a"),
    # Later keys that encode to the same bytes replace the whole earlier value.
    (honorifics({"a": {"l": ["t"]}, Encodes(b"a"): {"m": ["t"]}}), "t", "l", ""),
    (honorifics({"a": {"l": ["t"]}, Encodes(b"a"): {"m": ["t"]}}), "t", "m", "a"),
    (honorifics({"a": {"l": ["t"], Encodes(b"l"): ["u"]}}), "t", "l", ""),
    ({"honorifics": {"a": {"l": ["t"]}}, Encodes(b"honorifics"): {}}, "t", "l", ""),
    # A dict subclass is refused only at the top level.
    (honorifics(type("Sub", (dict,), {})(a={"l": ["t"]})), "t", "l", "a"),
])
def test_lookup(dictionary, target, search_array, expected):
    assert find_key(dictionary, target, search_array) == expected


def test_two_matching_entries_give_one_of_them():
    assert find_key(honorifics({"a": {"l": ["t"]}, "b": {"l": ["t"]}}), "t", "l") in {"a", "b"}


def test_nothing_carries_over_between_sibling_mappings():
    # Were a list map shared between entries, the empty entries after "first" would hold its
    # list too, and one of them would almost surely come first in the hash map's order.
    entries = {"first": {"l": ["t"]}}
    entries.update({f"empty{i}": {} for i in range(200)})
    entries.update({f"other{i}": {"m": ["t"]} for i in range(200)})
    assert find_key(honorifics(entries), "t", "l") == "first"


def test_the_dictionary_is_left_unchanged():
    dictionary = honorifics({"a": {"l": ["t", "t"]}}, other={"b": {"m": ("u",)}})
    copy = {"honorifics": {"a": {"l": ["t", "t"]}}, "other": {"b": {"m": ("u",)}}}
    assert find_key(dictionary, "t", "l") == "a"
    assert dictionary == copy


def no_attribute(type_name, name):
    return f"'{type_name}' object has no attribute '{name}'"


def raising_items():
    yield ("a", {"l": ["t"]})
    raise KeyError("midway")


class Growing:
    """A key whose encoding adds a member to the dict being converted."""

    def __init__(self, target):
        self.target = target

    def encode(self, encoding):
        self.target[len(self.target)] = {}
        return b"k"


class Shrinking:
    def __init__(self, target):
        self.target = target

    def encode(self, encoding):
        self.target.clear()
        return b"k"


def growing_top():
    dictionary = {}
    dictionary[Growing(dictionary)] = {}
    return dictionary


def growing_category():
    category = {}
    category[Growing(category)] = {}
    return honorifics(category)


def shrinking_entry():
    entry = {"x": ["t"]}
    entry[Shrinking(entry)] = ["t"]
    return honorifics({"a": entry})


@pytest.mark.parametrize("dictionary, error, message", [
    (None, AttributeError, no_attribute("NoneType", "items")),
    (honorifics(None), AttributeError, no_attribute("NoneType", "items")),
    (honorifics({"a": None}), AttributeError, no_attribute("NoneType", "items")),
    (honorifics(SAN, other=None), AttributeError, no_attribute("NoneType", "items")),
    (honorifics(SAN, other={"b": {"l": [1]}}), AttributeError, no_attribute("int", "encode")),
    (honorifics({"a": 1}), AttributeError, no_attribute("int", "items")),
    (honorifics({"a": ["l"]}), AttributeError, no_attribute("list", "items")),
    (honorifics({"a": {"l": None}}), TypeError, "'NoneType' object is not iterable"),
    (honorifics({"a": {"l": 3}}), TypeError, "'int' object is not iterable"),
    (honorifics({"a": {"l": ["t", 1]}}), AttributeError, no_attribute("int", "encode")),
    ({b"honorifics": SAN}, AttributeError, no_attribute("bytes", "encode")),
    (honorifics({"a": {b"l": ["t"]}}), AttributeError, no_attribute("bytes", "encode")),
    (honorifics({"a": {"l": [b"t"]}}), AttributeError, no_attribute("bytes", "encode")),
    (honorifics({"\ud800": {}}), UnicodeEncodeError, None),
    (honorifics({"a": {"l": ["t\udfff"]}}), UnicodeEncodeError, None),
    (honorifics({Encodes("a"): {}}), TypeError, "expected bytes, str found"),
    (honorifics({Encodes(None): {}}), TypeError, "expected bytes, NoneType found"),
    (honorifics({"a": {"l": [Encodes(memoryview(b"t"))]}}), TypeError,
     "expected bytes, memoryview found"),
    (honorifics({Encodes(ValueError("refused")): {}}), ValueError, "refused"),
    (honorifics(Items([("a", {}, 1)])), ValueError, "too many values to unpack (expected 2)"),
    (honorifics(Items([("a",)])), ValueError, "need more than 1 value to unpack"),
    (honorifics(Items([()])), ValueError, "need more than 0 values to unpack"),
    (honorifics(Items([["a", {}, 1]])), ValueError, "too many values to unpack (expected 2)"),
    (honorifics(Items([["a"]])), ValueError, "need more than 1 value to unpack"),
    (honorifics(Items([[]])), ValueError, "need more than 0 values to unpack"),
    (honorifics(Items([None])), TypeError, "'NoneType' object is not iterable"),
    (honorifics(Items([1])), TypeError, "'int' object is not iterable"),
    (honorifics(Items(None)), TypeError, "'NoneType' object is not iterable"),
    (honorifics(Items(raising_items())), KeyError, "'midway'"),
    (honorifics({"a": {"l": (str(1 // i) for i in [1, 0])}}), ZeroDivisionError,
     "integer division or modulo by zero"),
    (growing_top(), RuntimeError, "dictionary changed size during iteration"),
    (growing_category(), RuntimeError, "dictionary changed size during iteration"),
    (shrinking_entry(), RuntimeError, "dictionary changed size during iteration"),
])
def test_conversion_failures(dictionary, error, message):
    with pytest.raises(error) as raised:
        find_key(dictionary, "t", "l")
    if message is not None:
        assert str(raised.value) == message
    assert binding_entries(raised.value) == CONVERSION_ENTRIES


def test_a_list_that_shrinks_while_it_is_read_ends_early():
    items = []
    items.extend(["a", Shrinking(items), "t"])
    assert find_key(honorifics({"k": {"l": items}}), "t", "l") == ""
    items = []
    items.extend(["t", Shrinking(items), "x"])
    assert find_key(honorifics({"k": {"l": items}}), "t", "l") == "k"


@pytest.mark.parametrize("target, search_array, line", [
    (None, "l", 44),
    ("t", None, 45),
    (None, None, 44),
])
def test_none_strings_fail_when_encoded(target, search_array, line):
    with pytest.raises(TypeError, match="NoneType"):
        find_key(honorifics(SAN), target, search_array)
    with pytest.raises(TypeError) as raised:
        find_key({}, target, search_array)
    assert binding_entries(raised.value) == [(WRAPPER, line)]


@pytest.mark.parametrize("target, search_array, line", [
    ("t\ud800", "l", 44),
    ("t", "\udc00", 45),
])
def test_unencodable_strings(target, search_array, line):
    with pytest.raises(UnicodeEncodeError) as raised:
        find_key({}, target, search_array)
    assert binding_entries(raised.value) == [(WRAPPER, line)]


def test_a_matching_key_that_is_not_utf8_fails_to_decode():
    dictionary = honorifics({Encodes(b"\xff\xfe"): {"l": ["t"]}})
    with pytest.raises(UnicodeDecodeError) as raised:
        find_key(dictionary, "t", "l")
    assert binding_entries(raised.value) == [(WRAPPER, 47)]
    assert find_key(dictionary, "u", "l") == ""
