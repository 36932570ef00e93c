// The module's types modify_subs.Dictionary (a words file compiled once, for many calls and
// threads) and modify_subs.Change (one text a preview finds changed), and check_words.
#pragma once

#include "binding/py_ref.hpp"

namespace modify_subs {

// Creates both types and the check_words function if an earlier execution has not, and adds
// them to `module`; false with a Python error pending.
bool add_dictionary_type(PyObject* module);

}  // namespace modify_subs
