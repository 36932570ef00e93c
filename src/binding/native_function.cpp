/*
 * Defines a garbage-collected heap type whose instances hold a vectorcall function pointer and
 * four strong references: name, qualname, annotations and a code object.
 * create_native_function_type must succeed before make_native_function, which allocates from the
 * type it stores. make_native_function turns a description into an interned name, an annotation
 * dict and a code object, then fills and tracks a new instance. Calls reach the stored pointer
 * through tp_call, which is PyVectorcall_Call, and the offset exposed as __vectorcalloffset__. The
 * attribute getters, traverse, clear and dealloc all read the same four fields.
 */
#include "binding/native_function.hpp"

#include "binding/constants.hpp"

#include <structmember.h>

#include <cstddef>

namespace modify_subs {

namespace {

// The file name recorded in every code object, and so the one tracebacks and inspect report for
// these functions.
const char* const BINDING_SOURCE_FILE = "modify_subs.cpp";

// Each PyObject* field owns one strong reference; only make_native_function sets them, and only
// clear drops them.
struct NativeFunction {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* name;
    PyObject* qualname;
    PyObject* annotations;
    PyObject* code;
};

// Created once per process and never released, like the module that holds its instances.
PyTypeObject* native_function_type = nullptr;

NativeFunction* as_function(PyObject* self) { return reinterpret_cast<NativeFunction*>(self); }

// Getters and reduce must return new references, while the object keeps its own in its fields.
PyObject* new_reference(PyObject* object) {
    Py_INCREF(object);
    return object;
}

PyObject* get_name(PyObject* self, void*) { return new_reference(as_function(self)->name); }
PyObject* get_qualname(PyObject* self, void*) {
    return new_reference(as_function(self)->qualname);
}
PyObject* get_annotations(PyObject* self, void*) {
    return new_reference(as_function(self)->annotations);
}
PyObject* get_code(PyObject* self, void*) { return new_reference(as_function(self)->code); }
// No parameter has a default; inspect needs None (not a missing attribute) to accept the
// object as function-like.
PyObject* get_none(PyObject*, void*) { Py_RETURN_NONE; }

// Pickled by reference, as Python functions are: the module attribute named __qualname__.
PyObject* reduce(PyObject* self, PyObject*) { return new_reference(as_function(self)->qualname); }

PyObject* repr(PyObject* self) {
    return PyUnicode_FromFormat("<native function modify_subs.%U>", as_function(self)->qualname);
}

// Looked up on a class, the function stays itself, as a builtin function does: it is never
// bound to an instance. Having __get__ makes inspect count it as a routine, so help() and pydoc
// list it among the module's functions with its signature.
PyObject* descriptor_get(PyObject* self, PyObject*, PyObject*) { return new_reference(self); }

// Only the module makes these objects: one made from Python would have nothing to call.
PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "cannot create '%.100s' instances", type->tp_name);
    return nullptr;
}

// An instance of a heap type holds a reference to its type (dropped in dealloc), so the type is
// visited along with the four fields.
int traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    NativeFunction* function = as_function(self);
    Py_VISIT(function->name);
    Py_VISIT(function->qualname);
    Py_VISIT(function->annotations);
    Py_VISIT(function->code);
    return 0;
}

// Py_CLEAR nulls each field before releasing it, so a second clear, or dealloc after the collector
// has cleared the object, finds nulls and releases nothing twice.
int clear(PyObject* self) {
    NativeFunction* function = as_function(self);
    Py_CLEAR(function->name);
    Py_CLEAR(function->qualname);
    Py_CLEAR(function->annotations);
    Py_CLEAR(function->code);
    return 0;
}

