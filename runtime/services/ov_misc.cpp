// Services an offline console answers with fixed results: network, module loading, NFC figures,
// add-on content look-ups, play reports, errors, parental controls, album, profanity filter and
// diagnostics.
#include <atomic>

#include "runtime/fs/fs_host.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/services/ov_system.h"
#include "runtime/core/rt.h"

namespace {

// The values the guest sees, not the host's: ENETDOWN is 100 on Linux, for example. The trailing
// underscores keep the last two names apart from the system macros ENETDOWN and EAI_FAIL.
enum : uint32_t {
    SSL_OFFLINE = 0x27b,
    FRIENDS_OFFLINE = 0x279,
    NSD_UNRESOLVED = 0x28d,
    NFP_NO_DEVICE = 0x8073,
    NIFM_OFFLINE = 0x6a46e,
    ALBUM_REFUSED = 0x3cf,
    ENETDOWN_ = 50,
    EAI_FAIL_ = 4,
};

// 1 between nfp_initialize and nfp_finalize, 0 otherwise; nfp_get_state hands it out unchanged.
std::atomic<int> g_nfp_state{0};
// Counts the reports of both Save overloads, to thin out the log.
std::atomic<int64_t> g_reports{0};

template <uint64_t V>
void answer(Cpu* c) {
    // V is a template argument because a registered handler takes nothing but the Cpu; each value
    // therefore becomes a handler of its own. Output arguments of the guest call stay unwritten,
    // so a caller has to go by the result.
    c->x[0] = V;
}
// Leaves x0 as the caller set it, so bind this where the caller reads no result.
void nothing(Cpu*) {}
// Sets all 64 bits, so the result reads as -1 whether the caller takes a 32-bit int or a 64-bit
// size.
void minus_1(Cpu* c) { c->x[0] = (uint64_t)(int64_t)-1; }

// Network

void socket_initialize(Cpu* c) {
    // Start-up succeeds on purpose of the scheme described in the log line: the failure shows at
    // the socket calls, which return -1 while GetLastErrno answers 50.
    rt_log("socket: offline host: sockets fail with ENETDOWN");
    c->x[0] = 0;
}

void nsd_environment_identifier(Cpu* c) {
    // The array form fills the bytes after the text with zeros, so all 8 bytes written to the
    // guest are defined.
    char id[8] = "lp1";
    ov_put("nn::nsd::GetEnvironmentIdentifier", c->x[0], id, sizeof id);
}

// Module loading: every module is linked at start-up. Look-ups succeed and find nothing.

void ro_lookup(Cpu* c) {
    // x0 is the output pointer on entry and the result on return, so the write has to come before
    // x0 is set. The result is 0, success, and the zero address is what tells the game that
    // nothing was found.
    ov_put_u64("nn::ro look-up", c->x[0], 0);
    c->x[0] = 0;
}

void ro_load_module(Cpu*) {
    // Ends the process: there is no module object that later ro calls could work on.
    rt_fatal("nn::ro::LoadModule: the game tried to load an NRO; this port links every module statically");
}

// NFC figures: no reader.

void nfp_initialize(Cpu* c) {
    g_nfp_state.store(1);
    c->x[0] = 0;
}

void nfp_finalize(Cpu* c) {
    g_nfp_state.store(0);
    c->x[0] = 0;
}

void nfp_get_state(Cpu* c) { c->x[0] = (uint64_t)g_nfp_state.load(); }

void nfp_list_devices(Cpu* c) {
    // x1 points to the device count. Setting it to 0 keeps a caller that ignores the result from
    // walking over handles that were not written.
    ov_put_u32("nn::nfp::ListDevices", c->x[1], 0);
    c->x[0] = NFP_NO_DEVICE;
}

void nfp_attach_availability_change_event(Cpu* c) {
    // Taken out of x0 first, because the Cpu goes into the bind call and x0 is then reused for the
    // result.
    uint64_t ev = c->x[0];
    if (!ov_guest_writable(ev, 8)) rt_fatal("nn::nfp::AttachAvailabilityChangeEvent: null event");
    // The last argument 0 asks for a manual-clear event: once signalled it stays so until it is
    // cleared. The service probe checks this behaviour.
    kern_bind_system_event(c, ev, 0);
    c->x[0] = 0;
}

// Add-on content, from the file-system layer's folders.

void aoc_initialize(Cpu*) {
    // A null buffer with count 0 makes fs_aoc_list a pure count query; aoc_count and aoc_list use
    // it the same way.
    int n = fs_aoc_list(nullptr, 0, 0);
    int pack = fs_aoc_port_pack();
    // The port's own pack is part of n and is taken out of the number shown: n = 3 with the pack
    // is logged as 2.
    rt_log("aoc: %d add-on content present%s", n - (pack ? 1 : 0),
           pack ? ", and the port's empty pack for the button prompts" : "");
}

// Unlike the log line of aoc_initialize, this count includes the port's own pack.
void aoc_count(Cpu* c) { c->x[0] = (uint64_t)(int64_t)fs_aoc_list(nullptr, 0, 0); }

void aoc_list(Cpu* c) {
    int32_t offset = (int32_t)c->x[1], count = (int32_t)c->x[2];
    if (offset < 0 || count < 0) rt_fatal("aoc: ListAddOnContent range %d+%d", offset, count);
    uint64_t out = c->x[0];
    // Only the indices present after offset are written: check that many slots.
    int present = fs_aoc_list(nullptr, offset, 0);
    // With count 64 and 3 entries present, 12 bytes are checked. Checking all 256 could refuse a
    // game whose buffer is smaller than the count it passes.
    int room = count < present ? count : present;
    // A null buffer or an empty range needs no check and goes on to the list call. A buffer that
    // fails the check is reported as 0 entries.
    if (out && room > 0 && !ov_out("nn::aoc::ListAddOnContent", out, (size_t)room * 4)) {
        c->x[0] = 0;
        return;
    }
    // The guest address is used directly as a host pointer, so the entries land in the game's
    // buffer without a copy.
    c->x[0] = (uint64_t)(int64_t)fs_aoc_list((int*)out, offset, count);
}

// Reports, errors, diagnostics

void prepo_save(Cpu* c) {
    // fetch_add returns the old value, so the first report has n = 1 and concurrent calls get
    // different numbers.
    int64_t n = g_reports.fetch_add(1) + 1;
    // Logs reports 1, 101, 201 and so on.
    if (n % 100 == 1) rt_log("prepo: play report kept local (not sent), %lld so far", (long long)n);
    c->x[0] = 0;
}

void err_show_error(Cpu* c) {
    uint32_t r = (uint32_t)c->x[0];
    char where[256];
    // Splits the result into module and description: 0x2A8 has 0xA8 = 168 in its low nine bits and
    // 1 above them, and is shown as 2168-0001.
    rt_log("err: game error dialog %04u-%04u (result %#x) from %s", (r & 0x1ff) + 2000, (r >> 9) & 0x1fff, r,
           ov_caller(c, where, sizeof where));
}

void err_context_writer(Cpu*) { rt_log("err: error contexts stay local"); }
void pctl_initialize(Cpu*) { rt_log("pctl: no parental controls"); }

void mask_profanity(Cpu* c) {
    // A member function: x0 is the filter, x1 the count.
    ov_put_u32("nn::ngc::ProfanityFilter::MaskProfanityWordsInText", c->x[1], 0);
    c->x[0] = 0;
}

void diag_startup(Cpu*) { rt_log("diag: host diagnostics"); }
void diag_abort_observer(Cpu*) { rt_log("diag: the host crash reporter observes aborts"); }

void diag_not_null(Cpu* c) {
    // Reduces a pointer to 1 or 0. A null pointer is logged with its caller but does not stop the
    // game.
    if (c->x[0]) {
        c->x[0] = 1;
        return;
    }
    char where[256];
    rt_logf("diag: NotNullImpl(0) from %s\n", ov_caller(c, where, sizeof where));
    c->x[0] = 0;
}

}  // namespace

