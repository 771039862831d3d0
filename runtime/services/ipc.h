// IPC: the request framing of SendSyncRequest, sessions, the service manager and transfer memory.
#pragma once

#include <cstdint>

#include "runtime/core/cpu.h"

struct IpcBuffer {
    uint64_t addr;
    uint64_t size;
    uint32_t index;
};

struct IpcRequest {
    uint32_t type;
    uint32_t cmd;
    int has_pid;
    uint64_t pid;
    uint32_t copy[8], move[8];
    uint32_t ncopy, nmove;
    // Each of the five arrays holds eight entries, with its count in the matching nx, na, nb, nw
    // or nc.
    IpcBuffer x[8], a[8], b[8], w[8], c[8];
    uint32_t nx, na, nb, nw, nc;
    const uint8_t* data;
    uint32_t data_size;
};

struct IpcResponse {
    uint32_t result;
    uint8_t data[256];
    uint32_t data_size;
    uint32_t copy[8], move[8];
    uint32_t ncopy, nmove;
    IpcBuffer xout[8];
    uint32_t nxout;
};

struct IpcSession;
// A handler reports through rs; the request's data pointer comes with a length in data_size, so a
// handler has to compare its reads against that.
typedef void (*IpcHandler)(IpcSession* s, const IpcRequest* rq, IpcResponse* rs);

struct IpcSession {
    const char* name;
    IpcHandler handler;
    void* state;
    void (*close)(void* state);
    int32_t refs;
};

struct IpcTransferMemory {
    uint64_t addr;
    uint64_t size;
    uint32_t perm;
};

enum : uint32_t {
    T_CLOSE = 2,
    T_REQUEST = 4,
    T_CONTROL = 5,
    T_REQUEST_CTX = 6,
    T_CONTROL_CTX = 7,
    T_TIPC_CLOSE = 15,
    // TIPC carries the command number in the type itself: command 1 travels as type 17, so a type
    // of 16 or more means a TIPC request and cmd is not sent.
    T_TIPC_BASE = 16,
};

int ipc_svc(Cpu* c, uint32_t number);
uint32_t ipc_session_new(const char* name, IpcHandler handler, void* state, void (*close)(void*));
void ipc_handle_closed(int kind, void* object);
void* ipc_guest(uint64_t addr, uint64_t size);
const void* ipc_arg(const IpcRequest* rq, uint32_t off, uint32_t n);
void ipc_out(IpcResponse* rs, const void* p, uint32_t n);
// Does not return, so a handler that ends here need not fill in a response.
[[noreturn]] void ipc_unimplemented(IpcSession* s, const IpcRequest* rq);
void ipc_backtrace();
int ipc_sessions_live();
// A running total, unlike the live count above: take it before and after a step and compare the
// difference.
uint64_t ipc_sessions_released();
uint64_t ipc_requests();

// The service manager's handler, and the audio renderer manager's (the audio renderer provides it).
void sm_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs);
void audren_manager_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs);
