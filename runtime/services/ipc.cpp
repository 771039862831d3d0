// IPC: HIPC messages with CMIF or TIPC payloads, sessions, the service manager, transfer memory.
#include "runtime/services/ipc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Serves guest IPC system calls: ipc_svc dispatches on the call number, and send_request decodes
// the message buffer into an IpcRequest, runs the session's handler or the control commands, and
// has encode write the reply over the same buffer. Sessions are reference-counted objects behind
// kernel handles; connecting to the named port opens an sm: session, whose handler opens further
// ones. Handlers read arguments through ipc_arg and append results through ipc_out. Guest mistakes
// such as a bad handle return an error code, while malformed or unserved messages stop the program
// through rt_fatal. A thread-local pointer to the calling CPU lets diagnostics name the guest
// caller.
constexpr uint32_t kMsg = 256;
constexpr uint32_t kSfci = 0x49434653;  // "SFCI"
constexpr uint32_t kSfco = 0x4f434653;  // "SFCO"

// Sessions now alive: raised in ipc_session_new, lowered when the last reference goes. The
// counters are touched by atomic operations because several threads may send requests.
int32_t g_live;
uint64_t g_released;
uint64_t g_requests;
// CPU whose request this thread is serving, null outside one. Whoever sets it saves the previous
// value and puts it back, so a nested request does not lose the outer caller.
thread_local Cpu* t_req;

// Bounded reads of the request's 32-bit words: the request must lie in the message buffer.
struct Words {
    const uint8_t* base;
    uint32_t at(uint32_t word) const {
        // The index is widened before the multiplication so that a huge one cannot wrap past the
        // check. Word 63 is the last that passes: 63 * 4 + 4 = 256.
        if ((uint64_t)word * 4 + 4 > kMsg) rt_fatal("ipc: request exceeds the message buffer");
        uint32_t v;
        memcpy(&v, base + word * 4, 4);
        return v;
    }
};

// Two-word descriptor with the address split in three: bits 0-31 in the second word, 32-35 and
// 36-41 in the first. For example a first word of 0x00401002 gives index 2, address bit 32 set and
// size 0x40.
void read_x(const Words& m, uint32_t p, IpcBuffer* b) {
    uint32_t w = m.at(p), lo = m.at(p + 1);
    b->index = w & 0x3f;
    b->addr = lo | (uint64_t)((w >> 12) & 0xf) << 32 | (uint64_t)((w >> 6) & 0x3f) << 36;
    b->size = w >> 16;
}

// Three-word descriptor shared by the A, B and W buffers. The third word carries address bits
// 32-35 at its top, size bits 32-35 below them and address bits 36-57 from bit 2. The index is not
// in the message; it is the buffer's position in its list.
void read_abw(const Words& m, uint32_t p, uint32_t index, IpcBuffer* b) {
    uint32_t size = m.at(p), lo = m.at(p + 1), w = m.at(p + 2);
    b->index = index;
    b->addr = lo | (uint64_t)((w >> 28) & 0xf) << 32 | (uint64_t)((w >> 2) & 0x3fffff) << 36;
    b->size = size | (uint64_t)((w >> 24) & 0xf) << 32;
}

void put(uint8_t* img, uint32_t* pos, uint32_t v) {
    memcpy(img + *pos, &v, 4);
    *pos += 4;
}

// x30 is the guest's link register, so the text describes where the system call stub returns to.
const char* caller(char* buf, size_t n) {
    if (!t_req) return "host";
    return ldr_describe(t_req->x[30], buf, n);
}

IpcSession* session_of(uint32_t h) { return (IpcSession*)kern_handle_get(h, KERN_SESSION); }