// Network
QUIL_OVERRIDE("_ZN2nn6socket10InitializeERKNS0_6ConfigE", socket_initialize);
// For the calls from here to AddPlayHistory, 0 means success, so the game's own set-up and
// tear-down run through; the refusals come from the calls that would do network work.
QUIL_OVERRIDE("_ZN2nn6socket8FinalizeEv", answer<0>);
QUIL_OVERRIDE("_ZN2nn3ssl10InitializeEv", answer<0>);
QUIL_OVERRIDE("_ZN2nn3ssl8FinalizeEv", answer<0>);
QUIL_OVERRIDE("nnsslInitialize", answer<0>);
QUIL_OVERRIDE("nnsslFinalize", answer<0>);
QUIL_OVERRIDE("nnsslContextDestroy", answer<0>);
QUIL_OVERRIDE("nnsslConnectionDestroy", answer<0>);
QUIL_OVERRIDE("_ZN2nn7friends14AddPlayHistoryERKNS_7account3UidERKNS0_26PlayHistoryRegistrationKeyERKNS0_"
              "15InAppScreenNameESA_",
              answer<0>);
// The error is the same whichever call failed, and a value given to nnsocketSetLastErrno is
// dropped.
QUIL_OVERRIDE("_ZN2nn6socket12GetLastErrnoEv", answer<ENETDOWN_>);
QUIL_OVERRIDE("nnsocketGetLastErrno", answer<ENETDOWN_>);
// The result list is not written. Nothing is allocated for it, which is why FreeAddrInfo can do
// nothing.
QUIL_OVERRIDE("_ZN2nn6socket11GetAddrInfoEPKcS2_PK8addrinfoPPS3_", answer<EAI_FAIL_>);
QUIL_OVERRIDE("nnsocketGetAddrInfo", answer<EAI_FAIL_>);
QUIL_OVERRIDE("_ZN2nn6socket12FreeAddrInfoEP8addrinfo", nothing);
QUIL_OVERRIDE("nnsocketFreeAddrInfo", nothing);
QUIL_OVERRIDE("nnsocketSetLastErrno", nothing);
// No descriptor is ever handed out, so the calls that take one fail as well, Close included.
QUIL_OVERRIDE("_ZN2nn6socket6SocketEiii", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket4BindEiPK8sockaddrj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket7ConnectEiPK8sockaddrj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket6ListenEii", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket6AcceptEiP8sockaddrPj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket4SendEiPKvmi", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket6SendToEiPKvmiPK8sockaddrj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket4RecvEiPvmi", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket8RecvFromEiPvmiP8sockaddrPj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket4ReadEiPvm", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket5WriteEiPKvm", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket5CloseEi", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket8ShutdownEii", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket5FcntlEiiz", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket10GetSockOptEiiiPvPj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket10SetSockOptEiiiPKvj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket11GetPeerNameEiP8sockaddrPj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket11GetSockNameEiP8sockaddrPj", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket4PollEP6pollfdmi", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket4PollEPNS0_6PollFdEmi", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket6SelectEiP6fd_setS2_S2_P7timeval", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket7EventFdEmNS0_12EventFdFlagsE", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket11EventFdReadEiPm", minus_1);
QUIL_OVERRIDE("_ZN2nn6socket12EventFdWriteEim", minus_1);
QUIL_OVERRIDE("nnsocketSocket", minus_1);
QUIL_OVERRIDE("nnsocketBind", minus_1);
QUIL_OVERRIDE("nnsocketConnect", minus_1);
QUIL_OVERRIDE("nnsocketListen", minus_1);
QUIL_OVERRIDE("nnsocketAccept", minus_1);
QUIL_OVERRIDE("nnsocketSend", minus_1);
QUIL_OVERRIDE("nnsocketSendMsg", minus_1);
QUIL_OVERRIDE("nnsocketRecv", minus_1);
QUIL_OVERRIDE("nnsocketRecvMsg", minus_1);
QUIL_OVERRIDE("nnsocketClose", minus_1);
QUIL_OVERRIDE("nnsocketShutdown", minus_1);
QUIL_OVERRIDE("nnsocketFcntl", minus_1);
QUIL_OVERRIDE("nnsocketGetSockOpt", minus_1);
QUIL_OVERRIDE("nnsocketSetSockOpt", minus_1);
QUIL_OVERRIDE("nnsocketGetPeerName", minus_1);
QUIL_OVERRIDE("nnsocketGetSockName", minus_1);
QUIL_OVERRIDE("nnsocketPoll", minus_1);
QUIL_OVERRIDE("nnsocketSysctl", minus_1);
QUIL_OVERRIDE("nnsocketResolverGetOption", minus_1);
QUIL_OVERRIDE("nnsocketResolverSetOption", minus_1);
// This one returns a pointer, so 0 is a null host entry, the failure value, and not success.
QUIL_OVERRIDE("nnsocketGetHostByNameWithOptions", answer<0>);
// Fails where a connection would begin; the ssl calls below give the same error for a game that
// goes on regardless.
QUIL_OVERRIDE("_ZN2nn3ssl7Context6CreateENS1_10SslVersionE", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn3ssl7Context15ImportClientPkiEPmPKcS4_jj", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn3ssl7Context15ImportServerPkiEPmPKcjNS1_17CertificateFormatE", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn3ssl7Context9ImportCrlEPmPKcj", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn3ssl14BuiltInManager22GetBuiltInCertificatesEPPNS0_22BuiltInCertificateInfoEPhjPNS0_"
              "15CaCertificateIdEj",
              answer<SSL_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn3ssl14BuiltInManager28GetBuiltInCertificateBufSizeEPjPNS0_15CaCertificateIdEj",
              answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslContextGetContextId", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionCreate", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionDoHandshakeWithCertBuffer", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionGetConnectionId", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionGetNextAlpnProto", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionGetVerifyCertError", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionPeek", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionPending", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionRead", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionWrite", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionSetHostName", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionSetIoMode", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionSetNextAlpnProto", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionSetOption", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionSetSessionCacheMode", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionSetSocketDescriptor", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("nnsslConnectionSetVerifyOption", answer<SSL_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn7friends14GetProfileListEPNS0_12AsyncContextEPNS0_7ProfileERKNS_7account3UidEPKNS5_"
              "23NetworkServiceAccountIdEi",
              answer<FRIENDS_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn7friends25EnsureFriendListAvailableEPNS0_12AsyncContextERKNS_7account3UidE",
              answer<FRIENDS_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn7friends29GetPlayHistoryRegistrationKeyEPNS0_26PlayHistoryRegistrationKeyERKNS_7account3UidEb",
              answer<FRIENDS_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn3nsd24GetEnvironmentIdentifierEPNS0_21EnvironmentIdentifierE", nsd_environment_identifier);
QUIL_OVERRIDE("_ZN2nn3nsd9ResolveExEPNS0_4FqdnERKS1_", answer<NSD_UNRESOLVED>);
QUIL_OVERRIDE("_ZN2nn4nifm10InitializeEv", answer<0>);
// Here 0 is the boolean false, no network, whereas 0 from Initialize above means success. Check
// what the guest function returns before reusing answer<0>.
QUIL_OVERRIDE("_ZN2nn4nifm18IsNetworkAvailableEv", answer<0>);
QUIL_OVERRIDE("_ZN2nn4nifm22IsNetworkRequestOnHoldEv", answer<0>);
QUIL_OVERRIDE("_ZN2nn4nifm20SubmitNetworkRequestEv", nothing);
QUIL_OVERRIDE("_ZN2nn4nifm22GetCurrentProxySettingEPNS0_12ProxySettingE", answer<NIFM_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn4nifm26GetCurrentPrimaryIpAddressEP7in_addr", answer<NIFM_OFFLINE>);
QUIL_OVERRIDE("_ZN2nn4nifm31HandleNetworkRequestErrorResultEv", answer<NIFM_OFFLINE>);

// Module loading
QUIL_OVERRIDE("_ZN2nn2ro10InitializeEv", answer<0>);
QUIL_OVERRIDE("_ZN2nn2ro22InitializeWithPortNameEPKc", answer<0>);
// One handler serves three functions because each takes its 64-bit output pointer as the first
// argument.
QUIL_OVERRIDE("_ZN2nn2ro12LookupSymbolEPmPKc", ro_lookup);
QUIL_OVERRIDE("_ZN2nn2ro18LookupModuleSymbolEPmPKNS0_6ModuleEPKc", ro_lookup);
QUIL_OVERRIDE("_ZN2nn2ro13GetBufferSizeEPmPKv", ro_lookup);
QUIL_OVERRIDE("_ZN2nn2ro18RegisterModuleInfoEPNS0_16RegistrationInfoEPKv", answer<0>);
QUIL_OVERRIDE("_ZN2nn2ro20UnregisterModuleInfoEPNS0_16RegistrationInfoE", answer<0>);
// The two overloads differ in a trailing bool, which the handler does not need.
QUIL_OVERRIDE("_ZN2nn2ro10LoadModuleEPNS0_6ModuleEPKvPvmi", ro_load_module);
QUIL_OVERRIDE("_ZN2nn2ro10LoadModuleEPNS0_6ModuleEPKvPvmib", ro_load_module);

// NFC figures
QUIL_OVERRIDE("_ZN2nn3nfp10InitializeEv", nfp_initialize);
QUIL_OVERRIDE("_ZN2nn3nfp8FinalizeEv", nfp_finalize);
QUIL_OVERRIDE("_ZN2nn3nfp8GetStateEv", nfp_get_state);
QUIL_OVERRIDE("_ZN2nn3nfp11ListDevicesEPNS0_12DeviceHandleEPii", nfp_list_devices);
QUIL_OVERRIDE("_ZN2nn3nfp29AttachAvailabilityChangeEventEPNS_2os15SystemEventTypeE",
              nfp_attach_availability_change_event);
// 0 is a device state here, not a result code; the calls after it do return result codes and
// report that there is no device.
QUIL_OVERRIDE("_ZN2nn3nfp14GetDeviceStateERKNS0_12DeviceHandleE", answer<0>);
QUIL_OVERRIDE("_ZN2nn3nfp10GetTagInfoEPNS0_7TagInfoERKNS0_12DeviceHandleE", answer<NFP_NO_DEVICE>);
QUIL_OVERRIDE("_ZN2nn3nfp12GetModelInfoEPNS0_9ModelInfoERKNS0_12DeviceHandleE", answer<NFP_NO_DEVICE>);
QUIL_OVERRIDE("_ZN2nn3nfp14StartDetectionERKNS0_12DeviceHandleE", answer<NFP_NO_DEVICE>);
QUIL_OVERRIDE("_ZN2nn3nfp13StopDetectionERKNS0_12DeviceHandleE", answer<NFP_NO_DEVICE>);
QUIL_OVERRIDE("_ZN2nn3nfp19AttachActivateEventEPNS_2os15SystemEventTypeERKNS0_12DeviceHandleE",
              answer<NFP_NO_DEVICE>);
QUIL_OVERRIDE("_ZN2nn3nfp21AttachDeactivateEventEPNS_2os15SystemEventTypeERKNS0_12DeviceHandleE",
              answer<NFP_NO_DEVICE>);
QUIL_OVERRIDE("_ZN2nn3nfp5MountERKNS0_12DeviceHandleENS0_9ModelTypeENS0_11MountTargetE", answer<NFP_NO_DEVICE>);
QUIL_OVERRIDE("_ZN2nn3nfp9GetNpadIdEPjRKNS0_12DeviceHandleE", answer<NFP_NO_DEVICE>);

// Add-on content
QUIL_OVERRIDE("_ZN2nn3aoc10InitializeEv", aoc_initialize);
QUIL_OVERRIDE("_ZN2nn3aoc17CountAddOnContentEv", aoc_count);
QUIL_OVERRIDE("_ZN2nn3aoc16ListAddOnContentEPiii", aoc_list);

// Reports, errors, diagnostics and small services
QUIL_OVERRIDE("_ZN2nn5prepo10PlayReport4SaveEv", prepo_save);
// The user ID in x1 is not used; reports with and without a user share one counter.
QUIL_OVERRIDE("_ZN2nn5prepo10PlayReport4SaveERKNS_7account3UidE", prepo_save);
QUIL_OVERRIDE("_ZN2nn5prepo12AddSessionIdEPNS0_10PlayReportE", answer<0>);
QUIL_OVERRIDE("_ZN2nn5prepo27AddInternetConnectionStatusEPNS0_10PlayReportE", answer<0>);
QUIL_OVERRIDE("_ZN2nn5prepo28RequestImmediateTransmissionEv", answer<0>);
QUIL_OVERRIDE("_ZN2nn3err9ShowErrorENS_6ResultE", err_show_error);
QUIL_OVERRIDE("_ZN2nn3err26InitializeContextWriterApiEv", err_context_writer);
QUIL_OVERRIDE("_ZN2nn4pctl10InitializeEv", pctl_initialize);
QUIL_OVERRIDE("_ZN2nn5album21SaveCurrentScreenshotENS0_17AlbumReportOptionE", answer<ALBUM_REFUSED>);
QUIL_OVERRIDE("_ZN2nn3ngc15ProfanityFilter10InitializeEPvm", answer<0>);
QUIL_OVERRIDE("_ZN2nn3ngc15ProfanityFilter11SetMaskModeENS1_8MaskModeE", answer<0>);
QUIL_OVERRIDE("_ZN2nn3ngc15ProfanityFilter24MaskProfanityWordsInTextEPiPcj", mask_profanity);
QUIL_OVERRIDE("nndiagStartup", diag_startup);
QUIL_OVERRIDE("_ZN2nn4diag34InitializeApplicationAbortObserverEv", diag_abort_observer);
QUIL_OVERRIDE("_ZN2nn4diag6detail11NotNullImplEm", diag_not_null);
