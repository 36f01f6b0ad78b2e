// C++ glue between parcels and standard containers: the allocators and
// element callbacks the parcel's array reads and writes call back into, and
// AParcel_writeData / AParcel_readData over the common value types.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace ndk {

// Strings: refuses null (length <= 0), else sizes the string to length - 1
// bytes and hands out its buffer (which has room for the terminator).
inline bool AParcel_stdStringAllocator(void* stringData, int32_t length, char** buffer) {
  // A stored empty string arrives as length 1 and passes, while a null string arrives as -1 and is
  // refused before the target is touched, so the two stay distinct.
  if (length <= 0) return false;
  std::string* str = static_cast<std::string*>(stringData);
  // For "abc" the length is 4: the string is resized to 3, and the fourth byte the reader fills is
  // the terminator slot that std::string keeps past its last character. Resizing to 4 would leave
  // a stray zero byte inside the string.
  str->resize(static_cast<size_t>(length) - 1);
  *buffer = &(*str)[0];
  return true;
}

// Vectors of scalars: refuses null (negative length), else resizes (new
// elements zero) and hands out the storage.
template <typename T>
bool AParcel_stdVectorAllocator(void* vectorData, int32_t length, T** outBuffer) {
  // A count of 0 is accepted and gives an empty vector, whose data() may be null; only the null
  // array's -1 is refused.
  if (length < 0) return false;
  // The void pointer carries no type, so the vector handed to the read must have exactly this
  // element type. T also has to match the buffer type of the parcel's callback, which is why
  // uint8_t vectors have an allocator of their own below.
  std::vector<T>* vec = static_cast<std::vector<T>*>(vectorData);
  vec->resize(static_cast<size_t>(length));
  *outBuffer = vec->data();
  return true;
}

// Fixed arrays: accepts exactly N elements, into the array's own storage.
template <typename T, size_t N>
bool AParcel_stdArrayAllocator(void* arrayData, int32_t length, T** outBuffer) {
  // The sign is tested before the cast because -1 would turn into a huge size_t. With N = 6, a
  // count of 6 passes, while 5, 7 and -1 are refused and leave the array as it was.
  if (length < 0 || static_cast<size_t>(length) != N) return false;
  std::array<T, N>* arr = static_cast<std::array<T, N>*>(arrayData);
  *outBuffer = arr->data();
  return true;
}

// Vectors whose elements the reader fills one by one (records, strings,
// bools): refuses a negative length, else resizes; existing elements stay.
template <typename T>
bool AParcel_stdVectorExternalAllocator(void* vectorData, int32_t length) {
  // No buffer is handed out here: this only sizes the vector, and a separate element callback then
  // fills each slot. That is what lets it serve std::vector<bool>, which has no data().
  if (length < 0) return false;
  static_cast<std::vector<T>*>(vectorData)->resize(static_cast<size_t>(length));
  return true;
}

namespace internal {
// The bounds check shared by the record and string element callbacks. It cannot be used for
// std::vector<bool>, whose operator[] returns a proxy object and not a T&, so the bool callbacks
// index the vector directly.
template <typename T>
T& elementAt(std::vector<T>* vec, size_t index) {
  // The platform passes only indices below the count it was given; anything
  // else is a bug of ours, not bad input.
  if (index >= vec->size()) fatal("parcel array index out of range");
  return (*vec)[index];
}
}  // namespace internal

// A record element: presence marker 1, then its frame.
template <typename P>
binder_status_t AParcel_writeStdVectorParcelableElement(AParcel* parcel, const void* vectorData,
                                                        size_t index) {
  const std::vector<P>* vec = static_cast<const std::vector<P>*>(vectorData);
  // The const_cast is there only because elementAt takes a mutable vector; the result is bound to
  // a const reference, so the element is not modified.
  const P& element = internal::elementAt(const_cast<std::vector<P>*>(vec), index);
  binder_status_t status = AParcel_writeInt32(parcel, 1);
  // A failed marker write stops here, so a frame is not written without the marker that the
  // reading side consumes first.
  if (status != STATUS_OK) return status;
  return element.writeToParcel(parcel);
}

// A record element read in place; a presence marker of 0 is refused.
template <typename P>
binder_status_t AParcel_readStdVectorParcelableElement(const AParcel* parcel, void* vectorData,
                                                       size_t index) {
  // The element already exists, because the array allocator resized the vector beforehand. If a
  // later element fails, the vector keeps its new size and the elements read so far.
  P& element = internal::elementAt(static_cast<std::vector<P>*>(vectorData), index);
  int32_t present = 0;
  binder_status_t status = AParcel_readInt32(parcel, &present);
  if (status != STATUS_OK) return status;
  // A vector of P has no way to hold a missing record, so a null element is an error and not a
  // default-constructed entry. Any nonzero marker counts as present.
  if (present == 0) return STATUS_UNEXPECTED_NULL;
  return element.readFromParcel(parcel);
}

