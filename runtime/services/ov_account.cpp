// Accounts: one local user whose identity is created once and kept in account.uid.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/fs/fs_host.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// The identity as stored in account.uid, 16 bytes. All zero means that none is loaded, so such a
// value is not accepted as an identity.
struct Uid {
    uint64_t lo, hi;
    bool operator==(const Uid&) const = default;
};
struct UserHandle {
    Uid uid;
    uint64_t token;
};
// Handles are copied to and from guest memory as raw bytes, so this size is part of the interface.
static_assert(sizeof(UserHandle) == 24);

// Guards the identity, the token slots and the counter below.
PlatMutex g_lock;
Uid g_local;
// One slot for each open handle; 0 marks a free one. That is why the counter starts at 1.
uint64_t g_tokens[64];
uint64_t g_next_token = 1;

bool zero(const Uid& u) { return !u.lo && !u.hi; }

// Loads or creates the identity; the caller holds g_lock.
void load_uid() {
    // Already loaded: callers can invoke this each time at no cost in file access.
    if (!zero(g_local)) return;
    const char* profile = rt_config()->profile;
    if (!profile || !*profile)
        rt_fatal("account: cannot create (no profile folder); choose a folder with --profile, then start again");
    errno = 0;
    plat_file_mkdir_p(profile);
    // Saved at once, because the directory test that follows may change errno.
    const int made = errno;
    if (!plat_dir_exists(profile)) {
        char message[FS_PATH + 32], failed[FS_PATH];
        snprintf(message, sizeof message, "account: cannot create %.*s", (int)FS_PATH, profile);
        // The reason is that of the first folder along the path that could not be made.
        snprintf(failed, sizeof failed, "%s", profile);
        // Drops trailing slashes, which would otherwise count as an empty last folder, but keeps a
        // lone "/".
        for (size_t n = strlen(failed); n > 1 && failed[n - 1] == '/';) failed[--n] = 0;
        // Climbs until the parent exists, leaving the topmost missing folder in failed. For /a/b/c
        // with just /a present, /a/b is missing, so the path is cut to it; then /a is found, and
        // /a/b is reported.
        for (char* slash; (slash = strrchr(failed, '/')) && slash != failed;) {
            *slash = 0;
            const bool above = plat_dir_exists(failed);
            *slash = '/';
            if (above) break;
            *slash = 0;
        }
        fs_profile_fatal(message, failed, made, nullptr);
    }
    char path[1100];
    // snprintf returns the length it needed, so a value of at least the buffer size means the path
    // was cut off.
    if ((size_t)snprintf(path, sizeof path, "%s/account.uid", profile) >= sizeof path)
        rt_fatal("account: path too long (%s/account.uid is longer than %d bytes); choose a folder with a shorter "
                 "path with --profile, then start again",
                 profile, (int)sizeof path - 1);
    // Left by a first start that died while writing the identity.
    if (int stale = plat_file_clean_temps(path)) rt_log("account: removed %d stale temporary files of %s", stale, path);
    // A missing and an empty file are treated alike: both lead to a new identity.
    if (plat_file_size(path) <= 0) {
        Uid u = {};
        // Draws again on an all-zero result, which would read as no identity.
        do {
            if (!plat_random(&u, sizeof u)) rt_fatal("account: random uid");
        } while (zero(u));
        errno = 0;
        if (!plat_file_write_atomic(path, &u, sizeof u))
            fs_profile_fatal("account: persist the local account identity", path, errno, nullptr);
        // Set after the write, so that the identity in use is the one that the next start will
        // find.
        g_local = u;
        rt_log("account: new local account in %s", path);
        return;
    }
    size_t n = 0;
    void* data = plat_file_read(path, &n);
    Uid u = {};
    // A file of another length leaves u at zero and so ends in the fatal message below.
    if (data && n == sizeof u) memcpy(&u, data, sizeof u);
    free(data);
    // Never replaced by the runtime itself: the saved games of the profile belong to the identity.
    if (zero(u))
        rt_fatal("account: %s is not a local account identity (16 bytes); put back the account.uid this profile was "
                 "made with, or move it away to start with a new local account (the saved games of the old one are "
                 "then not shown), then start again",
                 path);
    g_local = u;
}