// Encodes the response into a zeroed 256-byte image and copies it over the message buffer.
void encode(uint8_t* msg, const IpcRequest& rq, const IpcResponse& rs) {
    uint8_t img[kMsg] = {};
    bool handles = rs.ncopy || rs.nmove;
    // The two header words are skipped here and filled in last, once the raw word count is known.
    uint32_t pos = 8;
    if (handles) {
        put(img, &pos, rs.ncopy << 1 | rs.nmove << 5);
        for (uint32_t i = 0; i < rs.ncopy; i++) put(img, &pos, rs.copy[i]);
        for (uint32_t i = 0; i < rs.nmove; i++) put(img, &pos, rs.move[i]);
    }
    // Packs the address and size the way read_x unpacks them.
    for (uint32_t i = 0; i < rs.nxout; i++) {
        const IpcBuffer& b = rs.xout[i];
        put(img, &pos,
            (b.index & 0x3f) | (uint32_t)((b.addr >> 36) & 0x3f) << 6 | (uint32_t)((b.addr >> 32) & 0xf) << 12 |
                (uint32_t)(b.size & 0xffff) << 16);
        put(img, &pos, (uint32_t)b.addr);
    }
    uint32_t raw;
    bool tipc = rq.type >= T_TIPC_BASE;
    // The CMIF header must start on a 16-byte boundary of the message; TIPC data follows the
    // descriptors directly.
    uint32_t pad = tipc ? 0 : ((pos + 15) & ~15u) - pos;
    // Size in words, rounded up. TIPC counts the result word plus data: 5 bytes give (5 + 7) / 4 =
    // 3. CMIF counts the padding, the 16-byte header, the data and 16 more bytes: padding 8 and 4
    // bytes of data give 47 / 4 = 11.
    raw = tipc ? (rs.data_size + 7) / 4 : (pad + rs.data_size + 35) / 4;
    // Tested while pos still excludes the padding, since raw already includes it. A CMIF reply
    // without handles or descriptors can therefore carry at most 208 data bytes, less than
    // IpcResponse holds.
    if (pos + raw * 4 > kMsg) rt_fatal("ipc: response exceeds the message buffer");
    if (tipc) {
        put(img, &pos, rs.result);
    } else {
        pos += pad;
        put(img, &pos, kSfco);
        put(img, &pos, 0);
        put(img, &pos, rs.result);
        put(img, &pos, 0);
    }
    memcpy(img + pos, rs.data, rs.data_size);
    uint32_t w0 = (rs.nxout & 0xf) << 16, w1 = raw | (handles ? 1u << 31 : 0);
    memcpy(img, &w0, 4);
    memcpy(img + 4, &w1, 4);
    memcpy(msg, img, kMsg);
}

void control(IpcSession* s, const IpcRequest& rq, IpcResponse* rs) {
    switch (rq.cmd) {
    case 2:
    case 4:
        // The new handle refers to the same session object, so it needs its own reference;
        // ipc_handle_closed drops one per handle.
        __atomic_add_fetch(&s->refs, 1, __ATOMIC_RELAXED);
        rs->move[rs->nmove++] = kern_handle_new(KERN_SESSION, s);
        break;
    case 3: {
        uint16_t v = 0x8000;
        ipc_out(rs, &v, 2);
        break;
    }
    default:
        ipc_backtrace();
        rt_fatal("ipc: %s control command %u is not implemented (domains are not served)", s->name, rq.cmd);
    }
}

