/*
 * Creates the game's service objects at startup, publishes them through globals and drives them
 * once per frame. Creation opens the user first, since the save job falls back on that account's
 * id; the frame function then calls the services in a fixed order through their tables. It tests
 * none of the globals for null, so creation must have finished before the first frame.
 */
#include "game/services/services.h"

#include "game/services/gsys_data.h"

GsysUserAccount* gsys_user_account;
uint64_t* gsys_service_word_a;
uint64_t* gsys_service_word_b;
GsysCommandWorker* gsys_command_worker;
GsysRequestRunner* gsys_request_runner;
SaveJob* gsys_save_job;
GsysTextEntryService* gsys_text_entry;
GsysInterfaceService* gsys_interface_service;

namespace {

constexpr uint32_t kResultMask = 0x3fffff;
// In the nanoseconds of plt_sleep_thread, so 0.1 ms between two attempts.
constexpr int64_t kSelectorPause = 100000;

void account_frame(GsysUserAccount*) {}
void account_delete(GsysUserAccount* a) { plt_operator_delete(a); }
const GsysUserAccountOps kAccountOps = {account_frame, account_delete};

// Fills two slots of the table, so the frame loop can call the service without a test.
void interface_nothing(GsysInterfaceService*) {}
void interface_delete(GsysInterfaceService* s) { plt_operator_delete(s); }
uint32_t interface_zero(GsysInterfaceService*) { return 0; }
const GsysInterfaceOps kInterfaceOps = {interface_nothing, interface_delete, interface_nothing, interface_zero};

template <class T>
T* make() {
    // No constructor runs: the object starts as zero bytes, and its ops pointer stays null until
    // the caller sets it.
    T* p = (T*)plt_operator_new(sizeof(T));
    plt_memset(p, 0, sizeof(T));
    return p;
}

// The selector, asked again while it answers busy, at most kUserSelectorAttempts times.
bool select_user(PltUserId* id) {
    const uint8_t* settings = gsys_data().user_selector_settings;
    for (int attempt = 1;; attempt++) {
        uint32_t r = plt_user_show_selector(id, settings);
        // Only the low 22 bits are compared with the busy code. Any other answer ends the loop and
        // leaves the id as the selector set it.
        if ((r & kResultMask) != kUserSelectorBusy) return true;
        if (attempt == kUserSelectorAttempts) {
            plt_log("gsys: the user selector answered busy %d times; the game goes on without a user", attempt);
            return false;
        }
        plt_yield_thread();
        plt_sleep_thread(kSelectorPause);
    }
}

void open_user(GsysUserAccount* a, uint32_t mode) {
    // Mode 0 tries the preselected user and falls back to the selector; mode 1 goes straight to
    // the selector. A higher mode opens nobody, and the account keeps its zero id and empty
    // nickname.
    if (mode > 1) return;
    bool opened = mode == 0 && plt_user_try_open_preselected(&a->user);
    if (opened) {
        plt_user_get_id(&a->id, &a->user);
    } else {
        if (!select_user(&a->id)) return;
        plt_user_open(&a->user, &a->id);
    }
    PltNickname n = {};
    if (plt_user_get_nickname(&n, &a->id) == 0) plt_strcpy(a->nickname, n.text);
}

}  // namespace

void gsys_services_create(const GsysServicesConfig* config) {
    // A null config means mode 0 and the default for both capacities.
    GsysServicesConfig c = config ? *config : GsysServicesConfig{0, kGsysDefaultCapacity, kGsysDefaultCapacity};

    GsysUserAccount* a = make<GsysUserAccount>();
    a->ops = &kAccountOps;
    plt_user_service_init();
    plt_user_service_init_b();
    open_user(a, c.user_selection_mode);
    gsys_user_account = a;

    gsys_service_word_a = make<uint64_t>();

    GsysCommandWorker* w = (GsysCommandWorker*)plt_operator_new(sizeof(GsysCommandWorker));
    gsys_command_worker_construct(w, c.command_capacity);
    gsys_command_worker = w;

    gsys_service_word_b = (uint64_t*)plt_operator_new(sizeof(uint64_t));

    GsysRequestRunner* r = (GsysRequestRunner*)plt_operator_new(sizeof(GsysRequestRunner));
    gsys_request_runner_construct(r);
    gsys_request_runner = r;

    gsys_save_job = gsys_save_job_create(c.slot_capacity);

    GsysTextEntryService* t = (GsysTextEntryService*)plt_operator_new(sizeof(GsysTextEntryService));
    gsys_text_entry_construct(t);
    gsys_text_entry = t;

    GsysInterfaceService* i = make<GsysInterfaceService>();
    i->ops = &kInterfaceOps;
    gsys_interface_service = i;
}

void gsys_services_frame() {
    gsys_user_account->ops->frame(gsys_user_account);
    gsys_command_worker->ops->frame_update(gsys_command_worker);
    // Finishes a save request whose worker has ended, commit included, so its result is ready for
    // callers that poll later in the frame.
    gsys_save_service_frame(gsys_save_job);
    gsys_request_runner->ops->poll_request(gsys_request_runner);
    gsys_interface_service->ops->frame(gsys_interface_service);
    gsys_text_entry->ops->frame(gsys_text_entry);
}