// Opens the local user into *h; the caller holds g_lock. 0 when every slot is in use.
int open_local(UserHandle* h) {
    load_uid();
    for (uint64_t& slot : g_tokens)
        if (!slot) {
            // Tokens count up and are not reused when a slot is, so a closed handle does not match
            // a later one that took its slot.
            slot = g_next_token++;
            *h = {g_local, slot};
            return 1;
        }
    return 0;
}

bool open_token(uint64_t token) {
    // Needed because free slots hold 0: a zero token would otherwise match one of them.
    if (!token) return false;
    for (uint64_t slot : g_tokens)
        if (slot == token) return true;
    return false;
}

// Reads a guest Uid argument; false for a null or unreadable pointer.
bool read_uid(const char* who, uint64_t addr, Uid* u) { return ov_get(who, addr, u, sizeof *u); }

void initialize(Cpu*) {
    plat_mutex_lock(&g_lock);
    load_uid();
    plat_mutex_unlock(&g_lock);
}

// Opens the local user for a guest handle pointer; -1 for a refused pointer, else open_local's.
int open_for(const char* who, uint64_t out) {
    // Checked before a slot is taken, so a refused pointer does not use one up.
    if (!ov_out(who, out, sizeof(UserHandle))) return -1;
    plat_mutex_lock(&g_lock);
    UserHandle h;
    int ok = open_local(&h);
    plat_mutex_unlock(&g_lock);
    if (ok) memcpy((void*)out, &h, sizeof h);
    return ok;
}

void try_open_preselected_user(Cpu* c) {
    // 1 when opened and 0 when all 64 slots are in use, which the guest gets as true or false; a
    // refused pointer is fatal.
    int r = open_for("nn::account::TryOpenPreselectedUser", c->x[0]);
    if (r < 0) rt_fatal("nn::account::TryOpenPreselectedUser: null handle");
    c->x[0] = (uint64_t)r;
}

void open_preselected_user(Cpu* c) {
    c->x[0] = open_for("nn::account::OpenPreselectedUser", c->x[0]) == 1 ? 0 : OV_ACCOUNT_REFUSED;
}

void open_user(Cpu* c) {
    const char* who = "nn::account::OpenUser";
    Uid u;
    if (!c->x[0] || !read_uid(who, c->x[1], &u)) {
        c->x[0] = OV_ACCOUNT_REFUSED;
        return;
    }
    plat_mutex_lock(&g_lock);
    load_uid();
    bool local = u == g_local;
    plat_mutex_unlock(&g_lock);
    // open_for() takes g_lock itself, which is why it was released after the comparison. A foreign
    // user, a bad pointer and a lack of slots give the same refusal.
    c->x[0] = local && open_for(who, c->x[0]) == 1 ? 0 : OV_ACCOUNT_REFUSED;
}

void close_user(Cpu* c) {
    UserHandle h;
    bool ok = ov_get("nn::account::CloseUser", c->x[0], &h, sizeof h);
    plat_mutex_lock(&g_lock);
    // The handle must name the local user and carry a token that is still open, so closing a
    // handle twice is fatal.
    ok = ok && !zero(g_local) && h.uid == g_local && open_token(h.token);
    if (ok)
        for (uint64_t& slot : g_tokens)
            if (slot == h.token) slot = 0;
    plat_mutex_unlock(&g_lock);
    if (!ok) rt_fatal("nn::account::CloseUser: not an open user handle");
}

void get_user_id(Cpu* c) {
    const char* who = "nn::account::GetUserId";
    UserHandle h;
    uint32_t r = OV_ACCOUNT_REFUSED;
    if (c->x[0] && ov_get(who, c->x[1], &h, sizeof h)) {
        // A shared lock is enough because nothing is changed here. The identity is not loaded
        // either: before the first load the zero test refuses the handle.
        plat_mutex_lock_shared(&g_lock);
        Uid local = g_local;
        bool ok = !zero(local) && h.uid == local && open_token(h.token);
        plat_mutex_unlock_shared(&g_lock);
        if (ok && ov_put(who, c->x[0], &local, sizeof local)) r = 0;
    }
    c->x[0] = r;
}

// The local identity, loaded first.
Uid local_uid() {
    plat_mutex_lock(&g_lock);
    load_uid();
    Uid u = g_local;
    plat_mutex_unlock(&g_lock);
    return u;
}

