/*
 * Defines the Python types that stand for values with no built-in Python counterpart: a str
 * subclass for URLs, a typed byte string, a sorted set of 64-bit integers, and a single null
 * object. addValueTypes builds the types once, keeps them in one shared static struct and puts
 * them into the module; it has to succeed before the new... functions are used, since they take
 * their types from that struct. Python constructors parse and normalise their arguments and then
 * meet the C++ factories in makeDescriptor and makeIndexSet, which trust their input. The
 * accessors at the end give C++ code direct views of an object's memory.
 */
#include "value_types.h"

#include <structmember.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace quorlane::python {
namespace {

// Filled by addValueTypes and null in every field before that. It holds its own references, so the
// types and NULL outlive any one module object.
ValueTypes types;

// --- quorlane.URL -----------------------------------------------------------

PyObject* urlRepr(PyObject* self) {
  // str's own repr, since ours would call itself through %R.
  PyObject* text = PyUnicode_Type.tp_repr(self);
  if (text == nullptr) return nullptr;
  // %U inserts the text as it is; it already carries the quotes and escapes of str's repr, so %R
  // here would quote it twice.
  PyObject* repr = PyUnicode_FromFormat("quorlane.URL(%U)", text);
  Py_DECREF(text);
  return repr;
}

// With no Py_tp_new slot the type inherits str's constructor, so URL(text) does not check that the
// text is a URL.
PyType_Slot urlSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(urlRepr)},
    {Py_tp_doc, const_cast<char*>("URL(text)\n--\n\n"
                                  "A URL, as a str of its absolute text: results give URLs as URL, and\n"
                                  "arguments take a URL wherever a value may be a URL. A pathlib.Path is\n"
                                  "taken as the file URL of that path.")},
    {0, nullptr},
};

// A basic size of 0 means that the size is inherited from the base, str, whose layout this code
// need not know.
PyType_Spec urlSpec = {"quorlane.URL", 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
                       urlSlots};

// --- quorlane.Descriptor ----------------------------------------------------

struct DescriptorObject {
  // The four characters packed into one number, the first in the highest byte.
  PyObject_HEAD std::uint32_t type;
  // An owned reference. Both ways of making a descriptor store a plain bytes object here, which
  // descriptorBytes relies on when it reads it with unchecked macros.
  PyObject* data;  // bytes
};

DescriptorObject* asDescriptor(PyObject* object) { return reinterpret_cast<DescriptorObject*>(object); }

// Unpacks from the highest byte down: 0x6C647420 gives 6C, 64, 74, 20, which is 'ldt '. Latin-1
// has a character for each byte value, so any 32-bit number becomes four characters, and
// parseTypeCode turns these back into the same number.
PyObject* typeText(std::uint32_t type) {
  char text[4];
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
  return PyUnicode_DecodeLatin1(text, 4, nullptr);
}

// A type code from a str of four characters up to U+00FF, four bytes, or
// the number itself.
bool parseTypeCode(PyObject* object, std::uint32_t& code) {
  // The str and bytes branches shift characters into code, so it must start at zero. When the
  // function returns false, code may hold a partial value and must not be used.
  code = 0;
  if (PyLong_Check(object)) {
    unsigned long long value = PyLong_AsUnsignedLongLong(object);
    // The conversion itself fails for negative numbers and for those beyond 64 bits. That error is
    // replaced, so that every number out of range gives the same ValueError.
    if (PyErr_Occurred() || value > 0xFFFFFFFFULL) {
      PyErr_Clear();
      PyErr_SetString(PyExc_ValueError, "a descriptor type number lies between 0 and 0xFFFFFFFF");
      return false;
    }
    code = static_cast<std::uint32_t>(value);
    return true;
  }
  if (PyUnicode_Check(object)) {
    if (PyUnicode_GET_LENGTH(object) == 4) {
      bool latin1 = true;
      for (Py_ssize_t i = 0; i < 4; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(object, i);
        latin1 = latin1 && c <= 0xFF;
        // For 'ldt ' code grows as 0x6C, 0x6C64, 0x6C6474, 0x6C647420. A character above U+00FF is
        // cut to its low byte here, but latin1 is then false and the result is rejected below.
        code = (code << 8) | (c & 0xFF);
      }
      if (latin1) return true;
    }
    PyErr_Format(PyExc_ValueError, "a descriptor type is four characters up to U+00FF, not %R", object);
    return false;
  }
  if (PyBytes_Check(object)) {
    if (PyBytes_GET_SIZE(object) == 4) {
      // The cast to an unsigned byte matters where char is signed: 0xE9 would otherwise widen to
      // 0xFFFFFFE9 and overwrite the bytes already shifted in.
      for (int i = 0; i < 4; ++i) code = (code << 8) | static_cast<std::uint8_t>(PyBytes_AS_STRING(object)[i]);
      return true;
    }
    PyErr_Format(PyExc_ValueError, "a descriptor type is four bytes, not %R", object);
    return false;
  }
  PyErr_Format(PyExc_TypeError, "a descriptor type is a str of four characters, four bytes or an int, not %.100s",
               Py_TYPE(object)->tp_name);
  return false;
}

