// IPC: the framing of SendSyncRequest (HIPC with CMIF or TIPC), control requests, session
// lifetime, the response limits, the service manager, transfer memory, and --probe-ipc.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/services/ipc.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "tests/common/test_util.h"


namespace {

// Drives the IPC layer from the host side: a test fills a message buffer, calls ipc_svc with a Cpu
// record as a guest thread would, and reads the reply from the same buffer. Sessions made by
// test_session end in test_handler, which records the request in g_seen and answers as g_seen
// prescribes. g_seen is shared and not reset between tests, so a reply size or result set by one
// test stays in force until another is set. Session counters are compared as differences, which
// makes closing handles part of what is tested. The last test runs the whole program with
// --probe-ipc.
const auto* const g_env = add_guest_env();

// As little-endian bytes these read SFCI and SFCO, the words that open a CMIF request and its
// reply.
constexpr uint32_t kSfci = 0x49434653, kSfco = 0x4f434653;

// What the test service saw, and what it answers.
struct Seen {
    IpcRequest rq;
    // A copy of the payload, because the reply is written over the request in the same message
    // buffer before the test gets to look.
    std::vector<uint8_t> data;
    uint32_t reply_bytes = 0;
    uint32_t result = 0;
    int calls = 0;
} g_seen;

void test_handler(IpcSession*, const IpcRequest* rq, IpcResponse* rs) {
    // Recording comes before the reply is built, so tests see the request as the handler got it.
    // Reply byte i holds i, so four bytes read back as the word 0x03020100 and a shifted or cut
    // reply shows.
    g_seen.rq = *rq;
    g_seen.data.assign(rq->data, rq->data + rq->data_size);
    g_seen.calls++;
    std::vector<uint8_t> reply(g_seen.reply_bytes);
    for (size_t i = 0; i < reply.size(); i++) reply[i] = (uint8_t)i;
    ipc_out(rs, reply.data(), (uint32_t)reply.size());
    rs->result = g_seen.result;
}

// A host-side client: a register record whose message buffer is ours to fill.
struct Client {
    Cpu c = {};
    // 64 words are the 256-byte message buffer. The alignment makes offset 16 within msg a 16-byte
    // boundary in memory too, which is where cmif puts its header.
    alignas(16) uint32_t msg[64] = {};
    // The message buffer is found through the thread pointer register. It holds the address of
    // this object's msg, so a copied Client would still use the first one's buffer.
    Client() { c.tpidrro = (uint64_t)msg; }