int send_request(Cpu* c, uint32_t number) {
    // Call 0x21 takes the handle in x0 and uses the thread's own buffer at tpidrro; 0x22 takes
    // buffer, size and handle in x0, x1 and x2.
    uint32_t h = number == 0x21 ? (uint32_t)c->x[0] : (uint32_t)c->x[2];
    IpcSession* s = session_of(h);
    if (!s) {
        rt_log("ipc: svc %#x on %#x, not a session handle", number, h);
        c->x[0] = KERN_BAD_HANDLE;
        return 1;
    }
    uint8_t* msg = (uint8_t*)(number == 0x21 ? c->tpidrro : c->x[0]);
    if (!msg || (number == 0x22 && c->x[1] < kMsg))
        rt_fatal("ipc: svc %#x message buffer %p size %#llx", number, (void*)msg, (unsigned long long)c->x[1]);
    Cpu* outer = t_req;
    t_req = c;

    IpcRequest rq;
    memset(&rq, 0, sizeof rq);
    Words m{msg};
    uint32_t w0 = m.at(0), w1 = m.at(1);
    rq.type = w0 & 0xffff;
    rq.nx = (w0 >> 16) & 0xf, rq.na = (w0 >> 20) & 0xf, rq.nb = (w0 >> 24) & 0xf, rq.nw = (w0 >> 28) & 0xf;
    // Checked before the loops below, which index the request's arrays with these four-bit counts.
    if (rq.nx > 8 || rq.na > 8 || rq.nb > 8 || rq.nw > 8)
        rt_fatal("ipc: too many buffers (x%u a%u b%u w%u)", rq.nx, rq.na, rq.nb, rq.nw);
    uint32_t raw_words = w1 & 0x3ff, cmode = (w1 >> 10) & 0xf, p = 2;
    if (w1 >> 31) {
        uint32_t hd = m.at(p++);
        rq.has_pid = hd & 1;
        rq.ncopy = (hd >> 1) & 0xf, rq.nmove = (hd >> 5) & 0xf;
        if (rq.ncopy > 8 || rq.nmove > 8) rt_fatal("ipc: too many handles (copy %u move %u)", rq.ncopy, rq.nmove);
        if (rq.has_pid) {
            rq.pid = m.at(p) | (uint64_t)m.at(p + 1) << 32;
            p += 2;
        }
        for (uint32_t i = 0; i < rq.ncopy; i++) rq.copy[i] = m.at(p++);
        for (uint32_t i = 0; i < rq.nmove; i++) rq.move[i] = m.at(p++);
    }
    for (uint32_t i = 0; i < rq.nx; i++, p += 2) read_x(m, p, &rq.x[i]);
    for (uint32_t i = 0; i < rq.na; i++, p += 3) read_abw(m, p, i, &rq.a[i]);
    for (uint32_t i = 0; i < rq.nb; i++, p += 3) read_abw(m, p, i, &rq.b[i]);
    for (uint32_t i = 0; i < rq.nw; i++, p += 3) read_abw(m, p, i, &rq.w[i]);
    uint32_t raw_start = p * 4, raw_end = raw_start + raw_words * 4;
    // Modes 0 and 1 mean no receive buffers, 2 means one, and higher modes mean the mode less 2,
    // so 5 gives three.
    rq.nc = cmode < 2 ? 0 : cmode == 2 ? 1 : cmode - 2;
    if (rq.nc > 8) rt_fatal("ipc: %u receive buffers", rq.nc);
    uint32_t end = raw_end;
    for (uint32_t i = 0; i < rq.nc; i++) {
        // Receive descriptors come after the raw data, two words each, with a 48-bit address and a
        // 16-bit size.
        uint32_t q = raw_end / 4 + 2 * i;
        uint32_t lo = m.at(q), w = m.at(q + 1);
        rq.c[i] = {lo | (uint64_t)(w & 0xffff) << 32, w >> 16, i};
        end = (q + 2) * 4;
    }
    // With no receive buffers nothing has read as far as raw_end yet, so this is what keeps the
    // data range handed to handlers inside the buffer.
    if (end > kMsg) rt_fatal("ipc: request exceeds the message buffer");

    // A close request gets no reply message, only the zero in x0; the session's reference is
    // dropped through ipc_handle_closed.
    if (rq.type != T_CLOSE && rq.type != T_TIPC_CLOSE) {
        __atomic_add_fetch(&g_requests, 1, __ATOMIC_RELAXED);
        IpcResponse rs;
        memset(&rs, 0, sizeof rs);
        if (rq.type >= T_TIPC_BASE) {
            // TIPC has no payload header: the command number is part of the message type.
            rq.cmd = rq.type - T_TIPC_BASE;
            rq.data = msg + raw_start;
            rq.data_size = raw_words * 4;
        } else if (rq.type >= T_REQUEST && rq.type <= T_CONTROL_CTX) {
            uint32_t hdr = (raw_start + 15) & ~15u;
            uint32_t magic = m.at(hdr / 4);
            if (magic != kSfci) {
                ipc_backtrace();
                rt_fatal("ipc: %s: CMIF magic %#x (domain sessions are not served)", s->name, magic);
            }
            rq.cmd = m.at(hdr / 4 + 2);
            rq.data = msg + hdr + 16;
            // Counts up to the end of the raw section, so it can include trailing padding. With
            // raw_start 8 and 8 raw words, the header is at 16, the data at 32 and the size is 40
            // - 32 = 8.
            rq.data_size = hdr + 16 < raw_end ? raw_end - (hdr + 16) : 0;
        } else {
            fflush(stdout);
            char line[256];
            int n = snprintf(line, sizeof line, "ipc: %s message type %u:", s->name, rq.type);
            for (int i = 0; i < 16 && n < (int)sizeof line; i++) n += snprintf(line + n, sizeof line - n, " %08x", m.at(i));
            rt_logf("%s\n", line);
            ipc_backtrace();
            rt_fatal("ipc: %s message type %u is not implemented", s->name, rq.type);
        }
        bool ctl = rq.type == T_CONTROL || rq.type == T_CONTROL_CTX;
        if (ctl)
            control(s, rq, &rs);
        else
            s->handler(s, &rq, &rs);
        if (rt_trace & RT_TRACE_IPC) {
            char b[160];
            rt_log("ipc: %s %s %u -> %#x (copy %u move %u) from %s", s->name,
                   rq.type >= T_TIPC_BASE ? "tipc" : ctl ? "control" : "cmd", rq.cmd, rs.result, rs.ncopy, rs.nmove,
                   caller(b, sizeof b));
        }
        // rq.data points into msg, so the reply may overwrite it only after the handler and the
        // trace are done.
        encode(msg, rq, rs);
    }
    t_req = outer;
    c->x[0] = 0;
    return 1;
}

