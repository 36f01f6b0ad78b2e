// Parcels: the containers that carry a transaction's data, in the platform's
// wire format (little-endian, every item a multiple of 4 bytes).
//
// A parcel is not thread-safe. Every read is bounds-checked and fails with a
// status; STATUS_NOT_ENOUGH_DATA past the end.
#pragma once

#include <android/binder_status.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AParcel;
typedef struct AParcel AParcel;
struct AIBinder;
typedef struct AIBinder AIBinder;

BINDER_API AParcel* AParcel_create(void);
// Takes null.
BINDER_API void AParcel_delete(AParcel* parcel);

// STATUS_BAD_VALUE for a negative position; a position past the data size
// makes the next read fail.
BINDER_API binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position);
BINDER_API int32_t AParcel_getDataPosition(const AParcel* parcel);
BINDER_API int32_t AParcel_getDataSize(const AParcel* parcel);
// Empties the parcel for reuse, keeping its buffer.
BINDER_API binder_status_t AParcel_reset(AParcel* parcel);
// Appends bytes [start, start + size) of `from`, with the binders and file
// descriptors listed there, to `to`.
BINDER_API binder_status_t AParcel_appendFrom(const AParcel* from, AParcel* to, int32_t start,
                                              int32_t size);
// Raw bytes of a parcel without binders or file descriptors
// (STATUS_INVALID_OPERATION otherwise).
BINDER_API binder_status_t AParcel_marshal(const AParcel* parcel, uint8_t* buffer, size_t start,
                                           size_t len);
BINDER_API binder_status_t AParcel_unmarshal(AParcel* parcel, const uint8_t* buffer, size_t len);

// Binders. A null binder is written as a null object; the parcel holds a
// strong reference to every binder written into it. A read gives a new
// strong reference (null for a null object).
BINDER_API binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder);
BINDER_API binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder);

// File descriptors: the parcel writes a duplicate; a read gives a new
// descriptor owned by the caller (-1 for a null one).
BINDER_API binder_status_t AParcel_writeParcelFileDescriptor(AParcel* parcel, int fd);
BINDER_API binder_status_t AParcel_readParcelFileDescriptor(const AParcel* parcel, int* fd);

// The status header of a reply. Writing an EX_TRANSACTION_FAILED status writes
// nothing and returns its status code. A read gives a caller-owned status.
BINDER_API binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status);
BINDER_API binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status);

// Strings: UTF-8 in memory, UTF-16 on the wire. A null string is written with
// string null and length -1.
BINDER_API binder_status_t AParcel_writeString(AParcel* parcel, const char* string, int32_t length);
// Called with the string's UTF-8 length + 1 (-1 for null); fills *buffer with
// room for that many bytes, or returns false to refuse.
typedef bool (*AParcel_stringAllocator)(void* stringData, int32_t length, char** buffer);
BINDER_API binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                              AParcel_stringAllocator allocator);

typedef const char* (*AParcel_stringArrayElementGetter)(const void* arrayData, size_t index,
                                                        int32_t* outLength);
typedef bool (*AParcel_stringArrayAllocator)(void* arrayData, int32_t length);
typedef bool (*AParcel_stringArrayElementAllocator)(void* arrayData, size_t index, int32_t length,
                                                    char** buffer);
BINDER_API binder_status_t AParcel_writeStringArray(AParcel* parcel, const void* arrayData,
                                                    int32_t length,
                                                    AParcel_stringArrayElementGetter getter);
BINDER_API binder_status_t AParcel_readStringArray(
    const AParcel* parcel, void* arrayData, AParcel_stringArrayAllocator allocator,
    AParcel_stringArrayElementAllocator elementAllocator);

// Arrays of records: an int32 count (-1 for null), then each element as the
// element writer puts it.
typedef binder_status_t (*AParcel_writeParcelableElement)(AParcel* out, const void* arrayData,
                                                          size_t index);
typedef binder_status_t (*AParcel_readParcelableElement)(const AParcel* in, void* arrayData,
                                                         size_t index);
typedef bool (*AParcel_parcelableArrayAllocator)(void* arrayData, int32_t length);
BINDER_API binder_status_t
AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                             AParcel_writeParcelableElement elementWriter);
BINDER_API binder_status_t AParcel_readParcelableArray(const AParcel* parcel, void* arrayData,
                                                       AParcel_parcelableArrayAllocator allocator,
                                                       AParcel_readParcelableElement elementReader);

// Scalars.
BINDER_API binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value);
BINDER_API binder_status_t AParcel_writeUint32(AParcel* parcel, uint32_t value);
BINDER_API binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value);
BINDER_API binder_status_t AParcel_writeUint64(AParcel* parcel, uint64_t value);
BINDER_API binder_status_t AParcel_writeFloat(AParcel* parcel, float value);
BINDER_API binder_status_t AParcel_writeDouble(AParcel* parcel, double value);
BINDER_API binder_status_t AParcel_writeBool(AParcel* parcel, bool value);
BINDER_API binder_status_t AParcel_writeChar(AParcel* parcel, char16_t value);
BINDER_API binder_status_t AParcel_writeByte(AParcel* parcel, int8_t value);

