/*
 * Loads a GenICam description into aravis over an in-memory device and exposes reading and writing
 * its nodes as plain C calls. A node access goes from arvSideRead or arvSideWrite into the
 * library, which comes back through the device class's memory and register methods. Those share
 * one table of written bytes, laid over the seed's pattern. arvSideWrites lists that table and
 * arvSideForgetWrites empties it, so a caller comparing single writes empties it before each one.
 * SArvSide pointers and node pointers are usable only between arvSideOpen and arvSideClose.
 */
#include "ArvSide.h"

#include <stdlib.h>
#include <string.h>

#include <arv.h>

#include "Pattern.h"

/* A device of the library's device class whose memory is the pattern with the bytes written over it. */
typedef struct
{
    /* Must stay the first member: the methods cast between ArvDevice* and DiffDevice*, which needs
       both to start at the same address. */
    ArvDevice parent;
    uint32_t seed;
    ArvGc* genicam;
    GHashTable* written; /* address to byte, both packed into pointers */
} DiffDevice;

typedef struct
{
    ArvDeviceClass parent_class;
} DiffDeviceClass;

GType diff_device_get_type(void);
G_DEFINE_TYPE(DiffDevice, diff_device, ARV_TYPE_DEVICE)

static gboolean diffReadMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    (void)error;
    const DiffDevice* self = (const DiffDevice*)device;
    uint8_t* bytes = buffer;
    for (guint32 k = 0; k < size; ++k) {
        gpointer value = NULL;
        /* The extended look-up tells a written zero from an absent key, since a zero byte packs to
           a null pointer. With every pattern byte 0xFF, an address written with 0 must read 0, not
           0xFF. */
        if (g_hash_table_lookup_extended(self->written, (gpointer)(guintptr)(address + k), NULL, &value))
            bytes[k] = (uint8_t)(guintptr)value;
        else
            bytes[k] = genapidiffPatternByte(self->seed, address + k);
    }
    return TRUE;
}

static gboolean diffWriteMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    (void)error;
    DiffDevice* self = (DiffDevice*)device;
    const uint8_t* bytes = buffer;
    /* One entry per byte, so a read may overlap earlier writes at any offset or length. Writing an
       address again replaces its byte, and the table's size stays the number of distinct
       addresses. */
    for (guint32 k = 0; k < size; ++k)
        g_hash_table_insert(self->written, (gpointer)(guintptr)(address + k), (gpointer)(guintptr)bytes[k]);
    return TRUE;
}

/* Registers are big-endian views of the same bytes that diffReadMemory serves: 12 34 56 78 (hex)
   from the address upwards gives 0x12345678. diffWriteRegister must split values in the same
   order, or a register would not read back what was written. */
static gboolean diffReadRegister(ArvDevice* device, guint64 address, guint32* value, GError** error)
{
    uint8_t bytes[4];
    diffReadMemory(device, address, 4, bytes, error);
    *value = ((guint32)bytes[0] << 24) | ((guint32)bytes[1] << 16) | ((guint32)bytes[2] << 8) | bytes[3];
    return TRUE;
}

static gboolean diffWriteRegister(ArvDevice* device, guint64 address, guint32 value, GError** error)
{
    uint8_t bytes[4] = {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8), (uint8_t)value};
    return diffWriteMemory(device, address, 4, bytes, error);
}

/* Lends the pointer without adding a reference; the device keeps its own until diffFinalize. */
static ArvGc* diffGetGenicam(ArvDevice* device)
{
    return ((DiffDevice*)device)->genicam;
}

/* Runs when the last reference goes, also for a device whose description was refused, so genicam
   may still be null here. The parent's finalize comes last because it ends the instance. */
static void diffFinalize(GObject* object)
{
    DiffDevice* self = (DiffDevice*)object;
    g_clear_object(&self->genicam);
    g_clear_pointer(&self->written, g_hash_table_unref);
    G_OBJECT_CLASS(diff_device_parent_class)->finalize(object);
}

static void diff_device_init(DiffDevice* self)
{
    self->seed = 0;
    self->genicam = NULL;
    /* No destroy functions are given: keys and values are numbers packed into pointers and own
       nothing. */
    self->written = g_hash_table_new(g_direct_hash, g_direct_equal);
}

static void diff_device_class_init(DiffDeviceClass* klass)
{
    ArvDeviceClass* deviceClass = ARV_DEVICE_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = diffFinalize;
    deviceClass->read_memory = diffReadMemory;
    deviceClass->write_memory = diffWriteMemory;
    deviceClass->read_register = diffReadRegister;
    deviceClass->write_register = diffWriteRegister;
    deviceClass->get_genicam = diffGetGenicam;
}

