/* The object C interface through libdadad.so alone, as a C11 program sees it: the header's layout
   assertions hold for a C compiler, every entry point is exported, and the calls that need no camera
   answer as the interface fixes it. Exits 0 when all do, with a line per failure otherwise. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <GenICam/ObjectApi.h>

/* Resolves the library's symbols, then calls the system structure through its function pointers,
   then offers the create functions a camera whose key is unknown. Mismatches are printed and
   tallied in one counter, which main turns into the exit status, so a failed check does not stop
   the run. A check function returns early only when the library handle or system pointer it needs
   is null. Output pointers start with known values, so that a refused call that writes to them
   shows up. */
static int g_failures;

/* Both sides are widened to long long so that one helper serves status codes, counts and truth
   values; callers reduce pointer and text comparisons to a small integer first. */
static void expectValue(const char* what, long long actual, long long expected)
{
    if (actual != expected) {
        printf("%s: %lld, expected %lld\n", what, actual, expected);
        ++g_failures;
    }
}

/* dlsym takes names exactly as the symbol table spells them, so the C++ overload at the end has to
   be given in its mangled form. */
static const char* const kExported[] = {
    "GENICAM_getSystemInstance",
    "GENICAM_createStreamSource",
    "GENICAM_createEventSubscribe",
    "GENICAM_createIntNode",
    "GENICAM_createDoubleNode",
    "GENICAM_createEnumNode",
    "GENICAM_createStringNode",
    "GENICAM_createCmdNode",
    "GENICAM_createBoolNode",
    "GENICAM_createAcquisitionControl",
    "GENICAM_createAnalogControl",
    "GENICAM_createDeviceControl",
    "GENICAM_createDigitalIOControl",
    "GENICAM_createImageFormatControl",
    "GENICAM_createISPControl",
    "GENICAM_createTransportLayerControl",
    "GENICAM_createUserSetControl",
    "GENICAM_createGigECamera",
    "GENICAM_createGigEInterface",
    "GENICAM_createUsbCamera",
    "GENICAM_createUsbInterface",
    "GENICAM_createCLCamera",
    "GENICAM_createCLInterface",
    "intNode2CIntNode",
    "doubleNode2CDoubleNode",
    "enumNode2CEnumNode",
    "stringNode2CStringNode",
    "cmdNode2CCmdNode",
    "boolNode2CBoolNode",
    /* createDoubleNode(Vorna::Memory::TSharedPtr<Vorna::GenICam::ICamera> const&, char const*) */
    "_Z16createDoubleNodeRKN5Vorna6Memory10TSharedPtrINS_7GenICam7ICameraEEEPKc",
};

/* The slot functions are C++ overloads the library keeps to itself. */
static const char* const kHidden[] = {"addRef",       "release",         "discovery", "getCamera",
                                      "createDevice", "enumDevicesInfo", "getKey",    "loadDeviceCfg"};

static void checkExports(void)
{
    /* RTLD_NOLOAD yields a handle only if the library is already in the process, so this examines
       the copy the program was linked with and cannot bring in a second one. */
    void* library = dlopen("libdadad.so.2", RTLD_NOW | RTLD_NOLOAD);
    expectValue("libdadad.so.2 is loaded", library != NULL, 1);
    if (library == NULL)
        return;
    for (size_t i = 0; i < sizeof(kExported) / sizeof(kExported[0]); ++i) {
        if (dlsym(library, kExported[i]) == NULL) {
            printf("%s is not exported\n", kExported[i]);
            ++g_failures;
        }
    }
    for (size_t i = 0; i < sizeof(kHidden) / sizeof(kHidden[0]); ++i) {
        Dl_info where;
        void* found = dlsym(library, kHidden[i]);
        /* dlsym on a handle also searches that library's dependencies, so a plain name such as
           "release" may turn up in some other object. dladdr tells which file holds the address,
           and only a path containing "libdadad" counts as a failure. */
        if (found != NULL && dladdr(found, &where) != 0 && strstr(where.dli_fname, "libdadad") != NULL) {
            printf("%s is exported\n", kHidden[i]);
            ++g_failures;
        }
    }
    /* Even with RTLD_NOLOAD a successful dlopen adds a reference, which this gives back; the
       program's own link keeps the library loaded. */
    dlclose(library);
}