void connect_named_port(Cpu* c) {
    uint64_t a = c->x[1];
    if (!a || !plat_mem_readable(a, 1)) rt_fatal("ConnectToNamedPort: name at %#llx", (unsigned long long)a);
    char name[13] = {};
    for (int i = 0; i < 12; i++) {
        char ch;
        if (!plat_mem_read(a + i, &ch, 1) || !ch) break;
        name[i] = ch;
    }
    // Compares the terminator too, so a longer name that merely begins with sm: is refused.
    if (memcmp(name, "sm:\0", 4) != 0) {
        Cpu* outer = t_req;
        // Set only so that ipc_backtrace has a CPU to describe.
        t_req = c;
        ipc_backtrace();
        t_req = outer;
        rt_fatal("ConnectToNamedPort(\"%s\"): only sm: is served", name);
    }
    c->x[0] = 0;
    c->x[1] = ipc_session_new("sm:", sm_handler, nullptr, nullptr);
}

void create_transfer_memory(Cpu* c) {
    uint64_t addr = c->x[1], size = c->x[2];
    uint32_t perm = (uint32_t)c->x[3];
    // The address is judged before the size, so a call with both wrong reports the address. The
    // middle test catches a sum that wraps around.
    if ((addr & 0xfff) || addr + size < addr || addr + size > MEM_GUEST_TOP) {
        c->x[0] = MEM_BAD_ADDRESS;
        return;
    }
    if (size == 0 || (size & 0xfff)) {
        c->x[0] = MEM_BAD_SIZE;
        return;
    }
    // Only the range and permission are recorded. The handle owns the record, and
    // ipc_handle_closed frees it.
    IpcTransferMemory* t = (IpcTransferMemory*)malloc(sizeof *t);
    if (!t) rt_fatal("ipc: transfer memory allocation");
    *t = {addr, size, perm};
    c->x[0] = 0;
    c->x[1] = kern_handle_new(KERN_TMEM, t);
}

}  // namespace

// The audio renderer replaces this with its manager.
__attribute__((weak)) void audren_manager_handler(IpcSession* s, const IpcRequest* rq, IpcResponse*) {
    ipc_unimplemented(s, rq);
}

// Returns 1 when the call was handled here, with results in the guest registers, and 0 for a
// number that is not an IPC call.
int ipc_svc(Cpu* c, uint32_t number) {
    switch (number) {
    case 0x15: create_transfer_memory(c); return 1;
    case 0x1f: connect_named_port(c); return 1;
    case 0x21:
    case 0x22: return send_request(c, number);
    default: return 0;
    }
}

// The session starts with one reference, owned by the returned handle. When the last reference
// goes, close, if given, receives state.
uint32_t ipc_session_new(const char* name, IpcHandler handler, void* state, void (*close)(void*)) {
    IpcSession* s = (IpcSession*)malloc(sizeof *s);
    if (!s) rt_fatal("ipc: session allocation");
    *s = {name, handler, state, close, 1};
    __atomic_add_fetch(&g_live, 1, __ATOMIC_RELAXED);
    return kern_handle_new(KERN_SESSION, s);
}