struct SArvSide
{
    DiffDevice* device;
};

SArvSide* arvSideOpen(const char* xml, size_t xmlBytes, uint32_t seed)
{
    DiffDevice* device = g_object_new(diff_device_get_type(), NULL);
    /* Set before the description is loaded, so that a read during loading would already see the
       right pattern. */
    device->seed = seed;
    device->genicam = arv_gc_new(ARV_DEVICE(device), xml, xmlBytes);
    if (device->genicam == NULL) {
        g_object_unref(device);
        return NULL;
    }
    /* The memory changes without the library knowing when arvSideForgetWrites runs, and a cached
       register would then keep its old value. */
    arv_gc_set_register_cache_policy(device->genicam, ARV_REGISTER_CACHE_POLICY_DISABLE);
    /* Values outside a node's range then go on towards the memory instead of being stopped by the
       library's range check. */
    arv_gc_set_range_check_policy(device->genicam, ARV_RANGE_CHECK_POLICY_DISABLE);
    SArvSide* side = g_new0(SArvSide, 1);
    side->device = device;
    return side;
}

/* Accepts null, so a caller can close unconditionally after a failed open. Dropping the reference
   held by side leads to diffFinalize, which releases the node tree and the table. */
void arvSideClose(SArvSide* side)
{
    if (side == NULL)
        return;
    g_object_unref(side->device);
    g_free(side);
}

void arvSideSetCaching(SArvSide* side, int on)
{
    arv_gc_set_register_cache_policy(side->device->genicam,
                                     on ? ARV_REGISTER_CACHE_POLICY_ENABLE : ARV_REGISTER_CACHE_POLICY_DISABLE);
}

/* Empties only the byte table. Values that nodes hold themselves, and registers cached while
   caching is on, are not reset by it. */
void arvSideForgetWrites(SArvSide* side)
{
    g_hash_table_remove_all(side->device->written);
}

/* Compares instead of subtracting, because a 64-bit difference cut to int could have the wrong
   sign or be 0 for distinct addresses. */
static int byAddress(const void* a, const void* b)
{
    const uint64_t x = *(const uint64_t*)a;
    const uint64_t y = *(const uint64_t*)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

/* Both arrays have one element more than needed, so even with no writes they are non-null. Each is
   a separate allocation for the caller to free. */
size_t arvSideWrites(SArvSide* side, uint64_t** addresses, uint8_t** bytes)
{
    GHashTable* written = side->device->written;
    const size_t count = g_hash_table_size(written);
    *addresses = g_new0(uint64_t, count + 1);
    *bytes = g_new0(uint8_t, count + 1);
    GHashTableIter iter;
    gpointer key = NULL;
    size_t at = 0;
    g_hash_table_iter_init(&iter, written);
    while (g_hash_table_iter_next(&iter, &key, NULL))
        (*addresses)[at++] = (uint64_t)(guintptr)key;
    qsort(*addresses, count, sizeof(uint64_t), byAddress);
    /* Bytes are fetched after the sort, by address, so that index k means the same write in both
       arrays; the table itself iterates in no useful order. */
    for (size_t k = 0; k < count; ++k)
        (*bytes)[k] = (uint8_t)(guintptr)g_hash_table_lookup(written, (gpointer)(guintptr)(*addresses)[k]);
    return count;
}

/* Takes over the error: the message is copied first, then the error is freed. Only the local
   pointer is cleared, so callers must return at once and not touch theirs again. */
static int failed(GError* error, char** message)
{
    *message = g_strdup(error != NULL ? error->message : "no reason given");
    g_clear_error(&error);
    return ARV_SIDE_ERROR;
}

int arvSideRead(SArvSide* side, const char* name, char kind, int64_t* integer, double* number, char** text,
                char** message)
{
    *text = NULL;
    *message = NULL;
    ArvGcNode* node = arv_gc_get_node(side->device->genicam, name);
    if (node == NULL || !ARV_IS_GC_FEATURE_NODE(node))
        return ARV_SIDE_NO_NODE;
    GError* error = NULL;
    ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(node);
    const gboolean implemented = arv_gc_feature_node_is_implemented(feature, &error);
    if (error != NULL)
        return failed(error, message);
    /* Availability is asked only of an implemented node; otherwise its condition is not evaluated
       and cannot turn an unreadable node into an error. */
    const gboolean available = implemented && arv_gc_feature_node_is_available(feature, &error);
    if (error != NULL)
        return failed(error, message);
    const ArvGcAccessMode mode = arv_gc_feature_node_get_actual_access_mode(feature);
    if (!available || mode == ARV_GC_ACCESS_MODE_WO)
        return ARV_SIDE_UNREADABLE;
    /* Each case tests the node's type before casting, and a mismatch returns while no error is
       set, so nothing is left to free. */
    switch (kind) {
    case 'i':
        if (!ARV_IS_GC_INTEGER(node))
            return ARV_SIDE_NO_NODE;
        *integer = arv_gc_integer_get_value(ARV_GC_INTEGER(node), &error);
        break;
    case 'f':
        if (!ARV_IS_GC_FLOAT(node))
            return ARV_SIDE_NO_NODE;
        *number = arv_gc_float_get_value(ARV_GC_FLOAT(node), &error);
        break;
    case 'b':
        if (!ARV_IS_GC_BOOLEAN(node))
            return ARV_SIDE_NO_NODE;
        *integer = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), &error) ? 1 : 0;
        break;
    case 'E':
        if (!ARV_IS_GC_ENUMERATION(node))
            return ARV_SIDE_NO_NODE;
        *integer = arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(node), &error);
        break;
    case 'e': {
        if (!ARV_IS_GC_ENUMERATION(node))
            return ARV_SIDE_NO_NODE;
        const char* symbol = arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(node), &error);
        /* The library's string is copied because the caller frees the text. A null symbol becomes
           an empty string, so a successful read of this kind has non-null text. */
        if (error == NULL)
            *text = g_strdup(symbol != NULL ? symbol : "");
        break;
    }
    case 's': {
        if (!ARV_IS_GC_STRING(node))
            return ARV_SIDE_NO_NODE;
        const char* value = arv_gc_string_get_value(ARV_GC_STRING(node), &error);
        if (error == NULL)
            *text = g_strdup(value != NULL ? value : "");
        break;
    }
    default:
        return ARV_SIDE_NO_NODE;
    }
    if (error != NULL) {
        g_free(*text);
        *text = NULL;
        return failed(error, message);
    }
    return ARV_SIDE_VALUE;
}