void get_user_existence(Cpu* c) {
    const char* who = "nn::account::GetUserExistence";
    Uid u;
    uint32_t r = OV_ACCOUNT_REFUSED;
    if (c->x[0] && read_uid(who, c->x[1], &u)) {
        // An unknown user is a successful answer of false, not a refusal.
        uint8_t exists = u == local_uid();
        if (ov_put(who, c->x[0], &exists, 1)) r = 0;
    }
    c->x[0] = r;
}

void get_nickname(Cpu* c) {
    const char* who = "nn::account::GetNickname";
    Uid u;
    uint32_t r = OV_ACCOUNT_REFUSED;
    if (c->x[0] && read_uid(who, c->x[1], &u) && u == local_uid()) {
        // All 33 bytes are written, the name followed by zeros, so the guest's buffer needs that
        // much room.
        char name[33] = "Local";
        if (ov_put(who, c->x[0], name, sizeof name)) r = 0;
    }
    c->x[0] = r;
}

void list_all_users(Cpu* c) {
    const char* who = "nn::account::ListAllUsers";
    Uid u = local_uid();
    if (!ov_put_u32(who, c->x[0], 1)) {
        c->x[0] = OV_ACCOUNT_REFUSED;
        return;
    }
    // The count is 1 even when the array has no room; the identity is written just for a positive
    // capacity, read as a signed number.
    if ((int32_t)c->x[2] > 0) ov_put(who, c->x[1], &u, sizeof u);
    c->x[0] = 0;
}

void get_last_opened_user(Cpu* c) {
    Uid u = local_uid();
    c->x[0] = ov_put("nn::account::GetLastOpenedUser", c->x[0], &u, sizeof u) ? 0 : OV_ACCOUNT_REFUSED;
}

// Shared by the four network account functions registered below. It sets the result and leaves
// their output arguments untouched.
void no_network_service_account(Cpu* c) { c->x[0] = OV_ACCOUNT_NO_NSA; }

}  // namespace

void account_uid(uint64_t out[2]) {
    Uid u = local_uid();
    out[0] = u.lo;
    out[1] = u.hi;
}

// Forgets the state in memory but not the file, so the next use reads account.uid again. Tokens
// restart at 1.
void account_test_reset() {
    plat_mutex_lock(&g_lock);
    g_local = {};
    memset(g_tokens, 0, sizeof g_tokens);
    g_next_token = 1;
    plat_mutex_unlock(&g_lock);
}

QUIL_OVERRIDE("_ZN2nn7account10InitializeEv", initialize);
QUIL_OVERRIDE("_ZN2nn7account22TryOpenPreselectedUserEPNS0_10UserHandleE", try_open_preselected_user);
QUIL_OVERRIDE("_ZN2nn7account19OpenPreselectedUserEPNS0_10UserHandleE", open_preselected_user);
QUIL_OVERRIDE("_ZN2nn7account8OpenUserEPNS0_10UserHandleERKNS0_3UidE", open_user);
QUIL_OVERRIDE("_ZN2nn7account9CloseUserERKNS0_10UserHandleE", close_user);
QUIL_OVERRIDE("_ZN2nn7account9GetUserIdEPNS0_3UidERKNS0_10UserHandleE", get_user_id);
QUIL_OVERRIDE("_ZN2nn7account16GetUserExistenceEPbRKNS0_3UidE", get_user_existence);
QUIL_OVERRIDE("_ZN2nn7account11GetNicknameEPNS0_8NicknameERKNS0_3UidE", get_nickname);
QUIL_OVERRIDE("_ZN2nn7account12ListAllUsersEPiPNS0_3UidEi", list_all_users);
QUIL_OVERRIDE("_ZN2nn7account17GetLastOpenedUserEPNS0_3UidE", get_last_opened_user);
QUIL_OVERRIDE("_ZN2nn7account26GetNetworkServiceAccountIdEPNS0_23NetworkServiceAccountIdERKNS0_10UserHandleE",
              no_network_service_account);
QUIL_OVERRIDE("_ZN2nn7account36EnsureNetworkServiceAccountAvailableERKNS0_10UserHandleE", no_network_service_account);
QUIL_OVERRIDE("_ZN2nn7account37LoadNetworkServiceAccountIdTokenCacheEPmPcmRKNS0_10UserHandleE",
              no_network_service_account);
QUIL_OVERRIDE("_ZN2nn7account44EnsureNetworkServiceAccountIdTokenCacheAsyncEPNS0_12AsyncContextERKNS0_10UserHandleE",
              no_network_service_account);
