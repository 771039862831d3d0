// IPC requests: any run of messages sent through SendSyncRequest to the service manager, to the
// sessions it opens (audren:u and IAudioDevice) and to a session of this target, whose handler
// checks what the framing hands it and answers with a response the input shapes. The message
// buffer is the last 256 bytes of committed guest memory, so a read past it faults. Every session
// the input opened is closed at the end of the input, and none may be left.
//
// Input: steps of 1 + 256 bytes (a short last one is padded with zeros): the step byte, then the
// message. The step byte's low 3 bits pick a handle (0 sm:, 1 this target's session, then the
// handles of the responses in order), bit 3 sends through svc 0x22 (buffer and size in registers)
// in place of svc 0x21, and bits 4-5 pick the call: 0 the request, 1 CreateTransferMemory with
// address, size and permission from the message's first three words, 2 ConnectToNamedPort with
// the name at the message's start, 3 closing the handle. A message word 0xFFFFFFF0 + k stands for
// handle k, as a guest names the handles it was given. Buffers may point into a 64 KiB area at
// 0x7010000000 (the kernel region's first allocation).
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/core/memory.h"
#include "runtime/kernel/kernel.h"
#include "runtime/services/ipc.h"
#include "tests/fuzz/fuzz_guest.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr uint64_t kArea = FUZZ_KERNEL_AREA, kAreaSize = 0x10000;
constexpr uint32_t kMsg = 256;
constexpr size_t kStep = 1 + kMsg;

uint64_t g_msg;   // the message buffer: the last 256 bytes of committed memory
std::vector<uint32_t> g_handles;

// This target's session: the request lies in the message buffer, and the response is shaped by
// the request's first data bytes (output bytes, copy handles, receive buffers echoed back).
void fuzz_handler(IpcSession*, const IpcRequest* rq, IpcResponse* rs) {
    FUZZ_CHECK(rq->nx <= 8 && rq->na <= 8 && rq->nb <= 8 && rq->nw <= 8 && rq->nc <= 8);
    FUZZ_CHECK(rq->ncopy <= 8 && rq->nmove <= 8);
    FUZZ_CHECK((uint64_t)rq->data >= g_msg && (uint64_t)rq->data + rq->data_size <= g_msg + kMsg);
    uint8_t shape[4] = {};
    memcpy(shape, rq->data, rq->data_size < 4 ? rq->data_size : 4);
    static const uint8_t zeros[512] = {};
    ipc_out(rs, zeros, (uint32_t)(shape[0] | (shape[1] & 1) << 8));
    for (uint32_t i = 0; i < (shape[2] & 7u); i++) rs->copy[rs->ncopy++] = 0x1000 + i;
    for (uint32_t i = 0; i < rq->nc && i < (shape[3] & 7u); i++) rs->xout[rs->nxout++] = rq->c[i];
    rs->result = rq->cmd;
}

void keep(uint32_t h) {
    for (uint32_t k : g_handles)
        if (k == h) return;
    g_handles.push_back(h);
}

// The handles a response carries that name live sessions or transfer memories. Renderer
// sessions are closed at once: their render threads are the audio renderer target's to drive.
void collect(const uint8_t* msg) {
    uint32_t w1, hd;
    memcpy(&w1, msg + 4, 4);
    if (!(w1 >> 31)) return;
    memcpy(&hd, msg + 8, 4);
    const uint32_t n = ((hd >> 1) & 0xf) + ((hd >> 5) & 0xf);
    FUZZ_CHECK(((hd >> 1) & 0xf) <= 8 && ((hd >> 5) & 0xf) <= 8);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t h;
        memcpy(&h, msg + 12 + 4 * i, 4);
        if (const IpcSession* s = (const IpcSession*)kern_handle_get(h, KERN_SESSION)) {
            if (strcmp(s->name, "IAudioRenderer") == 0)
                kern_handle_close(h);
            else
                keep(h);
        } else if (kern_handle_get(h, KERN_TMEM)) {
            keep(h);
        }
    }
}

void step(Cpu* c, uint8_t how, const uint8_t* msg) {
    const uint32_t pick = how & 7;
    const uint32_t h = pick < g_handles.size() ? g_handles[pick] : 0xffff0000u + pick;
    uint32_t words[kMsg / 4];
    memcpy(words, msg, kMsg);
    for (uint32_t& w : words)
        if ((w & ~7u) == 0xfffffff0u && (w & 7) < g_handles.size()) w = g_handles[w & 7];
    memcpy((void*)g_msg, words, kMsg);
    c->x[0] = c->x[1] = c->x[2] = c->x[3] = 0;
    switch ((how >> 4) & 3) {
    case 0:
        if (how & 8) {
            c->x[0] = g_msg;
            c->x[1] = kMsg;
            c->x[2] = h;
            FUZZ_CHECK(ipc_svc(c, 0x22) == 1);
        } else {
            c->x[0] = h;
            FUZZ_CHECK(ipc_svc(c, 0x21) == 1);
        }
        if (c->x[0] == 0) collect((const uint8_t*)g_msg);
        break;
    case 1: {
        uint32_t w[3];
        memcpy(w, msg, sizeof w);
        c->x[1] = kArea + (w[0] & (kAreaSize - 1));
        c->x[2] = w[1];
        c->x[3] = w[2];
        FUZZ_CHECK(ipc_svc(c, 0x15) == 1);
        if (c->x[0] == 0) keep((uint32_t)c->x[1]);
        break;
    }
    case 2:
        c->x[1] = g_msg;
        FUZZ_CHECK(ipc_svc(c, 0x1f) == 1);
        if (c->x[0] == 0) keep((uint32_t)c->x[1]);
        break;
    case 3:
        if (pick < g_handles.size()) {
            kern_handle_close(h);
            g_handles.erase(g_handles.begin() + pick);
        }
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_guest_init(kAreaSize);
    g_msg = fuzz_guest_tail(kMsg);
    fuzz_catch_fatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int live = ipc_sessions_live();
    memset((void*)kArea, 0, kAreaSize);
    // Static: a request a fatal stop left keeps pointing at it.
    static Cpu c;
    c = {};
    c.tpidrro = g_msg;
    uint8_t msg[kMsg] = {};
    memcpy(msg, "sm:", 4);
    memcpy((void*)g_msg, msg, kMsg);
    c.x[1] = g_msg;
    FUZZ_CHECK(ipc_svc(&c, 0x1f) == 1 && c.x[0] == 0);
    g_handles = {(uint32_t)c.x[1], ipc_session_new("fuzz", fuzz_handler, nullptr, nullptr)};
    for (size_t at = 0; at < size; at += kStep) {
        memset(msg, 0, sizeof msg);
        const size_t n = size - at - 1 < kMsg ? size - at - 1 : kMsg;
        memcpy(msg, data + at + 1, n);
        if (fuzz_stopped([&] { step(&c, data[at], msg); })) break;
    }
    for (uint32_t h : g_handles) kern_handle_close(h);
    g_handles.clear();
    FUZZ_CHECK(ipc_sessions_live() == live);
    return 0;
}