/* Unlike arvSideRead, asks nothing about implementation, availability or access mode first.
   Success means that the setter reported no error; arvSideWrites tells which bytes arrived. */
int arvSideWrite(SArvSide* side, const char* name, char kind, int64_t integer, double number, char** message)
{
    *message = NULL;
    ArvGcNode* node = arv_gc_get_node(side->device->genicam, name);
    if (node == NULL || !ARV_IS_GC_FEATURE_NODE(node))
        return ARV_SIDE_NO_NODE;
    GError* error = NULL;
    switch (kind) {
    case 'i':
        if (!ARV_IS_GC_INTEGER(node))
            return ARV_SIDE_NO_NODE;
        arv_gc_integer_set_value(ARV_GC_INTEGER(node), integer, &error);
        break;
    case 'f':
        if (!ARV_IS_GC_FLOAT(node))
            return ARV_SIDE_NO_NODE;
        arv_gc_float_set_value(ARV_GC_FLOAT(node), number, &error);
        break;
    case 'b':
        if (!ARV_IS_GC_BOOLEAN(node))
            return ARV_SIDE_NO_NODE;
        arv_gc_boolean_set_value(ARV_GC_BOOLEAN(node), integer != 0, &error);
        break;
    case 'E':
        if (!ARV_IS_GC_ENUMERATION(node))
            return ARV_SIDE_NO_NODE;
        arv_gc_enumeration_set_int_value(ARV_GC_ENUMERATION(node), integer, &error);
        break;
    case 'c':
        if (!ARV_IS_GC_COMMAND(node))
            return ARV_SIDE_NO_NODE;
        arv_gc_command_execute(ARV_GC_COMMAND(node), &error);
        break;
    default:
        return ARV_SIDE_NO_NODE;
    }
    return error != NULL ? failed(error, message) : ARV_SIDE_VALUE;
}

void arvSideFree(void* text)
{
    g_free(text);
}

/* The node is borrowed from the tree and must not be freed. No type is checked here, so the caller
   must pick the getter or setter that fits it. */
void* arvSideNode(SArvSide* side, const char* name)
{
    return arv_gc_get_node(side->device->genicam, name);
}

/* The node must be a non-null integer node. value is overwritten even on failure, so it counts
   only when 0 is returned; the error's text is dropped. */
int arvSideGetInteger(void* node, int64_t* value)
{
    GError* error = NULL;
    *value = arv_gc_integer_get_value(ARV_GC_INTEGER(node), &error);
    if (error == NULL)
        return 0;
    g_clear_error(&error);
    return -1;
}

int arvSideSetEnumeration(void* node, int64_t value)
{
    GError* error = NULL;
    arv_gc_enumeration_set_int_value(ARV_GC_ENUMERATION(node), value, &error);
    if (error == NULL)
        return 0;
    g_clear_error(&error);
    return -1;
}