    // Supervisor call 0x21 takes the handle in x0 and gives its result back there. That is the
    // result of the transport only; the service's own result is in the message, at a place that
    // depends on the protocol.
    uint32_t send(uint32_t handle) {
        c.x[0] = handle;
        EXPECT_EQ(ipc_svc(&c, 0x21), 1);
        return (uint32_t)c.x[0];
    }
    // A CMIF request with the header at the first 16-byte boundary after the raw data's start.
    void cmif(uint32_t type, uint32_t cmd, const void* payload = nullptr, uint32_t size = 0, uint32_t w1_extra = 0) {
        memset(msg, 0, sizeof msg);
        msg[0] = type;
        // The word count covers 16 bytes of alignment padding, the 16-byte header and the payload,
        // rounded up: a payload of 8 gives 43 / 4 = 10 words. w1_extra sets bits above the 10-bit
        // count, such as the receive list mode.
        msg[1] = ((size + 35) / 4) | w1_extra;
        // Raw data starts at byte 8, so the first 16-byte boundary is byte 16, word 4. The command
        // follows at word 6 and the payload after the header at word 8.
        msg[4] = kSfci;
        msg[6] = cmd;
        if (size) memcpy(&msg[8], payload, size);
    }
    void tipc(uint32_t cmd, const void* payload, uint32_t size) {
        memset(msg, 0, sizeof msg);
        // TIPC has no header of its own: the command is carried in the message type, 17 for
        // command 1, and the payload follows the two leading words directly.
        msg[0] = 16 + cmd;
        msg[1] = (size + 3) / 4;
        if (size) memcpy(&msg[2], payload, size);
    }
};

// Makes a new session at each call and gives its first handle to the caller, who has to close it
// for the session to be released.
uint32_t test_session() { return ipc_session_new("test", test_handler, nullptr, nullptr); }

// Supervisor call 0x1f takes the address of the port name in x1 and returns the session handle in
// that same register, with the result in x0.
uint32_t connect_sm(Client& cl) {
    static const char kName[] = "sm:";
    cl.c.x[1] = (uint64_t)kName;
    EXPECT_EQ(ipc_svc(&cl.c, 0x1f), 1);
    EXPECT_EQ(cl.c.x[0], 0u);
    return (uint32_t)cl.c.x[1];
}

// ---------------------------------------------------------------------------------------------
// Framing

TEST(ipc_framing, a_handle_that_is_not_a_session_is_answered_0xe401) {
    Client cl;
    // The pattern shows that a refused handle leaves the message buffer as it was, with no reply
    // written into it.
    memset(cl.msg, 0xab, sizeof cl.msg);
    EXPECT_EQ(cl.send(0xfff), 0xe401u);
    for (uint32_t w : cl.msg) EXPECT_EQ(w, 0xababababu);
}

TEST(ipc_framing, control_requests_query_and_duplicate) {
    Client cl;
    const uint32_t h = test_session();
    cl.cmif(T_CONTROL, 3);
    EXPECT_EQ(cl.send(h), 0u);
    EXPECT_EQ(cl.msg[4], kSfco);
    EXPECT_EQ(cl.msg[6], 0u);   // result
    EXPECT_EQ(cl.msg[8] & 0xffff, 0x8000u);
    // The call count is never set back, so this check needs to run before any request in the
    // process has reached test_handler.
    EXPECT_EQ(g_seen.calls, 0) << "control requests never reach the handler";

    // Taken while h is open, so the session is counted in live. The duplicate is a second handle
    // to it, not a second session: released moves only when both handles are closed, and live then
    // drops by one.
    const int live = ipc_sessions_live();
    const uint64_t released = ipc_sessions_released();
    cl.cmif(T_CONTROL, 2);
    EXPECT_EQ(cl.send(h), 0u);
    // Bit 31 announces handles in the message. The next word holds their numbers, with the move
    // count from bit 5, and the handle itself is in word 3.
    ASSERT_TRUE(cl.msg[1] >> 31);
    EXPECT_EQ(cl.msg[2], 1u << 5) << "one move handle";
    const uint32_t dup = cl.msg[3];
    EXPECT_NE(dup, h);
    kern_handle_close(h);
    EXPECT_EQ(ipc_sessions_released(), released);
    cl.cmif(T_REQUEST, 9);
    EXPECT_EQ(cl.send(dup), 0u) << "the duplicate still reaches the session";
    EXPECT_EQ(g_seen.rq.cmd, 9u);
    kern_handle_close(dup);
    EXPECT_EQ(ipc_sessions_released(), released + 1);
    EXPECT_EQ(ipc_sessions_live(), live - 1);
}

TEST(ipc_framing, tipc_and_short_cmif_payloads) {
    Client cl;
    const uint32_t h = test_session();
    const uint32_t payload[3] = {0x11111111, 0x22222222, 0x33333333};
    g_seen.reply_bytes = 4;
    g_seen.result = 0x1234;
    cl.tipc(1, payload, sizeof payload);
    EXPECT_EQ(cl.send(h), 0u);
    EXPECT_EQ(g_seen.rq.cmd, 1u);
    EXPECT_EQ(g_seen.rq.type, 17u);
    ASSERT_EQ(g_seen.data.size(), 12u);
    EXPECT_EQ(memcmp(g_seen.data.data(), payload, 12), 0);
    // The result word and four reply bytes make 8 bytes, so the count has to be 11 / 4 = 2 words.
    EXPECT_EQ(cl.msg[1] & 0x3ff, (4u + 7) / 4);
    EXPECT_EQ(cl.msg[2], 0x1234u) << "the result is the first raw word";
    EXPECT_EQ(cl.msg[3], 0x03020100u);

    // Raw data of 16 bytes from offset 8: it ends before the header at 16 plus 16.
    cl.cmif(T_REQUEST, 5);
    // The raw data now ends at byte 24, before a payload could start at byte 32. The size must
    // come out as 0; an unsigned 24 - 32 would wrap to a huge number.
    cl.msg[1] = 4;
    g_seen.reply_bytes = 0;
    EXPECT_EQ(cl.send(h), 0u);
    EXPECT_EQ(g_seen.rq.cmd, 5u);
    EXPECT_EQ(g_seen.rq.data_size, 0u);
    kern_handle_close(h);
}

TEST(ipc_framing, receive_list_modes_give_their_buffer_counts) {
    struct Case {
        uint32_t mode, count;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 3}};
    Client cl;
    const uint32_t h = test_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode sits just above the 10-bit word count. Modes 0 and 1 bring no listed buffer,
        // and a higher mode n brings n - 2, so 5 stands for three.
        cl.cmif(T_REQUEST, 1, nullptr, 0, c.mode << 10);
        const uint32_t raw_end = 2 + (cl.msg[1] & 0x3ff);
        for (uint32_t i = 0; i < c.count; i++) {
            cl.msg[raw_end + 2 * i] = 0x1000 * (i + 1);
            // The low half carries address bits from 32 up and the high half the size. For i = 1
            // the pair is 0x2000 and 0x02000070: address 0x7000002000, size 0x200.
            cl.msg[raw_end + 2 * i + 1] = 0x0070 | (0x100u * (i + 1)) << 16;
        }
        EXPECT_EQ(cl.send(h), 0u);
        ASSERT_EQ(g_seen.rq.nc, c.count);
        for (uint32_t i = 0; i < c.count; i++) {
            EXPECT_EQ(g_seen.rq.c[i].addr, 0x7000000000ull + 0x1000 * (i + 1));
            EXPECT_EQ(g_seen.rq.c[i].size, 0x100u * (i + 1));
            EXPECT_EQ(g_seen.rq.c[i].index, i);
        }
    }
    kern_handle_close(h);
}

