#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/services/stream.h"

namespace {

constexpr int64_t kBuildPoll = 100000;

}  // namespace

uint32_t pkg_file_add_ref(MemoryArchive* a) { return a ? __atomic_add_fetch(&a->refs, 1u, __ATOMIC_ACQ_REL) : 0; }

void pkg_file_release(MemoryArchive* a) {
    if (!a) return;
    uint32_t v = __atomic_load_n(&a->refs, __ATOMIC_ACQUIRE);
    do {
        if (v == 0) return;
    } while (!__atomic_compare_exchange_n(&a->refs, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    if (v != 1) return;
    // The index build runs from the read's completion; it marks the archive built also when the
    // file gave no index, so the wait ends either way.
    if (!__atomic_load_n(&a->built, __ATOMIC_ACQUIRE)) {
        if (a->stream.obj) gsys_stream_wait(a->stream.obj);
        while (!__atomic_load_n(&a->built, __ATOMIC_ACQUIRE)) {
            plt_yield_thread();
            plt_sleep_thread(kBuildPoll);
        }
    }
    pkg_free(a->records);
    pkg_free(a->order);
    if (a->owns_data) pkg_free(a->data);
    for (StreamHandle s = a->stream; s.obj; s = a->stream) {
        a->stream.obj = nullptr;
        handle_stream_release(&s);
    }
    plt_operator_delete(a);
}