static void checkSystem(void)
{
    GENICAM_System* first = NULL;
    GENICAM_System* second = NULL;
    expectValue("GENICAM_getSystemInstance(NULL)", GENICAM_getSystemInstance(NULL), -1);
    expectValue("the first GENICAM_getSystemInstance", GENICAM_getSystemInstance(&first), 0);
    expectValue("the second GENICAM_getSystemInstance", GENICAM_getSystemInstance(&second), 0);
    expectValue("one structure", first == second && first != NULL, 1);
    if (first == NULL)
        return;
    expectValue("getVersion is the library's", strcmp(first->getVersion(first), "V2.3.2.194984"), 0);
    expectValue("getVersion(NULL)", first->getVersion(NULL) == NULL, 1);
    expectValue("addRef", first->addRef(first), 0);
    expectValue("release", first->release(first), 0);
    expectValue("release(NULL)", first->release(NULL), 0);
    /* The addRef and release above balance, and a further release(NULL) is accepted; the structure
       must still answer through the same pointer. */
    expectValue("usable after its release", strcmp(first->getVersion(first), "V2.3.2.194984"), 0);

    DeviceInfo* records = NULL;
    /* A nonzero start value shows up a call that clears the count before it refuses the protocol. */
    uint32_t count = 7;
    expectValue("enumDevicesInfo of GenTL producers",
                first->enumDevicesInfo(first, &records, &count, GENICAM_PROTOCOL_TYPE_GENTL), -1);
    expectValue("its count untouched", count, 7);
    expectValue("enumDevicesInfo(NULL count)",
                first->enumDevicesInfo(first, &records, NULL, GENICAM_PROTOCOL_TYPE_USB3), -1);
    expectValue("getCamera(NULL)", first->getCamera(first, NULL) == NULL, 1);

    DeviceInfo unknown;
    memset(&unknown, 0, sizeof(unknown));
    strcpy(unknown.cameraKey, "Nobody:NOSUCHCAMERA");
    /* The record's address serves only as a recognisable non-null value; it is compared afterwards
       and not used as a camera here. */
    GENICAM_Camera* camera = (GENICAM_Camera*)&unknown;
    expectValue("createDevice of an unknown key", first->createDevice(first, &unknown, &camera), -1);
    expectValue("its output untouched", camera == (GENICAM_Camera*)&unknown, 1);
}

/* A camera structure of the caller's own whose key the system has never seen. */
static const char* strangerKey(GENICAM_Camera* thiz)
{
    (void)thiz;
    return "Nobody:NOSUCHCAMERA";
}

static void checkConstructors(void)
{
    GENICAM_Camera stranger;
    memset(&stranger, 0, sizeof(stranger));
    /* getKey is the only slot filled in. The rest are null after the memset, so a create function
       that called another one before refusing the key would crash the test. */
    stranger.getKey = strangerKey;
    GENICAM_StreamSourceInfo streamInfo;
    memset(&streamInfo, 0, sizeof(streamInfo));
    GENICAM_StreamSource* stream = (GENICAM_StreamSource*)&stranger;
    /* pCamera is still null from the memset, so this call has to come before the assignment below. */
    expectValue("a stream source without camera", GENICAM_createStreamSource(&streamInfo, &stream), -1);
    streamInfo.pCamera = &stranger;
    expectValue("a stream source of an unknown camera", GENICAM_createStreamSource(&streamInfo, &stream), -1);
    expectValue("its output untouched", stream == (GENICAM_StreamSource*)&stranger, 1);
    expectValue("no output pointer", GENICAM_createStreamSource(&streamInfo, NULL), -1);

    GENICAM_GigECameraInfo gigeInfo;
    memset(&gigeInfo, 0, sizeof(gigeInfo));
    gigeInfo.pCamera = &stranger;
    /* Here the output starts as null, so the later check catches a pointer handed out in spite of
       the -1. */
    GENICAM_GigECamera* gige = NULL;
    expectValue("a GigE camera of an unknown camera", GENICAM_createGigECamera(&gigeInfo, &gige), -1);
    expectValue("its output untouched", gige == NULL, 1);
    GENICAM_IntNodeInfo nodeInfo;
    memset(&nodeInfo, 0, sizeof(nodeInfo));
    nodeInfo.pCamera = &stranger;
    strcpy(nodeInfo.attrName, "Width");
    GENICAM_IntNode* node = NULL;
    expectValue("a node of an unknown camera", GENICAM_createIntNode(&nodeInfo, &node), -1);
    expectValue("its output untouched", node == NULL, 1);
    expectValue("no record", GENICAM_createCLInterface(NULL, NULL), -1);
}

int main(void)
{
    checkExports();
    checkSystem();
    checkConstructors();
    if (g_failures == 0)
        printf("every entry point and answer as the interface fixes it\n");
    return g_failures == 0 ? 0 : 1;
}