// std::vector<bool> packs its values into bits, so there is no bool array to pass to the parcel;
// values are fetched one at a time through this getter.
inline bool AParcel_stdVectorBoolGetter(const void* vectorData, size_t index) {
  return (*static_cast<const std::vector<bool>*>(vectorData))[index];
}
inline void AParcel_stdVectorBoolSetter(void* vectorData, size_t index, bool value) {
  (*static_cast<std::vector<bool>*>(vectorData))[index] = value;
}

// The returned pointer is borrowed from the vector, which must stay unchanged while the array is
// being written. The length excludes the terminator, unlike the length the read allocators
// receive, which includes it.
inline const char* AParcel_stdVectorStringGetter(const void* vectorData, size_t index,
                                                 int32_t* outLength) {
  const std::string& str = (*static_cast<const std::vector<std::string>*>(vectorData))[index];
  *outLength = static_cast<int32_t>(str.size());
  return str.c_str();
}
// A null element has length -1 and is refused by the string allocator, so a null inside an array
// is not turned into an empty string.
inline bool AParcel_stdVectorStringElementAllocator(void* vectorData, size_t index, int32_t length,
                                                    char** buffer) {
  std::string& str = internal::elementAt(static_cast<std::vector<std::string>*>(vectorData), index);
  return AParcel_stdStringAllocator(&str, length, buffer);
}

