// The system-service overrides that the services self-test calls, one row each: its short key,
// the guest symbol, and 1 when a fatal stop is among its outcomes. The embedded main imports
// every symbol, so each override is bound to a relocation of the loaded modules.
#pragma once

#include <cstdint>

#include "platform_modules/embedded_set.h"

namespace emb {

// The sdk's own functions that the services self-test reaches: the system-event poll, the
// software keyboard's argument builders, and the periodic-benefit claim that the time override
// hands on to. Lifted, 16 bytes apart from kSdkProbeFns (their image
// code traps with brk #kSdkLifted).
inline constexpr const char* kSymSdkProbe[] = {
    "_ZN2nn2os18TryWaitSystemEventEPNS0_15SystemEventTypeE",
    "_ZN2nn5swkbd10MakePresetEPNS0_14KeyboardConfigENS0_6PresetE",
    "_ZN2nn5swkbd13SetHeaderTextEPNS0_14KeyboardConfigEPKDs",
    "_ZN2nn5swkbd12SetGuideTextEPNS0_14KeyboardConfigEPKDs",
    "_ZN2nn5swkbd14SetInitialTextEPNS0_15ShowKeyboardArgEPKDs",
    "_ZN2nn5swkbd27GetRequiredStringBufferSizeEv",
    "_ZN2nn5swkbd25GetRequiredWorkBufferSizeEb",
    ("_ZN2nn4time6detail39ClaimPeriodicBenefitWithUserSystemClockEPNS0_27PeriodicBenefitClaimContextE"
     "RKNS0_13ClockSnapshotERKNS_8TimeSpanES9_PKNS0_25CheckCalendarTimeCallbackE"),
};
// The array holds pointers, so its size divided by that of one element is the number of entries, 8
// here. The last symbol is split over two adjacent string literals, which the language joins into
// one entry. A comma lost between two other entries would join them in the same silent way: the
// count would drop to 7 and each later index would name the wrong function.
constexpr int kSdkProbeFnCount = sizeof kSymSdkProbe / sizeof kSymSdkProbe[0];
// Indices into kSymSdkProbe, and the arguments meant for sdk_probe_fn. They number themselves from
// 0, so their order must follow that of the strings: SDK_TRY_WAIT_EVENT is 0, SDK_KB_STRING_SIZE
// is 5 and SDK_TIME_CLAIM is 7. Nothing here checks one list against the other, so a new function
// has to go in at the same position in both.
enum { SDK_TRY_WAIT_EVENT, SDK_KB_MAKE_PRESET, SDK_KB_HEADER, SDK_KB_GUIDE, SDK_KB_INITIAL, SDK_KB_STRING_SIZE,
       // SDK_TIME_CLAIM stands for the claim in time::detail, a different symbol from the one in
       // the time.ClaimPeriodicBenefit row of kServiceImports. The mangled texts differ in two
       // places: the extra 6detail, and the back reference S9_ where the other has S8_, because
       // the added namespace takes up one more substitution number.
       SDK_KB_WORK_SIZE, SDK_TIME_CLAIM };
// The 8 entries take 0x80 bytes, so the last one starts at 0x1e1070 and the table ends at
// 0x1e1080. The next table, kSdkOverridden, begins 0x1000 further on, which leaves room for 256
// entries before the two would meet.
constexpr uint64_t kSdkProbeFns = 0x1e1000;
// Plain arithmetic with no lookup: SDK_KB_GUIDE is 3, which gives 0x1e1000 + 48 = 0x1e1030. The
// spacing of 16 bytes holds four AArch64 instructions. The index is not checked and must lie from
// 0 to kSdkProbeFnCount - 1; -1 would give 0x1e0ff0, just below the table.
constexpr uint64_t sdk_probe_fn(int i) { return kSdkProbeFns + 16ull * i; }

// The observers the loader links through JUMP_SLOT relocations that main imports for the
// services self-test (the start-up stages are imported already).
inline constexpr const char* kSymProbeObservers[] = {
    "_ZN2nn2os21AllocateAddressRegionEPmm",
    "_ZN2nn2os19AllocateMemoryPagesEmm",
};

// The sdk defines every imported symbol that the runtime overrides (main and sdk define nnMain,
// oe::Initialize and nvnBootstrapLoader already), as the console's SDK does: each definition traps
// (brk #kSdkTrap) if reached, 16 bytes apart from kSdkOverridden, in the order of
// kServiceImports and then kSymProbeObservers. There are kSdkOverriddenSlots translations.
constexpr uint64_t kSdkOverridden = 0x1e2000;
// The places span 0x800 bytes, from 0x1e2000 up to 0x1e2800. Rows and observers share them: 120
// rows, less the 2 defined already, plus 2 observers make 120, so 8 are spare. The assertion at
// the end of this header compares the row count alone with this limit, so added observers have to
// be counted in by hand.
constexpr int kSdkOverriddenSlots = 128;
// The index is a place in the table, not a row number of kServiceImports: a row whose symbol is
// defined already takes no place, so the rows after it move down by one. Place 3 is 0x1e2030 and
// the last, 127, is 0x1e27f0. Keeping the index in range is left to the caller.
constexpr uint64_t sdk_overridden(int i) { return kSdkOverridden + 16ull * i; }

// main's GOT slots of these imports (no PLT stubs: nothing in main calls them), in the order of
// kServiceImports (rows main imports already are skipped), then kSymProbeObservers.
constexpr uint64_t kMainProbeGot = kModuleData + 0x1000;

// A plain aggregate without a constructor, so the whole table can be a compile-time constant and
// each row is filled in member order. Both pointers refer to string literals, which live as long
// as the program: a row owns nothing and may be copied freely.
struct ServiceImport {
    // A shortened name that leaves out inner namespaces such as detail and words such as Standard,
    // so it cannot be turned back into the symbol. Overloads share one C++ name and need a suffix
    // to stay distinct, as in the five hid.GetNpadStates rows or in prepo.Save and prepo.SaveUid.
    const char* key;
    // A name mangled by the Itanium C++ ABI, where each identifier follows its length:
    // _ZN2nn2oe10InitializeEv reads as nn, oe, Initialize, with v for no parameters. A symbol is
    // matched by its exact text, so a wrong length or parameter code names another function. The
    // return type is not encoded, so a mismatch there does not show. nndiagStartup and
    // nvnBootstrapLoader are unmangled, and their keys equal their symbols.
    const char* sym;
    // Set in five rows: pl.GetSharedFontAddress, pl.GetSharedFontSize, codec.Decode,
    // swkbd.ShowKeyboard and nvnBootstrapLoader. It belongs to the single function and cannot be
    // inferred from its group: pl.GetSharedFontLoadState takes the same font type and has 0.
    int fatal;
};

// The order of the rows is part of the layout, since the trap definitions from kSdkOverridden and
// main's GOT slots from kMainProbeGot both follow it. A row put in the middle shifts the place of
// the later ones, so whatever fills those tables and whatever reads them must walk this array
// alike and skip the same rows. Similar rows are not duplicates: applet.GetAppletResourceUserId
// and am.GetAppletResourceUserId are symbols of two namespaces.
inline constexpr ServiceImport kServiceImports[] = {
    {"oe.Initialize", "_ZN2nn2oe10InitializeEv", 0},
    {"oe.GetDesiredLanguage", "_ZN2nn2oe18GetDesiredLanguageEv", 0},
    {"oe.SetPerformanceConfiguration", "_ZN2nn2oe27SetPerformanceConfigurationENS0_15PerformanceModeEi", 0},
    {"oe.SetCpuBoostMode", "_ZN2nn2oe15SetCpuBoostModeENS0_12CpuBoostModeE", 0},
    {"oe.GetOperationMode", "_ZN2nn2oe16GetOperationModeEv", 0},
    {"oe.GetPerformanceMode", "_ZN2nn2oe18GetPerformanceModeEv", 0},
    {"oe.SetFocusHandlingMode", "_ZN2nn2oe20SetFocusHandlingModeENS0_17FocusHandlingModeE", 0},
    {"oe.GetCurrentFocusState", "_ZN2nn2oe20GetCurrentFocusStateEv", 0},
    {"oe.SetResumeNotificationEnabled", "_ZN2nn2oe28SetResumeNotificationEnabledEb", 0},
    {"oe.SetOperationModeChangedNotificationEnabled", "_ZN2nn2oe42SetOperationModeChangedNotificationEnabledEb", 0},
    {"oe.SetPerformanceModeChangedNotificationEnabled", "_ZN2nn2oe44SetPerformanceModeChangedNotificationEnabledEb", 0},
    {"applet.GetPreviousProgramIndex", "_ZN2nn6applet23GetPreviousProgramIndexEv", 0},
    {"applet.GetAppletResourceUserId", "_ZN2nn6applet23GetAppletResourceUserIdEv", 0},
    {"am.GetAppletResourceUserId", "_ZN2nn2am23GetAppletResourceUserIdEv", 0},
    {"oe.TryPopLaunchParameter", "_ZN2nn2oe21TryPopLaunchParameterEPmPvm", 0},
    {"oe.GetExpectedVolumeBalance", "_ZN2nn2oe24GetExpectedVolumeBalanceEPfS1_", 0},
    {"oe.SetExpectedVolumeBalance", "_ZN2nn2oe24SetExpectedVolumeBalanceEff", 0},
    {"oe.GetProgramTotalActiveTime", "_ZN2nn2oe25GetProgramTotalActiveTimeEv", 0},
    {"oe.SetUserInactivityDetectionTimeExtended", "_ZN2nn2oe38SetUserInactivityDetectionTimeExtendedEb", 0},
    {"oe.SetUserInactivityDetectionTimeExtendedUnsafe", "_ZN2nn2oe44SetUserInactivityDetectionTimeExtendedUnsafeEb", 0},
    {"oe.FinishStartupLogo", "_ZN2nn2oe17FinishStartupLogoEv", 0},
    {"oe.TryPopNotificationMessage", "_ZN2nn2oe25TryPopNotificationMessageEPj", 0},
    {"oe.PopNotificationMessage", "_ZN2nn2oe22PopNotificationMessageEv", 0},
    {"prepo.Save", "_ZN2nn5prepo10PlayReport4SaveEv", 0},
    {"prepo.SaveUid", "_ZN2nn5prepo10PlayReport4SaveERKNS_7account3UidE", 0},
    {"prepo.RequestImmediateTransmission", "_ZN2nn5prepo28RequestImmediateTransmissionEv", 0},
    {"prepo.AddInternetConnectionStatus", "_ZN2nn5prepo27AddInternetConnectionStatusEPNS0_10PlayReportE", 0},
    {"nfp.Initialize", "_ZN2nn3nfp10InitializeEv", 0},
    {"nfp.Finalize", "_ZN2nn3nfp8FinalizeEv", 0},
    {"nfp.GetState", "_ZN2nn3nfp8GetStateEv", 0},
    {"nfp.ListDevices", "_ZN2nn3nfp11ListDevicesEPNS0_12DeviceHandleEPii", 0},
    {"nfp.AttachAvailabilityChangeEvent", "_ZN2nn3nfp29AttachAvailabilityChangeEventEPNS_2os15SystemEventTypeE", 0},
    {"nfp.GetDeviceState", "_ZN2nn3nfp14GetDeviceStateERKNS0_12DeviceHandleE", 0},
    {"nfp.Mount", "_ZN2nn3nfp5MountERKNS0_12DeviceHandleENS0_9ModelTypeENS0_11MountTargetE", 0},
    {"nfp.GetNpadId", "_ZN2nn3nfp9GetNpadIdEPjRKNS0_12DeviceHandleE", 0},
    {"nfp.AttachActivateEvent", "_ZN2nn3nfp19AttachActivateEventEPNS_2os15SystemEventTypeERKNS0_12DeviceHandleE", 0},
    {"nfp.AttachDeactivateEvent",
     "_ZN2nn3nfp21AttachDeactivateEventEPNS_2o"
     "s15SystemEventTypeERKNS0_12DeviceHandleE",
     0},
    {"nfp.StartDetection", "_ZN2nn3nfp14StartDetectionERKNS0_12DeviceHandleE", 0},
    {"nfp.StopDetection", "_ZN2nn3nfp13StopDetectionERKNS0_12DeviceHandleE", 0},
    {"nfp.GetTagInfo", "_ZN2nn3nfp10GetTagInfoEPNS0_7TagInfoERKNS0_12DeviceHandleE", 0},
    {"nfp.GetModelInfo", "_ZN2nn3nfp12GetModelInfoEPNS0_9ModelInfoERKNS0_12DeviceHandleE", 0},
    {"err.ShowError", "_ZN2nn3err9ShowErrorENS_6ResultE", 0},
    {"nndiagStartup", "nndiagStartup", 0},
    {"aoc.Initialize", "_ZN2nn3aoc10InitializeEv", 0},
    {"aoc.ListAddOnContent", "_ZN2nn3aoc16ListAddOnContentEPiii", 0},
    {"err.InitializeContextWriterApi", "_ZN2nn3err26InitializeContextWriterApiEv", 0},
    {"pctl.Initialize", "_ZN2nn4pctl10InitializeEv", 0},
    {"diag.InitializeApplicationAbortObserver", "_ZN2nn4diag34InitializeApplicationAbortObserverEv", 0},
    {"account.Initialize", "_ZN2nn7account10InitializeEv", 0},
    {"account.TryOpenPreselectedUser", "_ZN2nn7account22TryOpenPreselectedUserEPNS0_10UserHandleE", 0},
    {"account.CloseUser", "_ZN2nn7account9CloseUserERKNS0_10UserHandleE", 0},
    {"account.GetUserId", "_ZN2nn7account9GetUserIdEPNS0_3UidERKNS0_10UserHandleE", 0},
    {"account.GetUserExistence", "_ZN2nn7account16GetUserExistenceEPbRKNS0_3UidE", 0},
    {"account.GetNickname", "_ZN2nn7account11GetNicknameEPNS0_8NicknameERKNS0_3UidE", 0},
    {"time.Initialize", "_ZN2nn4time10InitializeEv", 0},
    {"time.Finalize", "_ZN2nn4time8FinalizeEv", 0},
    {"time.IsInitialized", "_ZN2nn4time13IsInitializedEv", 0},
    {"time.UserClock.GetCurrentTime", "_ZN2nn4time23StandardUserSystemClock14GetCurrentTimeEPNS0_9PosixTimeE", 0},
    {"time.NetworkClock.GetCurrentTime", "_ZN2nn4time26StandardNetworkSystemClock14GetCurrentTimeEPNS0_9PosixTimeE", 0},
    {"time.SteadyClock.now", "_ZN2nn4time19StandardSteadyClock3nowEv", 0},
    {"time.ToCalendarTime",
     "_ZN2nn4time14ToCalendarTimeEPNS0_12CalendarTime"
     "EPNS0_22CalendarAdditionalInfoERKNS0_9PosixTimeE",
     0},
    {"time.ToCalendarTimeInUtc", "_ZN2nn4time19ToCalendarTimeInUtcERKNS0_9PosixTimeE", 0},
    {"time.ToPosixTimeFromUtc", "_ZN2nn4time18ToPosixTimeFromUtcERKNS0_12CalendarTimeE", 0},
    {"time.ClockSnapshot.C1", "_ZN2nn4time13ClockSnapshotC1Ev", 0},
    {"time.ClockSnapshot.Create", "_ZN2nn4time13ClockSnapshot29CreateWithStandardSystemClockEPS1_", 0},
    {"time.CalculateSpanBetween", "_ZN2nn4time20CalculateSpanBetweenEPNS_8TimeSpanERKNS0_13ClockSnapshotES5_", 0},
    {"time.UserDifference",
     "_ZN2nn4time48CalculateStandardUserSystemClo"
     "ckDifferenceByUserERKNS0_13ClockSnapshotES3_",
     0},
    {"time.ClaimPeriodicBenefit",
     "_ZN2nn4time39ClaimPeriodicBenefitWithUserSystemClockEPNS0_27PeriodicBenefitClaimC"
     "ontextERKNS0_13ClockSnapshotERKNS_8TimeSpanES8_PKNS0_25CheckCalendarTimeCallbackE",
     0},
    {"time.CorrectionUpdatedTime",
     "_ZN2nn4time6detail56GetStandardUserSystemClockAutoma"
     "ticCorrectionUpdatedTimeEPNS0_20SteadyClockTimePointE",
     0},
    {"time.LocationUpdatedTime",
     "_ZN2nn4time6detail35GetDeviceLocationNameAndUpdatedT"
     "imeEPNS0_12LocationNameEPNS0_20SteadyClockTimePointE",
     0},
    {"pl.GetSharedFontLoadState", "_ZN2nn2pl22GetSharedFontLoadStateENS0_14SharedFontTypeE", 0},
    {"pl.GetSharedFontAddress", "_ZN2nn2pl20GetSharedFontAddressENS0_14SharedFontTypeE", 1},
    {"pl.GetSharedFontSize", "_ZN2nn2pl17GetSharedFontSizeENS0_14SharedFontTypeE", 1},
    {"hid.InitializeNpad", "_ZN2nn3hid14InitializeNpadEv", 0},
    {"hid.SetSupportedNpadIdType", "_ZN2nn3hid22SetSupportedNpadIdTypeEPKjm", 0},
    {"hid.SetSupportedNpadStyleSet",
     "_ZN2nn3hid24SetSupportedNpadStyleSetENS_4u"
     "til10BitFlagSetILi32ENS0_12NpadStyleTagEEE",
     0},
    {"hid.GetNpadStyleSet", "_ZN2nn3hid15GetNpadStyleSetERKj", 0},
    {"hid.GetNpadStates.FullKey", "_ZN2nn3hid13GetNpadStatesEPNS0_16NpadFullKeyStateEiRKj", 0},
    {"hid.GetNpadStates.JoyDual", "_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyDualStateEiRKj", 0},
    {"hid.GetNpadStates.JoyLeft", "_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyLeftStateEiRKj", 0},
    {"hid.GetNpadStates.JoyRight", "_ZN2nn3hid13GetNpadStatesEPNS0_17NpadJoyRightStateEiRKj", 0},
    {"hid.GetNpadStates.Handheld", "_ZN2nn3hid13GetNpadStatesEPNS0_17NpadHandheldStateEiRKj", 0},
    {"hid.SetNpadJoyHoldType", "_ZN2nn3hid18SetNpadJoyHoldTypeENS0_15NpadJoyHoldTypeE", 0},
    {"hid.DisconnectNpad", "_ZN2nn3hid14DisconnectNpadERKj", 0},
    {"hid.ShowControllerSupport",
     "_ZN2nn3hid21ShowControllerSupportEPNS0_27Controll"
     "erSupportResultInfoERKNS0_20ControllerSupportArgE",
     0},
    {"hid.InitializeMouse", "_ZN2nn3hid15InitializeMouseEv", 0},
    {"hid.InitializeKeyboard", "_ZN2nn3hid18InitializeKeyboardEv", 0},
    {"hid.GetMouseStates", "_ZN2nn3hid14GetMouseStatesEPNS0_10MouseStateEi", 0},
    {"hid.GetKeyboardState", "_ZN2nn3hid16GetKeyboardStateEPNS0_13KeyboardStateE", 0},
    {"hid.GetVibrationDeviceHandles",
     "_ZN2nn3hid25GetVibrationDeviceHandlesEPNS0_21VibrationDevic"
     "eHandleEiRKjNS_4util10BitFlagSetILi32ENS0_12NpadStyleTagEEE",
     0},
    {"hid.GetSixAxisSensorHandles",
     "_ZN2nn3hid23GetSixAxisSensorHandlesEPNS0_19SixAxisSensorH"
     "andleEiRKjNS_4util10BitFlagSetILi32ENS0_12NpadStyleTagEEE",
     0},
    {"hid.InitializeVibrationDevice", "_ZN2nn3hid6detail25InitializeVibrationDeviceERKNS0_21VibrationDeviceHandleE", 0},
    {"hid.SendVibrationValue",
     "_ZN2nn3hid6detail18SendVibrationValueERKNS0_2"
     "1VibrationDeviceHandleERKNS0_14VibrationValueE",
     0},
    {"hid.SendVibrationValues",
     "_ZN2nn3hid6detail19SendVibrationValuesEPKNS0_2"
     "1VibrationDeviceHandleEPKNS0_14VibrationValueEi",
     0},
    {"hid.GetActualVibrationValue",
     "_ZN2nn3hid6detail23GetActualVibrationValueEPNS0"
     "_14VibrationValueERKNS0_21VibrationDeviceHandleE",
     0},
    {"hid.GetVibrationDeviceInfo",
     "_ZN2nn3hid6detail22GetVibrationDeviceInfoEPNS0_19"
     "VibrationDeviceInfoERKNS0_21VibrationDeviceHandleE",
     0},
    {"hid.IsVibrationDeviceMounted", "_ZN2nn3hid6detail24IsVibrationDeviceMountedEPbRKNS0_21VibrationDeviceHandleE", 0},
    {"hid.IsVibrationPermitted", "_ZN2nn3hid6detail20IsVibrationPermittedEPb", 0},
    {"hid.PermitVibration", "_ZN2nn3hid6detail15PermitVibrationEb", 0},
    {"hid.StartSixAxisSensor", "_ZN2nn3hid6detail18StartSixAxisSensorERKNS0_19SixAxisSensorHandleE", 0},
    {"hid.StopSixAxisSensor", "_ZN2nn3hid6detail17StopSixAxisSensorERKNS0_19SixAxisSensorHandleE", 0},
    {"hid.GetSixAxisSensorStates",
     "_ZN2nn3hid6detail22GetSixAxisSensorStatesEPiPNS0_"
     "18SixAxisSensorStateEiRKNS0_19SixAxisSensorHandleE",
     0},
    {"hid.GetSixAxisSensorState",
     "_ZN2nn3hid6detail21GetSixAxisSensorStateEPNS0_1"
     "8SixAxisSensorStateERKNS0_19SixAxisSensorHandleE",
     0},
    {"codec.GetWorkBufferSize", "_ZN2nn5codec36GetHardwareOpusDecoderWorkBufferSizeEiii", 0},
    {"codec.Initialize", "_ZN2nn5codec29InitializeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeEiiPvmi", 0},
    {"codec.Finalize", "_ZN2nn5codec27FinalizeHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE", 0},
    {"codec.GetSampleRate", "_ZN2nn5codec32GetHardwareOpusDecoderSampleRateEPKNS0_23HardwareOpusDecoderTypeE", 0},
    {"codec.GetChannelCount", "_ZN2nn5codec34GetHardwareOpusDecoderChannelCountEPKNS0_23HardwareOpusDecoderTypeE", 0},
    {"codec.Reset", "_ZN2nn5codec24ResetHardwareOpusDecoderEPNS0_23HardwareOpusDecoderTypeE", 0},
    {"codec.Decode", "_ZN2nn5codec33DecodeOpusInterleavedWithHardwareEPNS0_23HardwareOpusDecoderTypeEPmPiPsmPKvm", 1},
    {"swkbd.ShowKeyboard", "_ZN2nn5swkbd12ShowKeyboardEPNS0_6StringERKNS0_15ShowKeyboardArgE", 1},
    {"nv.SetGraphicsAllocator", "_ZN2nv20SetGraphicsAllocatorEPFPvmmS0_EPFvS0_S0_EPFS0_S0_mS0_ES0_", 0},
    {"nv.InitializeGraphics", "_ZN2nv18InitializeGraphicsEPvm", 0},
    {"nv.SetGraphicsDevtoolsAllocator", "_ZN2nv28SetGraphicsDevtoolsAllocatorEPFPvmmS0_EPFvS0_S0_EPFS0_S0_mS0_ES0_", 0},
    {"vi.Initialize", "_ZN2nn2vi10InitializeEv", 0},
    {"vi.OpenDefaultDisplay", "_ZN2nn2vi18OpenDefaultDisplayEPPNS0_7DisplayE", 0},
    {"vi.CreateLayer", "_ZN2nn2vi11CreateLayerEPPNS0_5LayerEPNS0_7DisplayE", 0},
    {"vi.GetNativeWindow", "_ZN2nn2vi15GetNativeWindowEPPvPNS0_5LayerE", 0},
    {"vi.GetDisplayVsyncEvent", "_ZN2nn2vi20GetDisplayVsyncEventEPNS_2os15SystemEventTypeEPNS0_7DisplayE", 0},
    {"nvnBootstrapLoader", "nvnBootstrapLoader", 1},
};
// Taken from the array itself, so a loop over the rows needs no edit when one is added. It is an
// int, like the index that sdk_overridden takes.
inline constexpr int kServiceImportCount = sizeof kServiceImports / sizeof kServiceImports[0];
// Pins the number of rows, so one dropped or added by accident stops the build. A deliberate
// change has to update the 120 as well, and is the moment to check the room left in
// kSdkOverriddenSlots.
static_assert(kServiceImportCount == 120);
// Less the two defined already, plus the two observers.
static_assert(kServiceImportCount <= kSdkOverriddenSlots);

}  // namespace emb