// The type is read before the object is freed and released last, because the instance's reference
// may be what keeps the type alive; untracking first keeps the collector from visiting a
// half-cleared object.
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    clear(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

// No setters are given, so every attribute here is read-only.
PyGetSetDef getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__defaults__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyType_FromSpec takes the vectorcall offset from this member, which is how calls find the stored
// pointer.
PyMemberDef members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(NativeFunction, vectorcall), READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// PyType_Slot stores every slot as void*, so each function pointer is cast here.
template <typename Function>
void* slot(Function* function) {
    return reinterpret_cast<void*>(function);
}

// With parameters {"text"} and annotate_parameters set, the result is {"text": str, "return":
// str}; without it, only {"return": str}. An empty PyRef means an error is pending.
PyRef make_annotations(const NativeFunctionDescription& description) {
    PyRef annotations = PyRef::steal(PyDict_New());
    if (!annotations) return PyRef();
    if (description.annotate_parameters) {
        for (const char* parameter : description.parameters)
            if (PyDict_SetItemString(annotations.get(), parameter, constants().str) < 0)
                return PyRef();
    }
    if (PyDict_SetItemString(annotations.get(), "return", constants().str) < 0) return PyRef();
    return annotations;
}

// Parameters {"a", "b"} with locals {"x"} give co_varnames ("a", "b", "x"), co_argcount 2 and
// co_nlocals 3.
PyRef make_code(const NativeFunctionDescription& description) {
    const std::size_t parameter_count = description.parameters.size();
    const std::size_t variable_count = parameter_count + description.locals.size();
    PyRef varnames = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(variable_count)));
    if (!varnames) return PyRef();
    for (std::size_t i = 0; i < variable_count; ++i) {
        const char* variable = i < parameter_count ? description.parameters[i]
                                                   : description.locals[i - parameter_count];
        PyObject* name = PyUnicode_InternFromString(variable);
        if (!name) return PyRef();
        // PyTuple_SET_ITEM takes over the new reference; if a later name fails, releasing varnames
        // drops those already stored.
        PyTuple_SET_ITEM(varnames.get(), static_cast<Py_ssize_t>(i), name);
    }
    // The code object's constructor differs between interpreter versions; replace() does not.
    PyRef empty = PyRef::steal(reinterpret_cast<PyObject*>(
        PyCode_NewEmpty(BINDING_SOURCE_FILE, description.name, description.first_line)));
    if (!empty) return PyRef();
    PyRef replace = PyRef::steal(PyObject_GetAttrString(empty.get(), "replace"));
    PyRef no_arguments = PyRef::steal(PyTuple_New(0));
    PyRef changes = PyRef::steal(Py_BuildValue(
        "{s:n,s:O,s:n}", "co_argcount", static_cast<Py_ssize_t>(parameter_count), "co_varnames",
        varnames.get(), "co_nlocals", static_cast<Py_ssize_t>(variable_count)));
    // All three are made before one check; on failure the PyRefs release whichever exist.
    if (!replace || !no_arguments || !changes) return PyRef();
    return PyRef::steal(PyObject_Call(replace.get(), no_arguments.get(), changes.get()));
}

}  // namespace

// A repeated call returns at once and reuses the stored type.
bool create_native_function_type() {
    if (native_function_type) return true;
    PyType_Slot slots[] = {
        {Py_tp_dealloc, slot(dealloc)},
        {Py_tp_traverse, slot(traverse)},
        {Py_tp_clear, slot(clear)},
        {Py_tp_call, slot(PyVectorcall_Call)},
        {Py_tp_repr, slot(repr)},
        {Py_tp_descr_get, slot(descriptor_get)},
        {Py_tp_new, slot(refuse_new)},
        {Py_tp_getset, getset},
        {Py_tp_members, members},
        {Py_tp_methods, methods},
        {0, nullptr},
    };
    PyType_Spec spec = {
        "modify_subs.native_function", sizeof(NativeFunction), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL, slots};
    // On failure the pointer stays null, so a later call tries again.
    native_function_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    return native_function_type != nullptr;
}

PyRef make_native_function(const NativeFunctionDescription& description) {
    PyRef name = PyRef::steal(PyUnicode_InternFromString(description.name));
    PyRef annotations = make_annotations(description);
    PyRef code = make_code(description);
    if (!name || !annotations || !code) return PyRef();
    // The new object's fields are uninitialised until the assignments below, so it is tracked only
    // after all of them are set.
    NativeFunction* function = PyObject_GC_New(NativeFunction, native_function_type);
    if (!function) return PyRef();
    function->vectorcall = description.call;
    // Both fields refer to the same interned string; borrow adds the second reference so each
    // field owns one.
    function->qualname = PyRef::borrow(name.get()).release();
    function->name = name.release();
    function->annotations = annotations.release();
    function->code = code.release();
    PyObject_GC_Track(function);
    return PyRef::steal(reinterpret_cast<PyObject*>(function));
}

}  // namespace modify_subs