// Takes over the caller's reference to bytes even when the allocation fails, so callers must not
// release it in either case. tp_alloc also takes a reference to the type, which descriptorDealloc
// gives back.
PyObject* makeDescriptor(PyTypeObject* type, std::uint32_t code, PyObject* bytes /* stolen */) {
  auto* self = reinterpret_cast<DescriptorObject*>(type->tp_alloc(type, 0));
  if (self == nullptr) {
    Py_DECREF(bytes);
    return nullptr;
  }
  self->type = code;
  self->data = bytes;
  return reinterpret_cast<PyObject*>(self);
}

PyObject* descriptorNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"type", "data", nullptr};
  PyObject* typeArgument = nullptr;
  PyObject* dataArgument = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:Descriptor", const_cast<char**>(keywords), &typeArgument,
                                   &dataArgument))
    return nullptr;
  std::uint32_t code;
  if (!parseTypeCode(typeArgument, code)) return nullptr;
  PyObject* bytes;
  if (dataArgument == nullptr) {
    bytes = PyBytes_FromStringAndSize("", 0);
  } else if (PyBytes_CheckExact(dataArgument)) {
    bytes = Py_NewRef(dataArgument);
  } else if (PyObject_CheckBuffer(dataArgument)) {
    bytes = PyBytes_FromObject(dataArgument);
  } else {
    PyErr_Format(PyExc_TypeError, "a descriptor's data is bytes, not %.100s", Py_TYPE(dataArgument)->tp_name);
    return nullptr;
  }
  if (bytes == nullptr) return nullptr;
  return makeDescriptor(type, code, bytes);
}

