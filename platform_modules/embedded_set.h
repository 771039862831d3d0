// Guest layout of the embedded module set: the addresses its translated functions are written
// for, and where the NSO writer (tools/embedded_set.cpp) places their code, tables and data.
#pragma once

#include <cstdint>

namespace emb {

constexpr uint64_t kMainBase = 0x7000000000ull, kMainSize = 0x818000ull;
constexpr uint64_t kSubsdk0Base = 0x7000a00000ull, kSubsdk0Size = 0x69a000ull;
constexpr uint64_t kSdkBase = 0x7001200000ull, kSdkSize = 0xdbd000ull;

// Image offsets common to the three images.
constexpr uint64_t kInit = 0x100;         // DT_INIT: runs the init array once, constructor flag 1 then 2
constexpr uint64_t kInitWords = 23;
constexpr uint64_t kCtor = 0x180;         // the constructor every init-array entry names
constexpr uint64_t kCtorWords = 5;
constexpr uint64_t kPlt = 0x400;          // PLT stubs, 16 bytes each
// The text reaches past the sdk's last function (its audio client, near 0x1e0000).
constexpr uint64_t kRodata = 0x1f0000;
constexpr uint64_t kStrings = kRodata + 0x10;   // constant strings
constexpr uint64_t kData = 0x1f8000;
constexpr uint64_t kGotPlt = kData;                // three reserved words, then one slot per PLT stub
constexpr uint64_t kGot = kData + 0x100;           // GLOB_DAT slots
constexpr uint64_t kPtrs = kData + 0x200;          // pointers relocated by ABS64, RELATIVE or RELR
constexpr uint64_t kCtorFlag = kData + 0x300;      // 32-bit constructor state
constexpr uint64_t kCtorCount = kData + 0x304;     // 32-bit count of constructor calls, by every constructor
constexpr uint64_t kState = kData + 0x308;         // 32-bit words that start-up functions set to 1
constexpr uint64_t kInitArray = kData + 0x400;
constexpr uint64_t kModuleData = kData + 0x1000;   // a module's own variables

constexpr uint64_t plt(int i) { return kPlt + 16ull * i; }
constexpr uint64_t got_plt(int i) { return kGotPlt + 24 + 8ull * i; }
constexpr uint64_t got(int i) { return kGot + 8ull * i; }
constexpr uint64_t ptr(int i) { return kPtrs + 8ull * i; }
constexpr uint64_t state(int i) { return kState + 4ull * i; }

// Init-array entries of this game version, as the boot checks them.
constexpr uint32_t kMainCtors = 217, kSubsdk0Ctors = 45, kSdkCtors = 112;

// Symbols.
inline constexpr char kSymStart[] = "_ZN2nn4init5StartEmmPFvvES2_S2_";
inline constexpr char kSymOsInit[] = "nnosInitialize";
inline constexpr char kSymSdkModule[] = "nninitInitializeSdkModule";
inline constexpr char kSymStartup[] = "nninitStartup";
inline constexpr char kSymMain[] = "nnMain";
inline constexpr char kSymTick[] = "_ZN2nn2os13GetSystemTickEv";
inline constexpr char kSymOeInit[] = "_ZN2nn2oe10InitializeEv";
inline constexpr char kSymMemcpy[] = "memcpy";
inline constexpr char kSymMovieInit[] = "_ZN5movie6detail10InitializeEv";
inline constexpr char kSymWeakHook[] = "quil_weak_hook";   // weak, defined nowhere
inline constexpr char kSymFiberInit[] = "_ZN2nn2os15InitializeFiberEPNS0_9FiberTypeEPFS2_PvES3_S3_mi";
inline constexpr char kSymFiberFin[] = "_ZN2nn2os13FinalizeFiberEPNS0_9FiberTypeE";
inline constexpr char kSymFiberSwitch[] = "_ZN2nn2os13SwitchToFiberEPNS0_9FiberTypeE";
inline constexpr char kSymFiberCur[] = "_ZN2nn2os15GetCurrentFiberEv";
inline constexpr char kSymCreateSystemEvent[] =
    "_ZN2nn2os17CreateSystemEventEPNS0_15SystemEventTypeENS0_14EventClearModeEb";
inline constexpr char kSymWritableHandle[] = "_ZN2nn2os30GetWritableHandleOfSystemEventEPKNS0_15SystemEventTypeE";

// The sdk's audio-renderer client and system-event wait, which the game imports, in the order of
// their PLT stubs in main.
inline constexpr const char* kSymAudio[] = {
    "_ZN2nn5audio32InitializeAudioRendererParameterEPNS0_22AudioRendererParameterE",
    "_ZN2nn5audio30GetAudioRendererWorkBufferSizeERKNS0_22AudioRendererParameterE",
    ("_ZN2nn5audio17OpenAudioRendererEPNS0_19AudioRendererHandleEPNS_2os11SystemEventERKNS0_"
     "22AudioRendererParameterEPvm"),
    "_ZN2nn5audio36GetAudioRendererConfigWorkBufferSizeERKNS0_22AudioRendererParameterE",
    "_ZN2nn5audio29InitializeAudioRendererConfigEPNS0_19AudioRendererConfigERKNS0_22AudioRendererParameterEPvm",
    "_ZN2nn5audio18StartAudioRendererENS0_19AudioRendererHandleE",
    "_ZN2nn2os15WaitSystemEventEPNS0_15SystemEventTypeE",
    "_ZN2nn5audio26RequestUpdateAudioRendererENS0_19AudioRendererHandleEPKNS0_19AudioRendererConfigE",
    "_ZN2nn5audio33GetAudioRendererElapsedFrameCountEPKNS0_19AudioRendererConfigE",
    "_ZN2nn5audio17StopAudioRendererENS0_19AudioRendererHandleE",
    "_ZN2nn5audio18CloseAudioRendererENS0_19AudioRendererHandleE",
};
constexpr int kAudioFns = sizeof kSymAudio / sizeof kSymAudio[0];

inline constexpr char kSymNvnBootstrap[] = "nvnBootstrapLoader";

// main: the game's entry and start-up hook.
constexpr uint64_t kMainNnMain = 0x200, kMainNnMainWords = 2;
constexpr uint64_t kMainStartup = 0x240;   // sets state(0)
// The graphics start-up's call of nvnBootstrapLoader (x0 the name): stp x29, x30 / bl to the
// import stub / ldp x29, x30 / ret. The call returns to kMainNvnBootstrapReturn, the site the boot
// check expects the first NVN call from.
constexpr uint64_t kMainNvnBootstrap = 0x600, kMainNvnBootstrapWords = 4;
constexpr uint64_t kMainNvnBootstrapReturn = kMainNvnBootstrap + 8;
enum {
    MAIN_PLT_TICK, MAIN_PLT_OE_INIT, MAIN_PLT_MEMCPY, MAIN_PLT_MOVIE_INIT,
    MAIN_PLT_FIBER_INIT, MAIN_PLT_FIBER_FIN, MAIN_PLT_FIBER_SWITCH, MAIN_PLT_FIBER_CUR,
    MAIN_PLT_AUDIO,   // kAudioFns stubs, in the order of kSymAudio
    MAIN_PLT_NVN_BOOTSTRAP = MAIN_PLT_AUDIO + kAudioFns,
    MAIN_PLT_COUNT
};
enum { MAIN_GOT_WEAK_HOOK };

// subsdk0
constexpr uint64_t kSubMovieInit = 0x200;
enum { SUB_PLT_MEMCPY, SUB_PLT_TICK, SUB_PLT_COUNT };
enum { SUB_GOT_TICK };

// sdk: the start-up, and what the game and the probes call.
constexpr uint64_t kSdkStart = 0x200, kSdkStartWords = 19;
constexpr uint64_t kSdkOsInit = 0x280;      // sets state(0)
constexpr uint64_t kSdkSdkModule = 0x2a0;   // sets state(1)
constexpr uint64_t kSdkTick = 0x2c0;
constexpr uint64_t kSdkOeInit = 0x2e0;
constexpr uint64_t kSdkMemcpy = 0x300, kSdkMemcpyWords = 7;
// The fiber functions, which the runtime always overrides: each traps (brk #kSdkTrap) if reached.
constexpr uint64_t kSdkFiberInit = 0x340, kSdkFiberFin = 0x350, kSdkFiberSwitch = 0x360, kSdkFiberCur = 0x370;
constexpr uint32_t kSdkTrap = 0x3e8;
// nn::os::CreateSystemEvent (lifted) and GetWritableHandleOfSystemEvent.
constexpr uint64_t kSdkCreateSystemEvent = 0x380, kSdkWritableHandle = 0x390;
// nvnBootstrapLoader, which the runtime always overrides: it traps like the fiber functions.
constexpr uint64_t kSdkNvnBootstrap = 0x3a0;
// Two constructors in the init array: the service-manager client's (clears its session word)
// and the audio client's (clears its count of open renderers); both count their call.
constexpr uint64_t kSdkSmCtor = 0x1dcbd0, kSdkAudioCtor = 0x1de8a0, kSdkSmCtorWords = 7;
constexpr uint32_t kSdkSmCtorEntry = 0, kSdkAudioCtorEntry = 1;   // their init-array entries
// The audio client: kAudioFns functions, 16 bytes apart, lifted (their image code traps with
// brk #kSdkLifted; only their translations run).
constexpr uint64_t kSdkAudio = 0x1e0000;
constexpr uint32_t kSdkLifted = 0x3e9;
constexpr uint64_t sdk_audio(int i) { return kSdkAudio + 16ull * i; }
// The sdk's variables: the sm: session kept for the process, the count of open renderers.
constexpr uint64_t kSdkSmSession = kModuleData, kSdkRenderers = kModuleData + 4;
constexpr uint64_t kSdkSmName = kStrings;   // "sm:"
enum { SDK_PLT_OS_INIT, SDK_PLT_SDK_MODULE, SDK_PLT_STARTUP, SDK_PLT_MAIN, SDK_PLT_COUNT };
enum { SDK_GOT_MAIN, SDK_GOT_OE_INIT };

}  // namespace emb