void ipc_handle_closed(int kind, void* object) {
    if (kind == KERN_TMEM) {
        free(object);
        return;
    }
    if (kind != KERN_SESSION) rt_fatal("ipc_handle_closed: handle kind %d", kind);
    IpcSession* s = (IpcSession*)object;
    // A session cloned once has two references: the first close leaves 1 and returns, the second
    // reaches 0 and frees it. Acquire-release ordering makes other threads' earlier writes visible
    // to the one that tears it down.
    if (__atomic_sub_fetch(&s->refs, 1, __ATOMIC_ACQ_REL) != 0) return;
    if (rt_trace & RT_TRACE_IPC) rt_log("ipc: %s closed", s->name);
    if (s->close) s->close(s->state);
    free(s);
    __atomic_sub_fetch(&g_live, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&g_released, 1, __ATOMIC_RELAXED);
}

// Guest addresses are used directly as host pointers, so only the range is checked. A null address
// passes only with size 0.
void* ipc_guest(uint64_t addr, uint64_t size) {
    if ((addr || !size) && addr + size >= addr && addr + size <= MEM_GUEST_TOP) return (void*)addr;
    ipc_backtrace();
    rt_fatal("ipc: client buffer %#llx+%#llx", (unsigned long long)addr, (unsigned long long)size);
}

// The sum is formed in 64 bits so that a large offset cannot wrap below data_size.
const void* ipc_arg(const IpcRequest* rq, uint32_t off, uint32_t n) {
    if ((uint64_t)off + n > rq->data_size) {
        ipc_backtrace();
        rt_fatal("ipc: command %u argument %u+%u beyond %u bytes", rq->cmd, off, n, rq->data_size);
    }
    return rq->data + off;
}

// Successive calls append back to back without alignment, so a handler must add any padding its
// reply layout needs.
void ipc_out(IpcResponse* rs, const void* p, uint32_t n) {
    if ((uint64_t)rs->data_size + n > sizeof rs->data) rt_fatal("ipc: response larger than %u bytes", 256u);
    if (n) memcpy(rs->data + rs->data_size, p, n);
    rs->data_size += n;
}

void ipc_unimplemented(IpcSession* s, const IpcRequest* rq) {
    fflush(stdout);
    rt_logf("ipc: %s command %u (type %u, data %u bytes, x%u a%u b%u w%u c%u, copy %u move %u)\n", s->name, rq->cmd,
            rq->type, rq->data_size, rq->nx, rq->na, rq->nb, rq->nw, rq->nc, rq->ncopy, rq->nmove);
    ipc_backtrace();
    rt_fatal("ipc: %s command %u is not implemented", s->name, rq->cmd);
}

void ipc_backtrace() {
    if (!t_req) return;
    char b[160];
    rt_logf("  ipc request from %s\n", ldr_describe(t_req->x[30], b, sizeof b));
    // Walks the frame-pointer chain from x29: each record holds the caller's frame pointer, then
    // the return address.
    uint64_t fp = t_req->x[29];
    if (!fp || (fp & 7)) return;
    for (int n = 0; n < 24 && plat_mem_readable(fp, 16); n++) {
        uint64_t rec[2];
        if (!plat_mem_read(fp, rec, sizeof rec)) break;
        rt_logf("  guest frame %2d: %s\n", n, ldr_describe(rec[1], b, sizeof b));
        uint64_t next = rec[0];
        // Frames must go strictly upwards, by at most 64 MiB and 8-byte aligned, so a corrupt or
        // circular chain ends the walk.
        if (next <= fp || next - fp > 0x4000000 || (next & 7)) break;
        fp = next;
    }
}

int ipc_sessions_live() { return __atomic_load_n(&g_live, __ATOMIC_RELAXED); }
uint64_t ipc_sessions_released() { return __atomic_load_n(&g_released, __ATOMIC_RELAXED); }
uint64_t ipc_requests() { return __atomic_load_n(&g_requests, __ATOMIC_RELAXED); }

void sm_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs) {
    switch (rq->cmd) {
    // Succeeds with an empty reply, as the response was zeroed beforehand.
    case 0: return;
    case 1: {
        // The name is a fixed 8-byte field without a guaranteed terminator, hence the memcmp and
        // the %.8s below.
        const char* name = (const char*)ipc_arg(rq, 0, 8);
        if (memcmp(name, "audren:u", 8) != 0) {
            fflush(stdout);
            ipc_backtrace();
            rt_fatal("sm: service \"%.8s\" is not implemented", name);
        }
        rs->move[rs->nmove++] = ipc_session_new("audren:u", audren_manager_handler, nullptr, nullptr);
        rt_log("ipc: opened service %s", "audren:u");
        return;
    }
    default: ipc_unimplemented(s, rq);
    }
}