void descriptorDealloc(PyObject* self) {
  // The type is read before the object's memory is freed and released after, because each instance
  // of a heap type owns a reference to its type.
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(asDescriptor(self)->data);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* descriptorType(PyObject* self, void*) { return typeText(asDescriptor(self)->type); }

PyObject* descriptorRepr(PyObject* self) {
  PyObject* text = typeText(asDescriptor(self)->type);
  if (text == nullptr) return nullptr;
  PyObject* repr = PyUnicode_FromFormat("quorlane.Descriptor(%R, %R)", text, asDescriptor(self)->data);
  Py_DECREF(text);
  return repr;
}

PyObject* descriptorCompare(PyObject* a, PyObject* b, int op) {
  // Ordering comparisons and foreign types are left to Python, which then tries the other operand:
  // `<` ends in a TypeError, while == falls back to identity.
  if ((op != Py_EQ && op != Py_NE) || !isDescriptor(b)) Py_RETURN_NOTIMPLEMENTED;
  int equal = 0;
  if (asDescriptor(a)->type == asDescriptor(b)->type) {
    equal = PyObject_RichCompareBool(asDescriptor(a)->data, asDescriptor(b)->data, Py_EQ);
    if (equal < 0) return nullptr;
  }
  // The result is true when the question asked matches the answer: for != with equal contents this
  // is false == true, hence False.
  return PyBool_FromLong((op == Py_EQ) == (equal == 1));
}

Py_hash_t descriptorHash(PyObject* self) {
  Py_hash_t dataHash = PyObject_Hash(asDescriptor(self)->data);
  if (dataHash == -1) return -1;
  // Mixes in the type so that descriptors with the same data but different types tend to hash
  // apart. Equal descriptors have equal type and data and so equal hashes.
  Py_hash_t hash = dataHash ^ static_cast<Py_hash_t>(asDescriptor(self)->type * 0x9E3779B97F4A7C15ULL);
  // Python reserves -1 as the error result of a hash function, so a computed -1 becomes -2.
  return hash == -1 ? -2 : hash;
}

PyObject* descriptorReduce(PyObject* self, PyObject*) {
  PyObject* text = typeText(asDescriptor(self)->type);
  if (text == nullptr) return nullptr;
  // Gives (type, (text, data)), from which pickle and copy call Descriptor(text, data). N hands
  // the reference to text over to the tuple, so there is no Py_DECREF; O takes a new one for data.
  return Py_BuildValue("O(NO)", Py_TYPE(self), text, asDescriptor(self)->data);
}

// Read-only, as is `type`, which has no setter: changing either would change the hash of an object
// that may already be a dict key.
PyMemberDef descriptorMembers[] = {
    {"data", T_OBJECT_EX, offsetof(DescriptorObject, data), READONLY, "The data bytes."},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef descriptorGetSet[] = {
    {"type", descriptorType, nullptr, "The type: four characters, such as 'ldt '.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef descriptorMethods[] = {
    {"__reduce__", descriptorReduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot descriptorSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(descriptorNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(descriptorDealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(descriptorRepr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(descriptorCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(descriptorHash)},
    {Py_tp_members, descriptorMembers},
    {Py_tp_getset, descriptorGetSet},
    {Py_tp_methods, descriptorMethods},
    {Py_tp_doc, const_cast<char*>("Descriptor(type, data=b'')\n--\n\n"
                                  "A descriptor: a four-character type and data bytes, as scripts hand\n"
                                  "over the values that have no platform object ('ldt ' dates, 'furl'\n"
                                  "file URLs, 'alis' aliases, 'tdta' raw data). `type` is a str of four\n"
                                  "characters up to U+00FF (one byte each), four bytes, or the type's\n"
                                  "number; `data` is bytes or any bytes-like object.")},
    {0, nullptr},
};

PyType_Spec descriptorSpec = {"quorlane.Descriptor", sizeof(DescriptorObject), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, descriptorSlots};

// --- quorlane.IndexSet ------------------------------------------------------

// The indexes, sorted and distinct, sit right after the header.
struct IndexSetObject {
  // The cached hash, or -1 while it has not been computed.
  PyObject_VAR_HEAD Py_hash_t hash;
  // Declared with one element, but as many follow as Py_SIZE says, which may be none.
  std::uint64_t indexes[1];
};

IndexSetObject* asIndexSet(PyObject* object) { return reinterpret_cast<IndexSetObject*>(object); }

// The indexes must already be ascending and without duplicates; this is not checked. Look-up by
// binary search, equality by memcmp and the hash all depend on it.
PyObject* makeIndexSet(PyTypeObject* type, std::span<const std::uint64_t> sortedDistinct) {
  auto* self = reinterpret_cast<IndexSetObject*>(type->tp_alloc(type, static_cast<Py_ssize_t>(sortedDistinct.size())));
  if (self == nullptr) return nullptr;
  self->hash = -1;
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!sortedDistinct.empty())
    std::memcpy(self->indexes, sortedDistinct.data(), sortedDistinct.size() * sizeof(std::uint64_t));
  return reinterpret_cast<PyObject*>(self);
}

// How an int reads as an index: one of 0 to 2**64 - 1, or none.
enum class IndexReading { kIndex, kNegative, kTooLarge, kFailed };

// Tries the signed conversion first and the unsigned one only when the number is too large for it.
// So 5 is settled at once, 2**63 overflows the first step but fits the second, 2**64 fits neither
// and is kTooLarge, and -2**70 is kNegative through the sign of overflow. index is set only for
// kIndex; a Python exception is left set only for kFailed.
IndexReading readIndex(PyObject* number, std::uint64_t& index) {
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(number, &overflow);
  // An overflow also returns -1 but sets no exception, so both conditions are needed. No exception
  // may be pending when this function is called.
  if (value == -1 && PyErr_Occurred()) return IndexReading::kFailed;
  if (overflow < 0 || (overflow == 0 && value < 0)) return IndexReading::kNegative;
  if (overflow == 0) {
    index = static_cast<std::uint64_t>(value);
    return IndexReading::kIndex;
  }
  unsigned long long large = PyLong_AsUnsignedLongLong(number);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return IndexReading::kTooLarge;
  }
  index = large;
  return IndexReading::kIndex;
}

PyObject* indexSetNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"indexes", nullptr};
  PyObject* iterable = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:IndexSet", const_cast<char**>(keywords), &iterable))
    return nullptr;
  std::vector<std::uint64_t> indexes;
  if (iterable != nullptr) {
    PyObject* iterator = PyObject_GetIter(iterable);
    if (iterator == nullptr) return nullptr;
    // PyIter_Next returns null both at the end and on an error, and the breaks below leave an
    // exception set too; the single PyErr_Occurred check after the loop covers all these cases.
    while (PyObject* item = PyIter_Next(iterator)) {
      // Accepts anything with __index__ and refuses floats and strings with a TypeError.
      PyObject* number = PyNumber_Index(item);
      Py_DECREF(item);
      if (number == nullptr) break;
      std::uint64_t index = 0;
      IndexReading reading = readIndex(number, index);
      Py_DECREF(number);
      if (reading == IndexReading::kIndex) {
        indexes.push_back(index);
        continue;
      }
      if (reading == IndexReading::kNegative)
        PyErr_SetString(PyExc_ValueError, "an index set holds no negative integers");
      else if (reading == IndexReading::kTooLarge)
        PyErr_SetString(PyExc_OverflowError, "an index set holds integers below 2**64");
      break;
    }
    Py_DECREF(iterator);
    if (PyErr_Occurred()) return nullptr;
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first: 5, 2, 5 becomes
  // 2, 5, 5 and then 2, 5.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return makeIndexSet(type, indexes);
}

Py_ssize_t indexSetLength(PyObject* self) { return Py_SIZE(self); }

PyObject* indexSetItem(PyObject* self, Py_ssize_t i) {
  // Python adds the length to a negative position before calling this, so with three indexes s[-1]
  // arrives as 2 and s[-4] as -1. The IndexError also ends iteration: the type has no iterator
  // slot, so Python counts up from 0 until this fails.
  if (i < 0 || i >= Py_SIZE(self)) {
    PyErr_SetString(PyExc_IndexError, "index set position out of range");
    return nullptr;
  }
  return PyLong_FromUnsignedLongLong(asIndexSet(self)->indexes[i]);
}

int indexSetContains(PyObject* self, PyObject* item) {
  // Anything but an int is simply not contained, without an error. This is narrower than the
  // constructor, which converts objects through __index__.
  if (!PyLong_Check(item)) return 0;
  std::uint64_t index = 0;
  switch (readIndex(item, index)) {
    case IndexReading::kIndex: break;
    case IndexReading::kFailed: return -1;
    default: return 0;  // negative or beyond 64 bits: never held
  }
  const std::uint64_t* begin = asIndexSet(self)->indexes;
  return std::binary_search(begin, begin + Py_SIZE(self), index) ? 1 : 0;
}

PyObject* indexSetCompare(PyObject* a, PyObject* b, int op) {
  if ((op != Py_EQ && op != Py_NE) || !isIndexSet(b)) Py_RETURN_NOTIMPLEMENTED;
  // The sizes are compared first because memcmp reads a's length from both arrays. Comparing raw
  // memory is enough since equal sets have the same sorted array.
  bool equal = Py_SIZE(a) == Py_SIZE(b) &&
               std::memcmp(asIndexSet(a)->indexes, asIndexSet(b)->indexes, Py_SIZE(a) * sizeof(std::uint64_t)) == 0;
  return PyBool_FromLong((op == Py_EQ) == equal);
}

// Computed on the first call and then kept, which is sound because the indexes never change. It
// depends only on the length and the indexes in order, so equal sets hash alike.
Py_hash_t indexSetHash(PyObject* self) {
  IndexSetObject* set = asIndexSet(self);
  if (set->hash != -1) return set->hash;
  std::uint64_t hash = 0xCBF29CE484222325ULL ^ static_cast<std::uint64_t>(Py_SIZE(self));
  for (Py_ssize_t i = 0; i < Py_SIZE(self); ++i) hash = (hash ^ set->indexes[i]) * 0x100000001B3ULL;
  auto result = static_cast<Py_hash_t>(hash);
  // -1 would mean both an error to Python and "not computed" to the cache.
  set->hash = result == -1 ? -2 : result;
  return set->hash;
}

PyObject* indexSetRepr(PyObject* self) {
  PyObject* list = PySequence_List(self);
  if (list == nullptr) return nullptr;
  PyObject* repr = PyUnicode_FromFormat("quorlane.IndexSet(%R)", list);
  Py_DECREF(list);
  return repr;
}

PyObject* indexSetReduce(PyObject* self, PyObject*) {
  PyObject* list = PySequence_List(self);
  if (list == nullptr) return nullptr;
  // Unpickling calls IndexSet(list), so the indexes pass through the constructor's checks and
  // sorting again. The tuple takes over the reference to list.
  return Py_BuildValue("O(N)", Py_TYPE(self), list);
}

PyMethodDef indexSetMethods[] = {
    {"__reduce__", indexSetReduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// No dealloc slot is needed: the indexes lie in the object's own memory and it owns no other
// Python objects.
PyType_Slot indexSetSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(indexSetNew)},
    {Py_tp_repr, reinterpret_cast<void*>(indexSetRepr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(indexSetCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(indexSetHash)},
    {Py_tp_methods, indexSetMethods},
    {Py_sq_length, reinterpret_cast<void*>(indexSetLength)},
    {Py_sq_item, reinterpret_cast<void*>(indexSetItem)},
    {Py_sq_contains, reinterpret_cast<void*>(indexSetContains)},
    {Py_tp_doc, const_cast<char*>("IndexSet(indexes=())\n--\n\n"
                                  "An index set: an ordered set of non-negative integers, below 2**64.\n"
                                  "Built from any iterable of ints (sorted, duplicates dropped); it has a\n"
                                  "length, positions (s[0] is the smallest), iteration in order and `in`.")},
    {0, nullptr},
};

// The basic size stops where indexes begin, so that the declared element counts as the first item;
// three indexes need this size plus 3 * 8 bytes.
PyType_Spec indexSetSpec = {"quorlane.IndexSet", static_cast<int>(offsetof(IndexSetObject, indexes)),
                            sizeof(std::uint64_t), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, indexSetSlots};

// --- quorlane.NULL ----------------------------------------------------------

PyObject* nullNew(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError, "NullType takes no arguments");
    return nullptr;
  }
  // Hands out the one existing object, so that `is` works as a test for NULL. Python code can
  // reach the type only after addValueTypes has made that object.
  return Py_NewRef(types.null);
}

PyObject* nullRepr(PyObject*) { return PyUnicode_FromString("quorlane.NULL"); }
int nullBool(PyObject*) { return 0; }
// Pickled by name, so that it comes back as the one NULL.
PyObject* nullReduce(PyObject*, PyObject*) { return PyUnicode_FromString("NULL"); }

PyMethodDef nullMethods[] = {
    {"__reduce__", nullReduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Without compare or hash slots NULL has object's identity-based ones, which suit a type with one
// instance.
PyType_Slot nullSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(nullNew)},
    {Py_tp_repr, reinterpret_cast<void*>(nullRepr)},
    {Py_nb_bool, reinterpret_cast<void*>(nullBool)},
    {Py_tp_methods, nullMethods},
    {Py_tp_doc, const_cast<char*>("The type of quorlane.NULL, the null value (a script's missing value),\n"
                                  "which is not None: None as an argument is no value at all. Calling it\n"
                                  "gives quorlane.NULL.")},
    {0, nullptr},
};

PyType_Spec nullSpec = {"quorlane.NullType", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                        nullSlots};

// PyModule_AddObjectRef takes its own reference instead of the caller's, so the one in the static
// struct stays valid.
bool addType(PyObject* module, const char* name, PyTypeObject* type) {
  if (type == nullptr) return false;
  return PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) == 0;
}

}  // namespace

bool addValueTypes(PyObject* module) {
  // types.null is set last, so it is non-null only once all the types exist. A later call, as for
  // a second module object, skips the building and adds the same types, so existing objects keep
  // matching them.
  if (types.null == nullptr) {
    types.url = reinterpret_cast<PyTypeObject*>(
        PyType_FromSpecWithBases(&urlSpec, reinterpret_cast<PyObject*>(&PyUnicode_Type)));
    types.descriptor = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&descriptorSpec));
    types.indexSet = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&indexSetSpec));
    types.nullType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&nullSpec));
    if (types.url == nullptr || types.descriptor == nullptr || types.indexSet == nullptr || types.nullType == nullptr)
      return false;
    // Allocates directly rather than by calling the type: nullNew would return types.null, which
    // is still null here.
    types.null = PyType_GenericAlloc(types.nullType, 0);
    if (types.null == nullptr) return false;
  }
  return addType(module, "URL", types.url) && addType(module, "Descriptor", types.descriptor) &&
         addType(module, "IndexSet", types.indexSet) && addType(module, "NullType", types.nullType) &&
         PyModule_AddObjectRef(module, "NULL", types.null) == 0;
}