TEST(ipc_framing, response_data_limits) {
    struct Case {
        bool tipc;
        uint32_t bytes;
        bool fits;
    } cases[] = {{false, 208, true}, {false, 209, false}, {true, 244, true}, {true, 245, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto run = [&] {
            Client cl;
            const uint32_t h = test_session();
            g_seen.reply_bytes = c.bytes;
            if (c.tipc)
                cl.tipc(0, nullptr, 0);
            else
                cl.cmif(T_REQUEST, 0);
            cl.send(h);
            // TIPC data starts after two leading words and the result, and 12 + 244 fills the 256
            // bytes exactly. CMIF data starts at 32, and 208 bytes end at 240, the last 16 bytes
            // not being available to it.
            const uint8_t* data = (const uint8_t*)cl.msg + (c.tipc ? 12 : 32);
            EXPECT_EQ(data[c.bytes - 1], (uint8_t)(c.bytes - 1));
        };
        if (c.fits)
            run();
        else
            expect_fatal(run, "ipc: response exceeds the message buffer");
    }
    expect_fatal(
        [] {
            // Each piece is below the limit by itself; 200 + 57 = 257 is not, so the check has to
            // add up the calls.
            IpcResponse rs = {};
            uint8_t big[257] = {};
            ipc_out(&rs, big, 200);
            ipc_out(&rs, big, 57);
        },
        "ipc: response larger than 256 bytes");
}

// ---------------------------------------------------------------------------------------------
// Service manager and transfer memory

TEST(ipc_sm, get_service_handle_over_cmif_and_tipc) {
    Client cl;
    const uint32_t sm = connect_sm(cl);
    cl.cmif(T_REQUEST, 0, "\0\0\0\0\0\0\0", 8, 0);
    EXPECT_EQ(cl.send(sm), 0u);
    EXPECT_EQ(cl.msg[6], 0u) << "RegisterClient";
    for (bool tipc : {false, true}) {
        SCOPED_TRACE(tipc ? "TIPC" : "CMIF");
        if (tipc)
            cl.tipc(1, "audren:u", 8);
        else
            cl.cmif(T_REQUEST, 1, "audren:u", 8);
        EXPECT_EQ(cl.send(sm), 0u);
        ASSERT_TRUE(cl.msg[1] >> 31);
        EXPECT_EQ(cl.msg[2], 1u << 5);
        // The handle words push TIPC raw data to word 4, where its result is. The CMIF header was
        // at the next 16-byte boundary already, so its result stays in word 6.
        EXPECT_EQ(tipc ? cl.msg[4] : cl.msg[6], 0u) << "result";
        const uint64_t released = ipc_sessions_released();
        kern_handle_close(cl.msg[3]);
        EXPECT_EQ(ipc_sessions_released(), released + 1);
    }
    kern_handle_close(sm);
    expect_fatal(
        [] {
            Client c2;
            const uint32_t s = connect_sm(c2);
            c2.cmif(T_REQUEST, 1, "lm\0\0\0\0\0", 8);
            c2.send(s);
        },
        "FATAL: sm: service \"lm\" is not implemented");
}

TEST(ipc_sm, create_transfer_memory_checks_address_and_size) {
    struct Case {
        uint64_t addr, size;
        uint32_t result;
    } cases[] = {
        {0x7010000800, 0x1000, 0xcc01},   {0x7010000000, 0x1800, 0xca01}, {0x7010000000, 0, 0xca01},
        {0xfffffffffffff000ull, 0x2000, 0xcc01}, {0x7fff000000, 0x1000001000ull, 0xcc01},
        {0x7fff000000, 0x1000000, 0},     // ends exactly at 0x8000000000
    };
    // The cases cover an unaligned address, a size that is no multiple of 0x1000 and a zero size.
    // Then come ranges whose end is wrong: 0xfffffffffffff000 + 0x2000 wraps to 0x1000, and the
    // next ends beyond 0x8000000000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        Cpu cpu = {};
        cpu.x[1] = c.addr, cpu.x[2] = c.size, cpu.x[3] = 3;
        EXPECT_EQ(ipc_svc(&cpu, 0x15), 1);
        EXPECT_EQ(cpu.x[0], c.result);
        // A refused request made no handle, so there is nothing to look up or close.
        if (c.result) continue;
        const IpcTransferMemory* t = (const IpcTransferMemory*)kern_handle_get((uint32_t)cpu.x[1], KERN_TMEM);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->addr, c.addr);
        EXPECT_EQ(t->size, c.size);
        EXPECT_EQ(t->perm, 3u);
        kern_handle_close((uint32_t)cpu.x[1]);
    }
}