BINDER_API binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value);
BINDER_API binder_status_t AParcel_readUint32(const AParcel* parcel, uint32_t* value);
BINDER_API binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value);
BINDER_API binder_status_t AParcel_readUint64(const AParcel* parcel, uint64_t* value);
BINDER_API binder_status_t AParcel_readFloat(const AParcel* parcel, float* value);
BINDER_API binder_status_t AParcel_readDouble(const AParcel* parcel, double* value);
BINDER_API binder_status_t AParcel_readBool(const AParcel* parcel, bool* value);
BINDER_API binder_status_t AParcel_readChar(const AParcel* parcel, char16_t* value);
BINDER_API binder_status_t AParcel_readByte(const AParcel* parcel, int8_t* value);

// Arrays of scalars: an int32 count (-1 for null, written by passing a null
// array with length -1), then the elements. Bytes and chars are packed and
// padded to 4; bools take 4 bytes each.
BINDER_API binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData,
                                                   int32_t length);
BINDER_API binder_status_t AParcel_writeUint32Array(AParcel* parcel, const uint32_t* arrayData,
                                                    int32_t length);
BINDER_API binder_status_t AParcel_writeInt64Array(AParcel* parcel, const int64_t* arrayData,
                                                   int32_t length);
BINDER_API binder_status_t AParcel_writeUint64Array(AParcel* parcel, const uint64_t* arrayData,
                                                    int32_t length);
BINDER_API binder_status_t AParcel_writeFloatArray(AParcel* parcel, const float* arrayData,
                                                   int32_t length);
BINDER_API binder_status_t AParcel_writeDoubleArray(AParcel* parcel, const double* arrayData,
                                                    int32_t length);
typedef bool (*AParcel_boolArrayGetter)(const void* arrayData, size_t index);
BINDER_API binder_status_t AParcel_writeBoolArray(AParcel* parcel, const void* arrayData,
                                                  int32_t length, AParcel_boolArrayGetter getter);
BINDER_API binder_status_t AParcel_writeCharArray(AParcel* parcel, const char16_t* arrayData,
                                                  int32_t length);
BINDER_API binder_status_t AParcel_writeByteArray(AParcel* parcel, const int8_t* arrayData,
                                                  int32_t length);

// Array allocators are called with the stored count (-1 for null) and hand out
// a buffer for that many elements, or return false to refuse.
typedef bool (*AParcel_int32ArrayAllocator)(void* arrayData, int32_t length, int32_t** outBuffer);
typedef bool (*AParcel_uint32ArrayAllocator)(void* arrayData, int32_t length, uint32_t** outBuffer);
typedef bool (*AParcel_int64ArrayAllocator)(void* arrayData, int32_t length, int64_t** outBuffer);
typedef bool (*AParcel_uint64ArrayAllocator)(void* arrayData, int32_t length, uint64_t** outBuffer);
typedef bool (*AParcel_floatArrayAllocator)(void* arrayData, int32_t length, float** outBuffer);
typedef bool (*AParcel_doubleArrayAllocator)(void* arrayData, int32_t length, double** outBuffer);
typedef bool (*AParcel_boolArrayAllocator)(void* arrayData, int32_t length);
typedef void (*AParcel_boolArraySetter)(void* arrayData, size_t index, bool value);
typedef bool (*AParcel_charArrayAllocator)(void* arrayData, int32_t length, char16_t** outBuffer);
typedef bool (*AParcel_byteArrayAllocator)(void* arrayData, int32_t length, int8_t** outBuffer);

BINDER_API binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                                  AParcel_int32ArrayAllocator allocator);
BINDER_API binder_status_t AParcel_readUint32Array(const AParcel* parcel, void* arrayData,
                                                   AParcel_uint32ArrayAllocator allocator);
BINDER_API binder_status_t AParcel_readInt64Array(const AParcel* parcel, void* arrayData,
                                                  AParcel_int64ArrayAllocator allocator);
BINDER_API binder_status_t AParcel_readUint64Array(const AParcel* parcel, void* arrayData,
                                                   AParcel_uint64ArrayAllocator allocator);
BINDER_API binder_status_t AParcel_readFloatArray(const AParcel* parcel, void* arrayData,
                                                  AParcel_floatArrayAllocator allocator);
BINDER_API binder_status_t AParcel_readDoubleArray(const AParcel* parcel, void* arrayData,
                                                   AParcel_doubleArrayAllocator allocator);
BINDER_API binder_status_t AParcel_readBoolArray(const AParcel* parcel, void* arrayData,
                                                 AParcel_boolArrayAllocator allocator,
                                                 AParcel_boolArraySetter setter);
BINDER_API binder_status_t AParcel_readCharArray(const AParcel* parcel, void* arrayData,
                                                 AParcel_charArrayAllocator allocator);
BINDER_API binder_status_t AParcel_readByteArray(const AParcel* parcel, void* arrayData,
                                                 AParcel_byteArrayAllocator allocator);

#ifdef __cplusplus
}  // extern "C"
#endif