namespace internal {
// A count the wire's int32 can carry, or -1.
template <typename C>
int32_t wireCount(const C& c) {
  // A size of 2147483648 would not fit an int32, so it becomes -1. On the wire -1 means a null
  // array, so callers must reject it before writing. An empty container gives 0 and is written as
  // an empty array, not as null.
  return c.size() > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(c.size());
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
}  // namespace internal

// Values: scalars, strings, binders, records (behind a presence marker 1),
// and vectors of those. A container too long for the wire's int32 count is
// refused with STATUS_BAD_VALUE and nothing is written.
inline binder_status_t AParcel_writeData(AParcel* parcel, int32_t value) {
  return AParcel_writeInt32(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, uint32_t value) {
  return AParcel_writeUint32(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, int64_t value) {
  return AParcel_writeInt64(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, uint64_t value) {
  return AParcel_writeUint64(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, float value) {
  return AParcel_writeFloat(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, double value) {
  return AParcel_writeDouble(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, bool value) {
  return AParcel_writeBool(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, char16_t value) {
  return AParcel_writeChar(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, int8_t value) {
  return AParcel_writeByte(parcel, value);
}
// Pass a std::string here, not a bare char pointer: a pointer converts to bool by a standard
// conversion, which ranks above building a std::string, so the bool overload would be chosen.
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::string& value) {
  if (value.size() > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  return AParcel_writeString(parcel, value.c_str(), static_cast<int32_t>(value.size()));
}
// get() only lends the pointer. The parcel takes its own strong reference, so the caller's holder
// may go away afterwards.
inline binder_status_t AParcel_writeData(AParcel* parcel, const SpAIBinder& value) {
  return AParcel_writeStrongBinder(parcel, value.get());
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int32_t>& value) {
  int32_t count = internal::wireCount(value);
  if (count < 0) return STATUS_BAD_VALUE;
  return AParcel_writeInt32Array(parcel, value.data(), count);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int64_t>& value) {
  int32_t count = internal::wireCount(value);
  if (count < 0) return STATUS_BAD_VALUE;
  return AParcel_writeInt64Array(parcel, value.data(), count);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<uint8_t>& value) {
  int32_t count = internal::wireCount(value);
  if (count < 0) return STATUS_BAD_VALUE;
  // The parcel's byte arrays are int8_t, so the same bytes are passed under the signed type; 0xff
  // is seen as -1 but its bits do not change.
  return AParcel_writeByteArray(parcel, reinterpret_cast<const int8_t*>(value.data()), count);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int8_t>& value) {
  int32_t count = internal::wireCount(value);
  if (count < 0) return STATUS_BAD_VALUE;
  return AParcel_writeByteArray(parcel, value.data(), count);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<bool>& value) {
  int32_t count = internal::wireCount(value);
  if (count < 0) return STATUS_BAD_VALUE;
  // The vector itself is passed as the opaque array data, and the getter casts it back; both must
  // agree on std::vector<bool>.
  return AParcel_writeBoolArray(parcel, &value, count, AParcel_stdVectorBoolGetter);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<std::string>& value) {
  int32_t count = internal::wireCount(value);
  if (count < 0) return STATUS_BAD_VALUE;
  return AParcel_writeStringArray(parcel, &value, count, AParcel_stdVectorStringGetter);
}
// A record: presence marker 1, then its frame.
template <typename P, typename = decltype(std::declval<const P&>().writeToParcel(nullptr))>
binder_status_t AParcel_writeData(AParcel* parcel, const P& value) {
  // The default template argument limits this overload to types with a writeToParcel method; its
  // nullptr call is unevaluated and never runs. Without that limit the template would also match
  // unrelated types exactly and win over the scalar overloads that need a conversion.
  binder_status_t status = AParcel_writeInt32(parcel, 1);
  if (status != STATUS_OK) return status;
  return value.writeToParcel(parcel);
}
// Chosen for vectors of records, while vectors of scalars and strings go to the plain overloads
// above. The count is written once, and the element callback then puts a marker before each
// record.
template <typename P, typename = decltype(std::declval<const P&>().writeToParcel(nullptr))>
binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<P>& value) {
  int32_t count = internal::wireCount(value);
  if (count < 0) return STATUS_BAD_VALUE;
  return AParcel_writeParcelableArray(parcel, &value, count,
                                      AParcel_writeStdVectorParcelableElement<P>);
}

inline binder_status_t AParcel_readData(const AParcel* parcel, int32_t* value) {
  return AParcel_readInt32(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, uint32_t* value) {
  return AParcel_readUint32(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int64_t* value) {
  return AParcel_readInt64(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, uint64_t* value) {
  return AParcel_readUint64(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, float* value) {
  return AParcel_readFloat(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, double* value) {
  return AParcel_readDouble(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, bool* value) {
  return AParcel_readBool(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, char16_t* value) {
  return AParcel_readChar(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int8_t* value) {
  return AParcel_readByte(parcel, value);
}
// A null string makes the allocator refuse, so this overload accepts only strings that are
// present, the empty one included.
inline binder_status_t AParcel_readData(const AParcel* parcel, std::string* value) {
  return AParcel_readString(parcel, value, AParcel_stdStringAllocator);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, SpAIBinder* value) {
  // Starts as null so that the failure path below does not release an indeterminate pointer.
  AIBinder* binder = nullptr;
  binder_status_t status = AParcel_readStrongBinder(parcel, &binder);
  if (status != STATUS_OK) {
    AIBinder_decStrong(binder);
    return status;
  }
  // The read returned a new strong reference, which is handed to the holder here and so is not
  // released in this function. A null object is a successful read and leaves the holder null,
  // unlike null strings and records, which are refused.
  value->set(binder);
  return STATUS_OK;
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int32_t>* value) {
  return AParcel_readInt32Array(parcel, value, AParcel_stdVectorAllocator<int32_t>);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int64_t>* value) {
  return AParcel_readInt64Array(parcel, value, AParcel_stdVectorAllocator<int64_t>);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int8_t>* value) {
  return AParcel_readByteArray(parcel, value, AParcel_stdVectorAllocator<int8_t>);
}
// The byte-array read expects a callback that fills an int8_t pointer, and the general vector
// allocator for uint8_t would have the wrong signature. This one resizes the unsigned vector and
// exposes its storage as signed bytes of the same size.
inline bool AParcel_stdVectorUint8Allocator(void* vectorData, int32_t length, int8_t** outBuffer) {
  if (length < 0) return false;
  std::vector<uint8_t>* vec = static_cast<std::vector<uint8_t>*>(vectorData);
  vec->resize(static_cast<size_t>(length));
  *outBuffer = reinterpret_cast<int8_t*>(vec->data());
  return true;
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<uint8_t>* value) {
  return AParcel_readByteArray(parcel, value, AParcel_stdVectorUint8Allocator);
}
// Uses the sizing allocator plus a setter, since packed bits offer no buffer that the parcel could
// fill directly.
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<bool>* value) {
  return AParcel_readBoolArray(parcel, value, AParcel_stdVectorExternalAllocator<bool>,
                               AParcel_stdVectorBoolSetter);
}
// Two callbacks run in turn: the first sizes the vector from the count, the second sizes each
// string from its own length. Strings already in the vector are reused and overwritten.
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<std::string>* value) {
  return AParcel_readStringArray(parcel, value, AParcel_stdVectorExternalAllocator<std::string>,
                                 AParcel_stdVectorStringElementAllocator);
}
// A record read in place; a presence marker of 0 is refused.
template <typename P, typename = decltype(std::declval<P&>().readFromParcel(nullptr))>
binder_status_t AParcel_readData(const AParcel* parcel, P* value) {
  int32_t present = 0;
  binder_status_t status = AParcel_readInt32(parcel, &present);
  if (status != STATUS_OK) return status;
  // The marker has been consumed by this point, but the record is untouched, so the caller's
  // object keeps its earlier contents when a null is refused.
  if (present == 0) return STATUS_UNEXPECTED_NULL;
  return value->readFromParcel(parcel);
}
// Counterpart of the record vector write: each element's marker is read by the element callback,
// so P::readFromParcel must expect only its own frame.
template <typename P, typename = decltype(std::declval<P&>().readFromParcel(nullptr))>
binder_status_t AParcel_readData(const AParcel* parcel, std::vector<P>* value) {
  return AParcel_readParcelableArray(parcel, value, AParcel_stdVectorExternalAllocator<P>,
                                     AParcel_readStdVectorParcelableElement<P>);
}

}  // namespace ndk