// ---------------------------------------------------------------------------------------------
// --probe-ipc

// The probe's standard output and error together; code is its exit code.
std::string run_probe(int* code) {
    RunOptions o;
    o.keep_settings = true;
    o.merge = true;
    // Output is merged so that one search covers both streams. A probe that could not be run or
    // was ended by a signal gives code -1, which no normal exit can.
    const ProgramRun r = run_program(QUIL_EXE, {"--probe-ipc"}, o);
    *code = r.status != -1 && WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    return r.out;
}

TEST(ipc_probe, passes_end_to_end) {
    int code;
    const std::string out = run_probe(&code);
    for (const char* line :
         {"sm: connected, RegisterClient ok, GetServiceHandle(audren:u) -> ",
          "audren:u GetWorkBufferSize(48000 Hz x240, 192 voices, 8 submixes, 12 effects, REV11) -> result 0, 0x10000 bytes",
          "render tick: 200 waits on the frame event (200 ok), 200 RequestUpdate (200 ok)",
          "voice 0 (PCM16, 4800 samples): played 4800, wave buffers consumed 1",
          "CloseHandle(IAudioRenderer) -> 0: sessions 2 -> 2, released +1, renderers running 0",
          "sessions alive at the end: 0, released 4",
          "sdk: InitializeAudioRendererParameter -> 48000 Hz x240, mix buffers 1, revision word 0x3b564552 (REV11)",
          "sdk: GetAudioRendererWorkBufferSize -> 0x11000 (the service's 0x10000 + a client part of 0x1000)",
          "sdk: OpenAudioRenderer -> 0, renderers running 1",
          "sdk: 200 x WaitSystemEvent + RequestUpdateAudioRenderer: 0 failed",
          "sdk: CloseAudioRenderer: renderers running 0, sessions released +3; ",
          "(sm: kept open by the SDK: 1 session)"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("  FAIL: "), std::string::npos) << out;
    EXPECT_NE(out.find("named fatal seen"), std::string::npos) << out;
    EXPECT_NE(out.find("probe-ipc: passed"), std::string::npos) << out;
    EXPECT_EQ(code, 0);
}

}  // namespace