const ValueTypes& valueTypes() { return types; }

// "surrogatepass" lets encoded lone surrogates through as characters, where strict decoding would
// fail. The text is then passed to the type itself, since decoding yields a plain str and not a
// URL. Returns a new reference, or null with an exception set.
PyObject* newUrl(std::string_view absoluteString) {
  PyObject* text =
      PyUnicode_DecodeUTF8(absoluteString.data(), static_cast<Py_ssize_t>(absoluteString.size()), "surrogatepass");
  if (text == nullptr) return nullptr;
  PyObject* url = PyObject_CallOneArg(reinterpret_cast<PyObject*>(types.url), text);
  Py_DECREF(text);
  return url;
}

// Copies the bytes, so the caller's memory need not outlive the call. makeDescriptor then owns the
// copy, also when it fails.
PyObject* newDescriptor(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  PyObject* data =
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
  if (data == nullptr) return nullptr;
  return makeDescriptor(types.descriptor, type, data);
}

// Unlike the Python constructor this neither sorts nor removes duplicates, so the caller must pass
// ascending, distinct indexes.
PyObject* newIndexSet(std::span<const std::uint64_t> indexes) { return makeIndexSet(types.indexSet, indexes); }

// Like the two accessors below, this casts without a check: the caller must know that the object
// has the right type.
std::uint32_t descriptorType(PyObject* object) { return asDescriptor(object)->type; }

// The view points into the descriptor's bytes object and is valid only while the descriptor is
// alive.
std::span<const std::uint8_t> descriptorBytes(PyObject* object) {
  PyObject* data = asDescriptor(object)->data;
  return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(data)),
          static_cast<std::size_t>(PyBytes_GET_SIZE(data))};
}

// The view points into the object itself, so the caller must keep a reference for as long as it is
// used. The indexes come in ascending order without duplicates.
std::span<const std::uint64_t> indexSetIndexes(PyObject* object) {
  return {asIndexSet(object)->indexes, static_cast<std::size_t>(Py_SIZE(object))};
}

}  // namespace quorlane::python
