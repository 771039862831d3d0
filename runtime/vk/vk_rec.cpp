// The recorder: one packet ring written by the replaying thread and executed in order by the
// "vk recorder" thread, so that the driver's recording cost leaves the replaying thread. Packets
// never wrap (a padding packet fills the ring's end), carry copies of everything the call points
// to, and are published in batches; the recorder spins briefly and then sleeps on an event.
#include "runtime/vk/vk_rec.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <immintrin.h>
#include <new>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_hooks.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Packet kinds and payloads

enum : uint32_t {
    // Each value goes into the low half of a packet's header and selects the case of exec() that
    // plays it. R_PAD has no payload and only skips the rest of the ring.
    R_PAD, R_BeginQuery, R_BeginRendering, R_BindDescriptorSets, R_BindIndexBuffer, R_BindPipeline,
    R_BindVertexBuffers2, R_BlitImage, R_ClearAttachments, R_ClearColorImage, R_ClearDepthStencilImage, R_CopyBuffer,
    R_CopyBufferToImage, R_CopyImage, R_CopyImageToBuffer, R_Dispatch, R_DispatchIndirect, R_Draw, R_DrawIndexed,
    R_DrawIndexedIndirect, R_EndQuery, R_EndRendering, R_FillBuffer, R_PipelineBarrier2, R_PushConstants,
    R_ResetQueryPool, R_ResolveImage, R_SetBlendConstants, R_SetCullMode, R_SetDepthBias, R_SetDepthBiasEnable,
    R_SetDepthCompareOp, R_SetDepthTestEnable, R_SetDepthWriteEnable, R_SetFrontFace, R_SetPrimitiveRestartEnable,
    R_SetPrimitiveTopology, R_SetRasterizerDiscardEnable, R_SetScissorWithCount, R_SetStencilCompareMask,
    R_SetStencilOp, R_SetStencilReference, R_SetStencilTestEnable, R_SetStencilWriteMask, R_SetViewportWithCount,
    R_WriteTimestamp, R_WriteTimestamp2, R_PushTpl, R_Push, R_VertexInput, R_Bool, R_PolygonMode, R_BlendEnable,
    R_BlendEquation, R_WriteMask, R_XfbBind, R_XfbMark, R_EndCb, R_COUNT
};
// Stops the build when a kind is added or removed before R_EndCb, so the number here has to change
// together with the list.
static_assert(R_EndCb == 57);

// The A_ structs are the fixed parts of the payloads. alignas(8) rounds their sizes up to whole
// words, so that an array copied behind one starts aligned: A_Dispatch has 12 bytes of fields but
// takes 16. The array pointers in them point into the same packet, where Pack::copy() put the
// data, and not at the caller's memory.
struct alignas(8) A_BeginQuery { VkQueryPool p; uint32_t q; VkQueryControlFlags f; };
struct alignas(8) A_BindDescriptorSets {
    VkPipelineBindPoint bp;
    VkPipelineLayout l;
    uint32_t first, n, nd;
    const VkDescriptorSet* s;
    const uint32_t* d;
};
struct alignas(8) A_BindIndexBuffer { VkBuffer b; VkDeviceSize o; VkIndexType t; };
struct alignas(8) A_BindPipeline { VkPipelineBindPoint bp; VkPipeline p; };
struct alignas(8) A_BindVertexBuffers2 {
    uint32_t first, n;
    const VkBuffer* b;
    const VkDeviceSize *o, *sz, *st;
};
// Shared by image copies, blits and resolves. The kind tells which region type r points at, and f
// is read for R_BlitImage alone.
struct alignas(8) A_Img {
    VkImage s;
    VkImageLayout sl;
    VkImage d;
    VkImageLayout dl;
    uint32_t n;
    const void* r;
    VkFilter f;
};
struct alignas(8) A_ClearAttachments { uint32_t na, nr; const VkClearAttachment* a; const VkClearRect* r; };
struct alignas(8) A_ClearImage {
    VkImage i;
    VkImageLayout l;
    // The kind tells which member is set: c for R_ClearColorImage, ds for
    // R_ClearDepthStencilImage. The value itself is kept, so the caller's variable may go away as
    // soon as the wrapper has returned.
    union {
        VkClearColorValue c;
        VkClearDepthStencilValue ds;
    } v;
    uint32_t n;
    const VkImageSubresourceRange* r;
};
// s and d are plain 64-bit handles because each can be a VkBuffer or a VkImage; exec() casts them
// back by kind. l is the layout of the image side and isn't read for R_CopyBuffer.
struct alignas(8) A_Xfer { uint64_t s, d; VkImageLayout l; uint32_t n; const void* r; };
struct alignas(8) A_Dispatch { uint32_t x, y, z; };
struct alignas(8) A_DispatchIndirect { VkBuffer b; VkDeviceSize o; };
struct alignas(8) A_Draw { uint32_t n, i, f, fi; };
struct alignas(8) A_DrawIndexed { uint32_t n, i, f; int32_t v; uint32_t fi; };
struct alignas(8) A_DrawIndexedIndirect { VkBuffer b; VkDeviceSize o; uint32_t n, s; };
struct alignas(8) A_EndQuery { VkQueryPool p; uint32_t q; };
struct alignas(8) A_FillBuffer { VkBuffer b; VkDeviceSize o, n; uint32_t v; };
struct alignas(8) A_PushConstants { VkPipelineLayout l; VkShaderStageFlags st; uint32_t o, n; const void* v; };
struct alignas(8) A_ResetQueryPool { VkQueryPool p; uint32_t f, n; };
struct alignas(8) A_SetBlendConstants { float c[4]; };
// One value whose meaning (switch, enum or flags) comes from the kind. R_EndRendering uses the
// struct too, with the value unread.
struct alignas(8) A_U32 { uint32_t v; };
struct alignas(8) A_SetDepthBias { float c, cl, s; };
struct alignas(8) A_SetScissorWithCount { uint32_t n; const VkRect2D* r; };
struct alignas(8) A_FaceValue { VkStencilFaceFlags f; uint32_t v; };
struct alignas(8) A_SetStencilOp { VkStencilFaceFlags f; VkStencilOp x, y, z; VkCompareOp d; };
struct alignas(8) A_SetViewportWithCount { uint32_t n; const VkViewport* v; };
// s is wide enough for both timestamp calls; for R_WriteTimestamp exec() narrows it to
// VkPipelineStageFlagBits again.
struct alignas(8) A_WriteTimestamp { VkPipelineStageFlags2 s; VkQueryPool p; uint32_t q; };
// Extension commands bring their entry point along in fn, as the caller passed it in, and the
// recorder calls through it.
struct alignas(8) A_PushTpl {
    PFN_vkCmdPushDescriptorSetWithTemplateKHR fn;
    VkDescriptorUpdateTemplate tpl;
    VkPipelineLayout l;
    uint32_t set;
    const void* data;
};
// Two levels of pointers lead into the packet here: w to the copied writes, and each write's info
// pointer to its copied infos. rec_push() sets both.
struct alignas(8) A_Push {
    PFN_vkCmdPushDescriptorSetKHR fn;
    VkPipelineBindPoint bp;
    VkPipelineLayout l;
    uint32_t set, n;
    const VkWriteDescriptorSet* w;
};
struct alignas(8) A_VertexInput {
    PFN_vkCmdSetVertexInputEXT fn;
    uint32_t nb, na;
    const VkVertexInputBindingDescription2EXT* b;
    const VkVertexInputAttributeDescription2EXT* v;
};
struct alignas(8) A_Bool { void (*fn)(VkCommandBuffer, VkBool32); VkBool32 v; };
struct alignas(8) A_PolygonMode { PFN_vkCmdSetPolygonModeEXT fn; VkPolygonMode m; };
// Three functions with different element types share this struct, so fn and v are untyped and
// exec() restores both types from the kind.
struct alignas(8) A_Targets { void* fn; uint32_t first, n; const void* v; };
struct alignas(8) A_XfbBind { PFN_vkCmdBindTransformFeedbackBuffersEXT fn; VkBuffer b; VkDeviceSize offset, size; };
// Transform feedback's begin and end functions have the same signature, so one struct and one kind
// can serve both; fn makes the difference.
struct alignas(8) A_XfbMark { PFN_vkCmdBeginTransformFeedbackEXT fn; };
// A kind of 0 means that no crumb is made before the command buffer is ended.
struct alignas(8) A_EndCb { int32_t kind; uint64_t n; };

// ---------------------------------------------------------------------------------------------
// The ring

constexpr uint64_t kWords = 1ull << 21;
// put() refuses payloads of 4194297 bytes and more. The largest packet is therefore 524288 words,
// a quarter of the ring's 2097152, and an emptied ring has room for it together with any padding
// in front of it.
constexpr uint64_t kMaxBytes = 4ull << 20;

// put_h, head and tail count words from the start of the program and are reduced modulo kWords
// only to index the ring. So tail <= head <= put_h holds, and a plain difference gives the fill
// level. The words from tail to head are the recorder's to read; those from head to put_h are
// still the producer's.
uint64_t ring[kWords];
std::atomic<uint64_t> put_h;   // written by the producer only
// Everything below head is completely written. It has a cache line apart from tail, because one
// thread writes head and the other tail, and sharing a line would slow both.
alignas(64) std::atomic<uint64_t> head;
// Moved by the recorder after the packets below it were executed. The producer may reuse those
// words, and rec_drain() waits on it.
alignas(64) std::atomic<uint64_t> tail;
// Packets don't say which command buffer they are for, so this may change only while the ring is
// empty. rec_begin() sees to that by ending the part before.
alignas(64) std::atomic<VkCommandBuffer> rec_cb;
// 1 while a part goes through the ring. Only rec_begin() sets it, and both ways of ending a part
// clear it after a drain.
std::atomic<int> rec_live;
// 1 while the recorder is going to sleep or asleep, which tells wake() whether the event has to be
// set.
std::atomic<int> sleeping;
PlatEvent wake_ev;
PlatThread* rec_thread;
int rec_prio;
// -1 is undecided. For mode, 0 means direct calls, 1 the recorder for each part and 2 the recorder
// for parts that begin while rt_ab() is nonzero. A nonzero end_mode lets the recorder end the
// command buffer.
std::atomic<int> mode{-1}, end_mode{-1};
std::atomic<uint64_t> stats[RS_N];

// Relaxed order is enough, as the counters feed the statistics and no other data depends on them.
void count(int k, uint64_t n = 1) { stats[k].fetch_add(n, std::memory_order_relaxed); }

// Tells whether a call on cb has to become a packet. Calls on another command buffer, or made
// while no part is live, go to the driver directly. The ring has no lock and expects one producer,
// so a live command buffer must be recorded by one thread only.
bool live(VkCommandBuffer cb) {
    return rec_live.load(std::memory_order_relaxed) && rec_cb.load(std::memory_order_relaxed) == cb;
}

// The counterpart of the recorder's way to sleep. publish() stores head and then reads sleeping
// here; the recorder sets sleeping and then reads head. In sequentially consistent order at least
// one of the two sees the other's store, so a packet isn't left waiting behind a recorder that has
// just gone to sleep. With weaker order both could read the old value.
void wake() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleeping.load(std::memory_order_seq_cst)) plat_event_set(&wake_ev);
}

// Hands the recorder everything up to put_h. The newest packet must be completely filled by then,
// because the recorder may execute it at once; the wrappers therefore call this after their last
// copy.
void publish() {
    head.store(put_h.load(std::memory_order_relaxed), std::memory_order_seq_cst);
    wake();
}

// Waits until that many words fit behind put_h. With put_h at 2097200, tail at 100 and 60 words
// wanted, the fill level would be 2097160, more than 2097152, so it waits until tail has reached
// 108.
void wait_room(uint64_t words) {
    uint64_t h = put_h.load(std::memory_order_relaxed);
    if (h + words - tail.load(std::memory_order_acquire) <= kWords) return;
    count(RS_FULL);
    // The recorder makes room only by executing packets it can see, so what was written so far
    // must be published before the spin, or both threads could wait for each other. The packet now
    // being requested isn't part of put_h yet, so nothing unfilled gets out.
    publish();
    while (h + words - tail.load(std::memory_order_acquire) > kWords) _mm_pause();
}

// The payload of a new packet of `bytes` bytes.
uint8_t* put(uint32_t kind, uint64_t bytes) {
    // Reserves the words, writes the header and moves put_h, but not head: the recorder doesn't
    // see the packet before the caller has filled it and called publish().
    if (bytes + 7 >= kMaxBytes) rt_fatal("vk_rec: a packet of %llu bytes", (unsigned long long)bytes);
    // The payload rounded up to words, plus one for the header: the 16 bytes of A_Draw give 23 / 8
    // = 2, so 3 words.
    uint64_t words = (bytes + 7) / 8 + 1;
    uint64_t h = put_h.load(std::memory_order_relaxed);
    uint64_t pos = h % kWords;
    // A packet must lie in one piece, since exec() reads it through plain struct and array
    // pointers. For 3 words at position 2097150 the end would be 2097153, past the ring, so a
    // padding packet of 2 words fills the rest and the real one starts at position 0.
    if (pos + words > kWords) {
        uint64_t pad = kWords - pos;
        wait_room(pad);
        // The recorder steps over padding by its length like over any other packet. With one word
        // left, the padding is this header alone.
        ring[pos] = (uint64_t)R_PAD | pad << 32;
        put_h.store(h += pad, std::memory_order_relaxed);
        count(RS_PACKETS);
        count(RS_WORDS, pad);
        pos = 0;
    }
    wait_room(words);
    // The low 32 bits hold the kind, the high 32 the packet's length in words with the header
    // included.
    ring[pos] = (uint64_t)kind | words << 32;
    put_h.store(h + words, std::memory_order_relaxed);
    count(RS_PACKETS);
    count(RS_WORDS, words);
    return (uint8_t*)&ring[pos + 1];
}

// Rounds up to a multiple of 8: 20 becomes 24, and 24 stays 24.
constexpr uint64_t al(uint64_t n) { return (n + 7) & ~7ull; }

// A packet being filled: the fixed part, then the copied arrays behind it.
template <class A>
struct Pack {
    // a is the fixed part at the start of the payload, cur the place where the next array is
    // copied to.
    A* a;
    uint8_t* cur;
    // extra must be the sum of arr() over the same arrays that are given to copy() afterwards.
    // copy() doesn't check for room, so a smaller sum would let it write past the reserved words.
    Pack(uint32_t kind, uint64_t extra) {
        uint8_t* p = put(kind, sizeof(A) + extra);
        // The words still hold an older packet's data. A{} clears them, so a field that the
        // wrapper doesn't set is zero.
        a = new (p) A{};
        cur = p + sizeof(A);
    }
    // A copy of n elements of src in the packet, or null for none.
    template <class T>
    const T* copy(const T* src, uint64_t n) {
        if (!src || !n) return nullptr;
        memcpy(cur, src, sizeof(T) * n);
        const T* out = (const T*)cur;
        // Rounding keeps the next array aligned. 20 bytes of push constants move cur by 24; with
        // the 32 bytes of A_PushConstants the payload is 56 bytes and the packet 7 + 1 = 8 words.
        cur += al(sizeof(T) * n);
        return out;
    }
};

// The room that copy() takes for the same pointer and count, which is why both treat null and zero
// alike. Untyped data is cast to uint8_t by the callers, so that n counts bytes.
template <class T>
uint64_t arr(const T* p, uint64_t n) {
    return p && n ? al(sizeof(T) * n) : 0;
}

// For calls that can't be put into a packet. Vulkan lets one thread at a time use a command
// buffer, and commands must stay in order. After the drain the recorder has made all earlier calls
// and is idle, so the caller can make this one itself. The part stays live, and later calls become
// packets again.
void drain_unpacked() {
    count(RS_DRAINS_UNPACKED);
    rec_drain();
}

// ---------------------------------------------------------------------------------------------
// The recorder thread

[[noreturn]] void bad_result(const char* what, VkResult r) { rt_fatal("vk: %s failed (%d)", what, r); }

// Turns one packet back into its Vulkan call, on the recorder thread. p and the arrays it leads to
// lie in the ring and stay intact until tail passes the packet; the driver reads a command's
// parameters during the call, so that is long enough.
void exec(VkCommandBuffer cb, uint32_t kind, const uint8_t* p) {
    switch (kind) {
    case R_PAD: break;
    case R_BeginQuery: { auto* a = (const A_BeginQuery*)p; vkCmdBeginQuery(cb, a->p, a->q, a->f); break; }
    // The payload starts with the Vulkan struct itself, and its attachment pointers already point
    // to the copies behind it. R_PipelineBarrier2 works the same way.
    case R_BeginRendering: vkCmdBeginRendering(cb, (const VkRenderingInfo*)p); break;
    case R_BindDescriptorSets: {
        auto* a = (const A_BindDescriptorSets*)p;
        vkCmdBindDescriptorSets(cb, a->bp, a->l, a->first, a->n, a->s, a->nd, a->d);
        break;
    }
    case R_BindIndexBuffer: { auto* a = (const A_BindIndexBuffer*)p; vkCmdBindIndexBuffer(cb, a->b, a->o, a->t); break; }
    case R_BindPipeline: { auto* a = (const A_BindPipeline*)p; vkCmdBindPipeline(cb, a->bp, a->p); break; }
    case R_BindVertexBuffers2: {
        auto* a = (const A_BindVertexBuffers2*)p;
        vkCmdBindVertexBuffers2(cb, a->first, a->n, a->b, a->o, a->sz, a->st);
        break;
    }
    case R_BlitImage: {
        auto* a = (const A_Img*)p;
        vkCmdBlitImage(cb, a->s, a->sl, a->d, a->dl, a->n, (const VkImageBlit*)a->r, a->f);
        break;
    }
    case R_ClearAttachments: { auto* a = (const A_ClearAttachments*)p; vkCmdClearAttachments(cb, a->na, a->a, a->nr, a->r); break; }
    case R_ClearColorImage: { auto* a = (const A_ClearImage*)p; vkCmdClearColorImage(cb, a->i, a->l, &a->v.c, a->n, a->r); break; }
    case R_ClearDepthStencilImage: {
        auto* a = (const A_ClearImage*)p;
        vkCmdClearDepthStencilImage(cb, a->i, a->l, &a->v.ds, a->n, a->r);
        break;
    }
    case R_CopyBuffer: {
        auto* a = (const A_Xfer*)p;
        vkCmdCopyBuffer(cb, (VkBuffer)a->s, (VkBuffer)a->d, a->n, (const VkBufferCopy*)a->r);
        break;
    }
    case R_CopyBufferToImage: {
        auto* a = (const A_Xfer*)p;
        vkCmdCopyBufferToImage(cb, (VkBuffer)a->s, (VkImage)a->d, a->l, a->n, (const VkBufferImageCopy*)a->r);
        break;
    }
    case R_CopyImage: {
        auto* a = (const A_Img*)p;
        vkCmdCopyImage(cb, a->s, a->sl, a->d, a->dl, a->n, (const VkImageCopy*)a->r);
        break;
    }
    case R_CopyImageToBuffer: {
        auto* a = (const A_Xfer*)p;
        vkCmdCopyImageToBuffer(cb, (VkImage)a->s, a->l, (VkBuffer)a->d, a->n, (const VkBufferImageCopy*)a->r);
        break;
    }
    case R_Dispatch: { auto* a = (const A_Dispatch*)p; vkCmdDispatch(cb, a->x, a->y, a->z); break; }
    case R_DispatchIndirect: { auto* a = (const A_DispatchIndirect*)p; vkCmdDispatchIndirect(cb, a->b, a->o); break; }
    case R_Draw: { auto* a = (const A_Draw*)p; vkCmdDraw(cb, a->n, a->i, a->f, a->fi); break; }
    case R_DrawIndexed: { auto* a = (const A_DrawIndexed*)p; vkCmdDrawIndexed(cb, a->n, a->i, a->f, a->v, a->fi); break; }
    case R_DrawIndexedIndirect: {
        auto* a = (const A_DrawIndexedIndirect*)p;
        vkCmdDrawIndexedIndirect(cb, a->b, a->o, a->n, a->s);
        break;
    }
    case R_EndQuery: { auto* a = (const A_EndQuery*)p; vkCmdEndQuery(cb, a->p, a->q); break; }
    case R_EndRendering: vkCmdEndRendering(cb); break;
    case R_FillBuffer: { auto* a = (const A_FillBuffer*)p; vkCmdFillBuffer(cb, a->b, a->o, a->n, a->v); break; }
    case R_PipelineBarrier2: vkCmdPipelineBarrier2(cb, (const VkDependencyInfo*)p); break;
    case R_PushConstants: { auto* a = (const A_PushConstants*)p; vkCmdPushConstants(cb, a->l, a->st, a->o, a->n, a->v); break; }
    case R_ResetQueryPool: { auto* a = (const A_ResetQueryPool*)p; vkCmdResetQueryPool(cb, a->p, a->f, a->n); break; }
    case R_ResolveImage: {
        auto* a = (const A_Img*)p;
        vkCmdResolveImage(cb, a->s, a->sl, a->d, a->dl, a->n, (const VkImageResolve*)a->r);
        break;
    }
    case R_SetBlendConstants: vkCmdSetBlendConstants(cb, ((const A_SetBlendConstants*)p)->c); break;
    case R_SetCullMode: vkCmdSetCullMode(cb, ((const A_U32*)p)->v); break;
    case R_SetDepthBias: { auto* a = (const A_SetDepthBias*)p; vkCmdSetDepthBias(cb, a->c, a->cl, a->s); break; }
    case R_SetDepthBiasEnable: vkCmdSetDepthBiasEnable(cb, ((const A_U32*)p)->v); break;
    case R_SetDepthCompareOp: vkCmdSetDepthCompareOp(cb, (VkCompareOp)((const A_U32*)p)->v); break;
    case R_SetDepthTestEnable: vkCmdSetDepthTestEnable(cb, ((const A_U32*)p)->v); break;
    case R_SetDepthWriteEnable: vkCmdSetDepthWriteEnable(cb, ((const A_U32*)p)->v); break;
    case R_SetFrontFace: vkCmdSetFrontFace(cb, (VkFrontFace)((const A_U32*)p)->v); break;
    case R_SetPrimitiveRestartEnable: vkCmdSetPrimitiveRestartEnable(cb, ((const A_U32*)p)->v); break;
    case R_SetPrimitiveTopology: vkCmdSetPrimitiveTopology(cb, (VkPrimitiveTopology)((const A_U32*)p)->v); break;
    case R_SetRasterizerDiscardEnable: vkCmdSetRasterizerDiscardEnable(cb, ((const A_U32*)p)->v); break;
    case R_SetScissorWithCount: { auto* a = (const A_SetScissorWithCount*)p; vkCmdSetScissorWithCount(cb, a->n, a->r); break; }
    case R_SetStencilCompareMask: { auto* a = (const A_FaceValue*)p; vkCmdSetStencilCompareMask(cb, a->f, a->v); break; }
    case R_SetStencilOp: { auto* a = (const A_SetStencilOp*)p; vkCmdSetStencilOp(cb, a->f, a->x, a->y, a->z, a->d); break; }
    case R_SetStencilReference: { auto* a = (const A_FaceValue*)p; vkCmdSetStencilReference(cb, a->f, a->v); break; }
    case R_SetStencilTestEnable: vkCmdSetStencilTestEnable(cb, ((const A_U32*)p)->v); break;
    case R_SetStencilWriteMask: { auto* a = (const A_FaceValue*)p; vkCmdSetStencilWriteMask(cb, a->f, a->v); break; }
    case R_SetViewportWithCount: {
        auto* a = (const A_SetViewportWithCount*)p;
        vkCmdSetViewportWithCount(cb, a->n, a->v);
        break;
    }
    case R_WriteTimestamp: {
        auto* a = (const A_WriteTimestamp*)p;
        vkCmdWriteTimestamp(cb, (VkPipelineStageFlagBits)a->s, a->p, a->q);
        break;
    }
    case R_WriteTimestamp2: { auto* a = (const A_WriteTimestamp*)p; vkCmdWriteTimestamp2(cb, a->s, a->p, a->q); break; }
    case R_PushTpl: { auto* a = (const A_PushTpl*)p; a->fn(cb, a->tpl, a->l, a->set, a->data); break; }
    case R_Push: { auto* a = (const A_Push*)p; a->fn(cb, a->bp, a->l, a->set, a->n, a->w); break; }
    case R_VertexInput: { auto* a = (const A_VertexInput*)p; a->fn(cb, a->nb, a->b, a->na, a->v); break; }
    case R_Bool: { auto* a = (const A_Bool*)p; a->fn(cb, a->v); break; }
    case R_PolygonMode: { auto* a = (const A_PolygonMode*)p; a->fn(cb, a->m); break; }
    case R_BlendEnable: {
        // This kind and the next two differ only in their casts. A kind paired with another kind's
        // cast would still compile, but would call the driver through a wrong signature.
        auto* a = (const A_Targets*)p;
        ((PFN_vkCmdSetColorBlendEnableEXT)a->fn)(cb, a->first, a->n, (const VkBool32*)a->v);
        break;
    }
    case R_BlendEquation: {
        auto* a = (const A_Targets*)p;
        ((PFN_vkCmdSetColorBlendEquationEXT)a->fn)(cb, a->first, a->n, (const VkColorBlendEquationEXT*)a->v);
        break;
    }
    case R_WriteMask: {
        auto* a = (const A_Targets*)p;
        ((PFN_vkCmdSetColorWriteMaskEXT)a->fn)(cb, a->first, a->n, (const VkColorComponentFlags*)a->v);
        break;
    }
    // The packet holds single values, and their addresses serve as arrays of one element for
    // binding 0.
    case R_XfbBind: { auto* a = (const A_XfbBind*)p; a->fn(cb, 0, 1, &a->b, &a->offset, &a->size); break; }
    case R_XfbMark: ((const A_XfbMark*)p)->fn(cb, 0, 0, nullptr, nullptr); break;
    case R_EndCb: {
        auto* a = (const A_EndCb*)p;
        // The crumb needs cb while it can still take commands, so it comes before the end.
        if (a->kind) vk_crumb(cb, a->kind, (uint32_t)a->n);
        VkResult r = vkEndCommandBuffer(cb);
        // rec_end_cb() reports only that the recorder ended the command buffer and has no way to
        // pass on an error, so a failure stops the program here.
        if (r != VK_SUCCESS) bad_result("vkEndCommandBuffer", r);
        break;
    }
    // Stepping over an unknown packet would silently lose a command, so this is fatal.
    default: rt_fatal("vk_rec: unknown packet %u", kind);
    }
}

// Waits until head has passed the local position t, executes the packets up to head and gives
// their words back through tail. No other thread writes tail, so t needs no reloading. The loop
// has no exit.
void rec_main(void*) {
    plat_thread_priority(rec_prio);
    uint64_t t = tail.load(std::memory_order_relaxed);
    for (;;) {
        // Acquire pairs with the store in publish(): once the new head is seen, the contents of
        // the packets below it are visible as well.
        uint64_t h = head.load(std::memory_order_acquire);
        if (h == t) {
            // Packets usually follow each other closely during a replay, so up to 4096 pauses are
            // spent looking for the next one before the cost of sleeping and waking is paid.
            for (int i = 0; i < 4096 && h == t; i++) {
                _mm_pause();
                h = head.load(std::memory_order_acquire);
            }
            if (h == t) {
                // Announces the sleep first and then looks at head once more. A packet published
                // before the announcement is found by this second look; a later one makes the
                // producer see sleeping and set the event. The wait also ends by itself after 2
                // ms, and the loop then starts over.
                sleeping.exchange(1, std::memory_order_seq_cst);
                if (head.load(std::memory_order_seq_cst) == t) plat_event_wait_ns(&wake_ev, 2000000);
                // Relaxed order will do: a producer that still reads 1 merely sets the event once
                // without need.
                sleeping.store(0, std::memory_order_relaxed);
                continue;
            }
        }
        // One read serves the whole batch, because rec_cb changes only while the ring is empty. It
        // was stored before the batch was published, so the acquire load of head makes the right
        // value visible.
        VkCommandBuffer cb = rec_cb.load(std::memory_order_relaxed);
        int n = 0;
        // head is stored only at packet boundaries, so stepping packet by packet lands on h
        // exactly and the test for inequality ends the loop.
        while (t != h) {
            uint64_t hdr = ring[t % kWords];
            uint64_t words = hdr >> 32;
            exec(cb, (uint32_t)hdr & 0xffff, (const uint8_t*)&ring[t % kWords + 1]);
            t += words;
            // In a long batch this gives room back early to a producer waiting in wait_room().
            // Doing it once in 64 packets keeps the line with tail from moving between the cores
            // for each packet.
            if (++n % 64 == 0) tail.store(t, std::memory_order_release);
        }
        // rec_drain() waits for tail to equal put_h, so the end of the batch must be stored also
        // when its length isn't a multiple of 64.
        tail.store(t, std::memory_order_release);
    }
}

// Settles once, in the first rec_begin(), whether there is a recorder thread. The default is 0 on
// AMD GPUs and 1 elsewhere.
void decide_mode() {
    int set = cfg_is_set("QUIL_VK_RECORDER");
    int m = rt_knob("VK_RECORDER", vk_caps.amd ? "0" : "1");
    if (!m && vk_caps.amd && !set) rt_log("vk_rec: no recorder thread on AMD GPUs (QUIL_VK_RECORDER=1 turns it on)");
    if (m) {
        plat_event_init(&wake_ev, 0, 0);
        // Has to be set before the thread starts, as rec_main() reads it first. The recorder thus
        // runs at the priority of the thread that begins the parts.
        rec_prio = plat_thread_priority_get();
        rec_thread = plat_thread_new(rec_main, nullptr, "vk recorder");
        // Not fatal: with mode 0 no part becomes live, and each wrapper makes its Vulkan call
        // itself.
        if (!rec_thread) {
            rt_log("vk_rec: no recorder thread: the replay makes its Vulkan calls itself");
            m = 0;
        } else {
            rt_log("vk_rec: the replay's Vulkan commands are made by a recorder thread%s",
                   m == 2 ? " in the B blocks (QUIL_AB)" : "");
        }
    }
    // Stored last and with release order, so that a thread which reads a decided mode also sees
    // the event and rec_thread set up.
    mode.store(m, std::memory_order_release);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parts

void rec_begin(VkCommandBuffer cb) {
    if (mode.load(std::memory_order_acquire) < 0) decide_mode();
    // A part left open is drained and closed first. Its remaining packets would otherwise be
    // executed on the new command buffer, as they don't name their own.
    if (rec_live.load(std::memory_order_relaxed)) rec_end();
    count(RS_PARTS);
    int m = mode.load(std::memory_order_relaxed);
    // In mode 2 rt_ab() is asked once for a part, so the choice can't change in the middle of one.
    // When the part isn't taken, rec_live stays 0 and the wrappers call Vulkan directly.
    if (m == 1 || (m == 2 && rt_ab())) {
        count(RS_RECORDED);
        rec_cb.store(cb, std::memory_order_relaxed);
        rec_live.store(1, std::memory_order_release);
    }
}

// Closes the part and tells who ends cb: 1 means the recorder has already called
// vkEndCommandBuffer, 0 that the caller must still do it. Either way a nonzero crumb_kind has been
// passed to vk_crumb() before the return, and no packet is pending.
int rec_end_cb(VkCommandBuffer cb, int crumb_kind, uint64_t n) {
    if (end_mode.load(std::memory_order_acquire) < 0) {
        int e = rt_knob("REC_END", "1");
        rt_log("vk_rec: a part the recorder records is ended by %s (QUIL_REC_END=%d)",
               e ? "the recorder" : "the submitting thread", e);
        end_mode.store(e, std::memory_order_release);
    }
    if (rec_live.load(std::memory_order_relaxed)) {
        // R_EndCb ends the command buffer in rec_cb, whatever cb is, so the packet is used only if
        // the two are the same. A live part of another command buffer is just drained and closed
        // below.
        if (cb == rec_cb.load(std::memory_order_relaxed) && end_mode.load(std::memory_order_relaxed)) {
            Pack<A_EndCb> pk(R_EndCb, 0);
            pk.a->kind = crumb_kind;
            pk.a->n = n;
            publish();
            // The caller may go on to submit cb after the return, so this waits until the end
            // packet has been executed.
            rec_drain();
            rec_live.store(0, std::memory_order_relaxed);
            return 1;
        }
        rec_drain();
        rec_live.store(0, std::memory_order_relaxed);
    }
    // No packets are pending at this point, so this thread may use cb itself.
    if (crumb_kind) vk_crumb(cb, crumb_kind, (uint32_t)n);
    return 0;
}

// Closes a live part but leaves its command buffer open, so the caller can add commands and must
// end it. Without a live part it does nothing.
void rec_end() {
    if (!rec_live.load(std::memory_order_relaxed)) return;
    rec_drain();
    rec_live.store(0, std::memory_order_relaxed);
}

// Returns once the recorder has executed each packet made so far. It belongs on the producing
// thread: put_h is read once, and packets added meanwhile from elsewhere wouldn't be waited for.
void rec_drain() {
    uint64_t p = put_h.load(std::memory_order_relaxed);
    // Without a recorder thread nothing can be pending. An already empty ring returns here too and
    // isn't counted, so RS_DRAINS counts only drains that found work left.
    if (!rec_thread || tail.load(std::memory_order_acquire) == p) return;
    uint64_t t0 = plat_now_ns();
    publish();
    for (uint64_t i = 0; tail.load(std::memory_order_acquire) != p; i++) {
        // Spins for the first 20000 rounds, which catches short waits quickly, then yields so that
        // a long wait doesn't keep a core from other threads, the recorder among them.
        if (i < 20000)
            _mm_pause();
        else
            plat_yield();
    }
    count(RS_DRAINS);
    count(RS_DRAIN_NS, plat_now_ns() - t0);
}

// The counters are read one by one, so while another thread is counting, the values may come from
// slightly different moments.
void rec_stats(uint64_t out[RS_N]) {
    for (int i = 0; i < RS_N; i++) out[i] = stats[i].load(std::memory_order_relaxed);
}

// Says whether a recorder thread is in use at all, not whether the current part goes through it:
// in mode 2 it is 1 for directly made parts too. Before the first rec_begin() it is 0.
int rec_on() { return mode.load(std::memory_order_acquire) > 0; }

void rec_stats_log() {
    uint64_t s[RS_N];
    rec_stats(s);
    // This early return leaves the counters running. They are cleared only after a line was
    // printed, so each line covers the time since the previous one.
    if (!s[RS_PARTS] || !(rt_trace & RT_TRACE_PERF)) return;
    // Packets and words include padding, and the words include the headers. 262144 words are
    // printed as 2.0 MiB.
    rt_log("vk_rec: %llu of %llu parts recorded by the recorder: %llu packets (%.1f MiB), %llu drains (%llu for a call "
           "without a packet) waited %.2f ms in all, ring full %llu times",
           (unsigned long long)s[RS_RECORDED], (unsigned long long)s[RS_PARTS], (unsigned long long)s[RS_PACKETS],
           s[RS_WORDS] * 8 / 1048576.0, (unsigned long long)s[RS_DRAINS], (unsigned long long)s[RS_DRAINS_UNPACKED],
           s[RS_DRAIN_NS] / 1e6, (unsigned long long)s[RS_FULL]);
    for (auto& v : stats) v.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Core wrappers

void rc_vkCmdBeginQuery(VkCommandBuffer cb, VkQueryPool pool, uint32_t query, VkQueryControlFlags flags) {
    // The pattern of the wrappers that make packets: if cb isn't live, the call goes to the driver
    // on this thread. Otherwise its arguments and arrays are copied into a packet, which is
    // published at once, and the wrapper returns before the driver has seen the command.
    if (!live(cb)) return vkCmdBeginQuery(cb, pool, query, flags);
    Pack<A_BeginQuery> pk(R_BeginQuery, 0);
    *pk.a = {pool, query, flags};
    publish();
}

void rc_vkCmdBeginRendering(VkCommandBuffer cb, const VkRenderingInfo* info) {
    if (!live(cb)) return vkCmdBeginRendering(cb, info);
    // A pNext chain may hold structs of any type and size, which a flat copy can't take along. One
    // chain anywhere, in the info or in an attachment, is enough to have the whole call made
    // directly.
    bool chain = info->pNext || (info->pDepthAttachment && info->pDepthAttachment->pNext) ||
                 (info->pStencilAttachment && info->pStencilAttachment->pNext);
    for (uint32_t i = 0; i < info->colorAttachmentCount && !chain; i++) chain = info->pColorAttachments[i].pNext;
    if (chain) {
        drain_unpacked();
        return vkCmdBeginRendering(cb, info);
    }
    uint32_t nc = info->colorAttachmentCount;
    // The depth and stencil attachments are treated as arrays of one element, so an absent one
    // takes no room and stays null in the packet.
    Pack<VkRenderingInfo> pk(R_BeginRendering, arr(info->pColorAttachments, nc) + arr(info->pDepthAttachment, 1) +
                                                   arr(info->pStencilAttachment, 1));
    *pk.a = *info;
    // The struct assignment brought the caller's pointers along. They must be replaced by the
    // copies, because the caller's attachments may be gone by the time the recorder reads them.
    pk.a->pColorAttachments = pk.copy(info->pColorAttachments, nc);
    pk.a->pDepthAttachment = pk.copy(info->pDepthAttachment, 1);
    pk.a->pStencilAttachment = pk.copy(info->pStencilAttachment, 1);
    publish();
}

void rc_vkCmdBindDescriptorSets(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout, uint32_t first,
                                uint32_t n, const VkDescriptorSet* sets, uint32_t ndyn, const uint32_t* dyn) {
    if (!live(cb)) return vkCmdBindDescriptorSets(cb, bind, layout, first, n, sets, ndyn, dyn);
    Pack<A_BindDescriptorSets> pk(R_BindDescriptorSets, arr(sets, n) + arr(dyn, ndyn));
    *pk.a = {bind, layout, first, n, ndyn, pk.copy(sets, n), pk.copy(dyn, ndyn)};
    publish();
}

void rc_vkCmdBindIndexBuffer(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset, VkIndexType type) {
    if (!live(cb)) return vkCmdBindIndexBuffer(cb, buffer, offset, type);
    Pack<A_BindIndexBuffer> pk(R_BindIndexBuffer, 0);
    *pk.a = {buffer, offset, type};
    publish();
}

void rc_vkCmdBindPipeline(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipeline pipeline) {
    if (!live(cb)) return vkCmdBindPipeline(cb, bind, pipeline);
    Pack<A_BindPipeline> pk(R_BindPipeline, 0);
    *pk.a = {bind, pipeline};
    publish();
}

void rc_vkCmdBindVertexBuffers2(VkCommandBuffer cb, uint32_t first, uint32_t n, const VkBuffer* buffers,
                                const VkDeviceSize* offsets, const VkDeviceSize* sizes, const VkDeviceSize* strides) {
    if (!live(cb)) return vkCmdBindVertexBuffers2(cb, first, n, buffers, offsets, sizes, strides);
    // Vulkan accepts null for sizes and strides, with a meaning of its own. arr() then adds
    // nothing and copy() returns null, so the recorder's call has the same nulls.
    Pack<A_BindVertexBuffers2> pk(R_BindVertexBuffers2,
                                  arr(buffers, n) + arr(offsets, n) + arr(sizes, n) + arr(strides, n));
    *pk.a = {first, n, pk.copy(buffers, n), pk.copy(offsets, n), pk.copy(sizes, n), pk.copy(strides, n)};
    publish();
}

namespace {
// The packet keeps the regions as an untyped pointer, so kind must be the one whose case in exec()
// casts back to R.
template <class R>
void image_packet(uint32_t kind, VkImage s, VkImageLayout sl, VkImage d, VkImageLayout dl, uint32_t n, const R* r,
                  VkFilter f) {
    Pack<A_Img> pk(kind, arr(r, n));
    *pk.a = {s, sl, d, dl, n, pk.copy(r, n), f};
    publish();
}

// As with image_packet(), kind must fit R; it also decides which of the two handles exec() takes
// for an image.
template <class R>
void xfer_packet(uint32_t kind, uint64_t s, uint64_t d, VkImageLayout l, uint32_t n, const R* r) {
    Pack<A_Xfer> pk(kind, arr(r, n));
    *pk.a = {s, d, l, n, pk.copy(r, n)};
    publish();
}
}  // namespace

void rc_vkCmdBlitImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                       uint32_t n, const VkImageBlit* regions, VkFilter filter) {
    if (!live(cb)) return vkCmdBlitImage(cb, src, src_layout, dst, dst_layout, n, regions, filter);
    image_packet(R_BlitImage, src, src_layout, dst, dst_layout, n, regions, filter);
}

void rc_vkCmdClearAttachments(VkCommandBuffer cb, uint32_t na, const VkClearAttachment* atts, uint32_t nr,
                              const VkClearRect* rects) {
    if (!live(cb)) return vkCmdClearAttachments(cb, na, atts, nr, rects);
    Pack<A_ClearAttachments> pk(R_ClearAttachments, arr(atts, na) + arr(rects, nr));
    *pk.a = {na, nr, pk.copy(atts, na), pk.copy(rects, nr)};
    publish();
}

void rc_vkCmdClearColorImage(VkCommandBuffer cb, VkImage image, VkImageLayout layout, const VkClearColorValue* color,
                             uint32_t n, const VkImageSubresourceRange* ranges) {
    if (!live(cb)) return vkCmdClearColorImage(cb, image, layout, color, n, ranges);
    Pack<A_ClearImage> pk(R_ClearColorImage, arr(ranges, n));
    pk.a->i = image;
    pk.a->l = layout;
    // Only the member for this kind is written. exec() passes the address of the copy in the ring
    // where Vulkan wants a pointer to the value.
    pk.a->v.c = *color;
    pk.a->n = n;
    pk.a->r = pk.copy(ranges, n);
    publish();
}

void rc_vkCmdClearDepthStencilImage(VkCommandBuffer cb, VkImage image, VkImageLayout layout,
                                    const VkClearDepthStencilValue* value, uint32_t n,
                                    const VkImageSubresourceRange* ranges) {
    if (!live(cb)) return vkCmdClearDepthStencilImage(cb, image, layout, value, n, ranges);
    Pack<A_ClearImage> pk(R_ClearDepthStencilImage, arr(ranges, n));
    pk.a->i = image;
    pk.a->l = layout;
    pk.a->v.ds = *value;
    pk.a->n = n;
    pk.a->r = pk.copy(ranges, n);
    publish();
}

void rc_vkCmdCopyBuffer(VkCommandBuffer cb, VkBuffer src, VkBuffer dst, uint32_t n, const VkBufferCopy* regions) {
    if (!live(cb)) return vkCmdCopyBuffer(cb, src, dst, n, regions);
    // No image takes part, so the layout is there only to fill the field; exec() doesn't use it
    // for this kind.
    xfer_packet(R_CopyBuffer, (uint64_t)src, (uint64_t)dst, VK_IMAGE_LAYOUT_UNDEFINED, n, regions);
}

void rc_vkCmdCopyBufferToImage(VkCommandBuffer cb, VkBuffer src, VkImage dst, VkImageLayout layout, uint32_t n,
                               const VkBufferImageCopy* regions) {
    if (!live(cb)) return vkCmdCopyBufferToImage(cb, src, dst, layout, n, regions);
    xfer_packet(R_CopyBufferToImage, (uint64_t)src, (uint64_t)dst, layout, n, regions);
}

void rc_vkCmdCopyImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                       uint32_t n, const VkImageCopy* regions) {
    if (!live(cb)) return vkCmdCopyImage(cb, src, src_layout, dst, dst_layout, n, regions);
    // The filter only fills the field of the shared struct, as image copies and resolves have
    // none.
    image_packet(R_CopyImage, src, src_layout, dst, dst_layout, n, regions, VK_FILTER_NEAREST);
}

void rc_vkCmdCopyImageToBuffer(VkCommandBuffer cb, VkImage src, VkImageLayout layout, VkBuffer dst, uint32_t n,
                               const VkBufferImageCopy* regions) {
    if (!live(cb)) return vkCmdCopyImageToBuffer(cb, src, layout, dst, n, regions);
    xfer_packet(R_CopyImageToBuffer, (uint64_t)src, (uint64_t)dst, layout, n, regions);
}

void rc_vkCmdDispatch(VkCommandBuffer cb, uint32_t x, uint32_t y, uint32_t z) {
    if (!live(cb)) return vkCmdDispatch(cb, x, y, z);
    Pack<A_Dispatch> pk(R_Dispatch, 0);
    *pk.a = {x, y, z};
    publish();
}

void rc_vkCmdDispatchIndirect(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset) {
    if (!live(cb)) return vkCmdDispatchIndirect(cb, buffer, offset);
    Pack<A_DispatchIndirect> pk(R_DispatchIndirect, 0);
    *pk.a = {buffer, offset};
    publish();
}

void rc_vkCmdDraw(VkCommandBuffer cb, uint32_t vertices, uint32_t instances, uint32_t first, uint32_t first_instance) {
    if (!live(cb)) return vkCmdDraw(cb, vertices, instances, first, first_instance);
    Pack<A_Draw> pk(R_Draw, 0);
    *pk.a = {vertices, instances, first, first_instance};
    publish();
}

void rc_vkCmdDrawIndexed(VkCommandBuffer cb, uint32_t indices, uint32_t instances, uint32_t first, int32_t vertex_offset,
                         uint32_t first_instance) {
    if (!live(cb)) return vkCmdDrawIndexed(cb, indices, instances, first, vertex_offset, first_instance);
    Pack<A_DrawIndexed> pk(R_DrawIndexed, 0);
    *pk.a = {indices, instances, first, vertex_offset, first_instance};
    publish();
}

void rc_vkCmdDrawIndexedIndirect(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset, uint32_t n, uint32_t stride) {
    if (!live(cb)) return vkCmdDrawIndexedIndirect(cb, buffer, offset, n, stride);
    Pack<A_DrawIndexedIndirect> pk(R_DrawIndexedIndirect, 0);
    *pk.a = {buffer, offset, n, stride};
    publish();
}

void rc_vkCmdEndQuery(VkCommandBuffer cb, VkQueryPool pool, uint32_t query) {
    if (!live(cb)) return vkCmdEndQuery(cb, pool, query);
    Pack<A_EndQuery> pk(R_EndQuery, 0);
    *pk.a = {pool, query};
    publish();
}

void rc_vkCmdEndRendering(VkCommandBuffer cb) {
    if (!live(cb)) return vkCmdEndRendering(cb);
    // The command has no arguments; A_U32 merely gives Pack a type for the fixed part.
    Pack<A_U32> pk(R_EndRendering, 0);
    publish();
}

void rc_vkCmdFillBuffer(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, uint32_t value) {
    if (!live(cb)) return vkCmdFillBuffer(cb, buffer, offset, size, value);
    Pack<A_FillBuffer> pk(R_FillBuffer, 0);
    *pk.a = {buffer, offset, size, value};
    publish();
}

void rc_vkCmdPipelineBarrier2(VkCommandBuffer cb, const VkDependencyInfo* dep) {
    if (!live(cb)) return vkCmdPipelineBarrier2(cb, dep);
    // As in rc_vkCmdBeginRendering(), a chain can't be copied. Each loop stops at the first chain
    // found, and the pointers convert to true when they aren't null.
    bool chain = dep->pNext;
    for (uint32_t i = 0; i < dep->memoryBarrierCount && !chain; i++) chain = dep->pMemoryBarriers[i].pNext;
    for (uint32_t i = 0; i < dep->bufferMemoryBarrierCount && !chain; i++) chain = dep->pBufferMemoryBarriers[i].pNext;
    for (uint32_t i = 0; i < dep->imageMemoryBarrierCount && !chain; i++) chain = dep->pImageMemoryBarriers[i].pNext;
    if (chain) {
        drain_unpacked();
        return vkCmdPipelineBarrier2(cb, dep);
    }
    // One image barrier as an example: 64 bytes of VkDependencyInfo and 96 of
    // VkImageMemoryBarrier2 make 160 bytes, so the packet has 20 + 1 = 21 words.
    Pack<VkDependencyInfo> pk(R_PipelineBarrier2, arr(dep->pMemoryBarriers, dep->memoryBarrierCount) +
                                                      arr(dep->pBufferMemoryBarriers, dep->bufferMemoryBarrierCount) +
                                                      arr(dep->pImageMemoryBarriers, dep->imageMemoryBarrierCount));
    *pk.a = *dep;
    // As for the rendering info, the copied struct still points at the caller's arrays. The
    // barrier helpers below pass local variables, which are gone once they return.
    pk.a->pMemoryBarriers = pk.copy(dep->pMemoryBarriers, dep->memoryBarrierCount);
    pk.a->pBufferMemoryBarriers = pk.copy(dep->pBufferMemoryBarriers, dep->bufferMemoryBarrierCount);
    pk.a->pImageMemoryBarriers = pk.copy(dep->pImageMemoryBarriers, dep->imageMemoryBarrierCount);
    publish();
}

void rc_vkCmdPushConstants(VkCommandBuffer cb, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                           uint32_t size, const void* data) {
    if (!live(cb)) return vkCmdPushConstants(cb, layout, stages, offset, size, data);
    Pack<A_PushConstants> pk(R_PushConstants, arr((const uint8_t*)data, size));
    *pk.a = {layout, stages, offset, size, pk.copy((const uint8_t*)data, size)};
    publish();
}

void rc_vkCmdResetQueryPool(VkCommandBuffer cb, VkQueryPool pool, uint32_t first, uint32_t count_) {
    if (!live(cb)) return vkCmdResetQueryPool(cb, pool, first, count_);
    Pack<A_ResetQueryPool> pk(R_ResetQueryPool, 0);
    *pk.a = {pool, first, count_};
    publish();
}

void rc_vkCmdResolveImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst,
                          VkImageLayout dst_layout, uint32_t n, const VkImageResolve* regions) {
    if (!live(cb)) return vkCmdResolveImage(cb, src, src_layout, dst, dst_layout, n, regions);
    image_packet(R_ResolveImage, src, src_layout, dst, dst_layout, n, regions, VK_FILTER_NEAREST);
}

void rc_vkCmdSetBlendConstants(VkCommandBuffer cb, const float constants[4]) {
    if (!live(cb)) return vkCmdSetBlendConstants(cb, constants);
    Pack<A_SetBlendConstants> pk(R_SetBlendConstants, 0);
    memcpy(pk.a->c, constants, sizeof pk.a->c);
    publish();
}

namespace {
// Serves the setters with a single 32-bit argument. Enums and flags pass through as uint32_t, and
// exec() casts back where the Vulkan function wants an enum.
void u32_packet(uint32_t kind, uint32_t v) {
    Pack<A_U32> pk(kind, 0);
    pk.a->v = v;
    publish();
}
void face_packet(uint32_t kind, VkStencilFaceFlags f, uint32_t v) {
    Pack<A_FaceValue> pk(kind, 0);
    *pk.a = {f, v};
    publish();
}
}  // namespace

void rc_vkCmdSetCullMode(VkCommandBuffer cb, VkCullModeFlags v) {
    if (!live(cb)) return vkCmdSetCullMode(cb, v);
    u32_packet(R_SetCullMode, v);
}

void rc_vkCmdSetDepthBias(VkCommandBuffer cb, float constant, float clamp, float slope) {
    if (!live(cb)) return vkCmdSetDepthBias(cb, constant, clamp, slope);
    Pack<A_SetDepthBias> pk(R_SetDepthBias, 0);
    *pk.a = {constant, clamp, slope};
    publish();
}

void rc_vkCmdSetDepthBiasEnable(VkCommandBuffer cb, VkBool32 v) {
    if (!live(cb)) return vkCmdSetDepthBiasEnable(cb, v);
    u32_packet(R_SetDepthBiasEnable, v);
}

void rc_vkCmdSetDepthCompareOp(VkCommandBuffer cb, VkCompareOp v) {
    if (!live(cb)) return vkCmdSetDepthCompareOp(cb, v);
    u32_packet(R_SetDepthCompareOp, v);
}

void rc_vkCmdSetDepthTestEnable(VkCommandBuffer cb, VkBool32 v) {
    if (!live(cb)) return vkCmdSetDepthTestEnable(cb, v);
    u32_packet(R_SetDepthTestEnable, v);
}

void rc_vkCmdSetDepthWriteEnable(VkCommandBuffer cb, VkBool32 v) {
    if (!live(cb)) return vkCmdSetDepthWriteEnable(cb, v);
    u32_packet(R_SetDepthWriteEnable, v);
}

void rc_vkCmdSetFrontFace(VkCommandBuffer cb, VkFrontFace v) {
    if (!live(cb)) return vkCmdSetFrontFace(cb, v);
    u32_packet(R_SetFrontFace, v);
}

void rc_vkCmdSetPrimitiveRestartEnable(VkCommandBuffer cb, VkBool32 v) {
    if (!live(cb)) return vkCmdSetPrimitiveRestartEnable(cb, v);
    u32_packet(R_SetPrimitiveRestartEnable, v);
}

void rc_vkCmdSetPrimitiveTopology(VkCommandBuffer cb, VkPrimitiveTopology v) {
    if (!live(cb)) return vkCmdSetPrimitiveTopology(cb, v);
    u32_packet(R_SetPrimitiveTopology, v);
}

void rc_vkCmdSetRasterizerDiscardEnable(VkCommandBuffer cb, VkBool32 v) {
    if (!live(cb)) return vkCmdSetRasterizerDiscardEnable(cb, v);
    u32_packet(R_SetRasterizerDiscardEnable, v);
}

void rc_vkCmdSetScissorWithCount(VkCommandBuffer cb, uint32_t n, const VkRect2D* rects) {
    if (!live(cb)) return vkCmdSetScissorWithCount(cb, n, rects);
    Pack<A_SetScissorWithCount> pk(R_SetScissorWithCount, arr(rects, n));
    *pk.a = {n, pk.copy(rects, n)};
    publish();
}

void rc_vkCmdSetStencilCompareMask(VkCommandBuffer cb, VkStencilFaceFlags faces, uint32_t v) {
    if (!live(cb)) return vkCmdSetStencilCompareMask(cb, faces, v);
    face_packet(R_SetStencilCompareMask, faces, v);
}

void rc_vkCmdSetStencilOp(VkCommandBuffer cb, VkStencilFaceFlags faces, VkStencilOp fail, VkStencilOp pass,
                          VkStencilOp depth_fail, VkCompareOp compare) {
    if (!live(cb)) return vkCmdSetStencilOp(cb, faces, fail, pass, depth_fail, compare);
    Pack<A_SetStencilOp> pk(R_SetStencilOp, 0);
    *pk.a = {faces, fail, pass, depth_fail, compare};
    publish();
}

void rc_vkCmdSetStencilReference(VkCommandBuffer cb, VkStencilFaceFlags faces, uint32_t v) {
    if (!live(cb)) return vkCmdSetStencilReference(cb, faces, v);
    face_packet(R_SetStencilReference, faces, v);
}

void rc_vkCmdSetStencilTestEnable(VkCommandBuffer cb, VkBool32 v) {
    if (!live(cb)) return vkCmdSetStencilTestEnable(cb, v);
    u32_packet(R_SetStencilTestEnable, v);
}

void rc_vkCmdSetStencilWriteMask(VkCommandBuffer cb, VkStencilFaceFlags faces, uint32_t v) {
    if (!live(cb)) return vkCmdSetStencilWriteMask(cb, faces, v);
    face_packet(R_SetStencilWriteMask, faces, v);
}

void rc_vkCmdSetViewportWithCount(VkCommandBuffer cb, uint32_t n, const VkViewport* viewports) {
    if (!live(cb)) return vkCmdSetViewportWithCount(cb, n, viewports);
    Pack<A_SetViewportWithCount> pk(R_SetViewportWithCount, arr(viewports, n));
    *pk.a = {n, pk.copy(viewports, n)};
    publish();
}

void rc_vkCmdWriteTimestamp(VkCommandBuffer cb, VkPipelineStageFlagBits stage, VkQueryPool pool, uint32_t query) {
    if (!live(cb)) return vkCmdWriteTimestamp(cb, stage, pool, query);
    Pack<A_WriteTimestamp> pk(R_WriteTimestamp, 0);
    *pk.a = {(VkPipelineStageFlags2)stage, pool, query};
    publish();
}

void rc_vkCmdWriteTimestamp2(VkCommandBuffer cb, VkPipelineStageFlags2 stage, VkQueryPool pool, uint32_t query) {
    if (!live(cb)) return vkCmdWriteTimestamp2(cb, stage, pool, query);
    Pack<A_WriteTimestamp> pk(R_WriteTimestamp2, 0);
    *pk.a = {stage, pool, query};
    publish();
}

void rc_vkCmdUpdateBuffer(VkCommandBuffer cb, VkBuffer dst, VkDeviceSize offset, VkDeviceSize size, const void* data) {
    // There is no packet kind for this call. In a live part the ring is emptied first, so that the
    // update keeps its place among the commands, and the driver then reads data during the direct
    // call.
    if (live(cb)) drain_unpacked();
    vkCmdUpdateBuffer(cb, dst, offset, size, data);
}

// ---------------------------------------------------------------------------------------------
// Extension wrappers

void rec_push_tpl(PFN_vkCmdPushDescriptorSetWithTemplateKHR fn, VkCommandBuffer cb, VkDescriptorUpdateTemplate tpl,
                  VkPipelineLayout layout, uint32_t set, const void* data, uint32_t bytes) {
    if (!live(cb)) return fn(cb, tpl, layout, set, data);
    // The template's data is copied as raw bytes, because its layout is known only to the
    // template. bytes must reach to the end of the last entry that the template reads; with 0 the
    // packet carries a null pointer. Pointers inside the data aren't followed.
    Pack<A_PushTpl> pk(R_PushTpl, arr((const uint8_t*)data, bytes));
    *pk.a = {fn, tpl, layout, set, pk.copy((const uint8_t*)data, bytes)};
    publish();
}

namespace {
// Which of a write's arrays its descriptor type reads: 1 image infos, 2 buffer infos, 3 texel
// buffer views, 0 none that can be copied.
int write_kind(VkDescriptorType t) {
    switch (t) {
    case VK_DESCRIPTOR_TYPE_SAMPLER:
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
    case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT: return 1;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC: return 2;
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER: return 3;
    // Such types, inline uniform blocks for example, have their data in the pNext chain.
    // rec_push() makes the whole call directly when it meets one.
    default: return 0;
    }
}
}  // namespace

// Works in two passes, since put() needs the full size beforehand: the first adds up the arrays
// and looks for writes that can't be copied, the second copies. One write with two images takes 40
// bytes of A_Push, 64 of the write and 48 of image infos: 152 bytes, so 19 + 1 = 20 words.
void rec_push(PFN_vkCmdPushDescriptorSetKHR fn, VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout,
              uint32_t set, uint32_t n, const VkWriteDescriptorSet* writes) {
    if (!live(cb)) return fn(cb, bind, layout, set, n, writes);
    uint64_t extra = arr(writes, n);
    bool chain = false;
    for (uint32_t i = 0; i < n && !chain; i++) {
        const VkWriteDescriptorSet& w = writes[i];
        uint32_t c = w.descriptorCount;
        // Only the array that the type reads is counted. Vulkan ignores the other two pointers,
        // which may hold garbage and mustn't be followed.
        switch (write_kind(w.descriptorType)) {
        case 1: extra += arr(w.pImageInfo, c); break;
        case 2: extra += arr(w.pBufferInfo, c); break;
        case 3: extra += arr(w.pTexelBufferView, c); break;
        default: chain = true;
        }
        chain = chain || w.pNext;
    }
    if (chain) {
        drain_unpacked();
        return fn(cb, bind, layout, set, n, writes);
    }
    Pack<A_Push> pk(R_Push, extra);
    // The const is cast away because the copies in the packet are ours to change; their info
    // pointers are redirected in the loop below.
    VkWriteDescriptorSet* w = (VkWriteDescriptorSet*)pk.copy(writes, n);
    *pk.a = {fn, bind, layout, set, n, w};
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = w[i].descriptorCount;
        int k = write_kind(w[i].descriptorType);
        // Reads from the caller's writes and stores into the copies. Pointers that the type
        // doesn't use become null, so no caller address stays behind in these three fields. The
        // choice by kind has to match the one in the sizing loop, or the copies would outgrow the
        // packet.
        w[i].pImageInfo = k == 1 ? pk.copy(writes[i].pImageInfo, c) : nullptr;
        w[i].pBufferInfo = k == 2 ? pk.copy(writes[i].pBufferInfo, c) : nullptr;
        w[i].pTexelBufferView = k == 3 ? pk.copy(writes[i].pTexelBufferView, c) : nullptr;
    }
    publish();
}

void rec_push(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout, uint32_t set, uint32_t n,
              const VkWriteDescriptorSet* writes) {
    // The entry point of the current device, looked up again for a new one.
    static std::atomic<VkDevice> dev;
    static std::atomic<PFN_vkCmdPushDescriptorSetKHR> fn;
    if (dev.load(std::memory_order_acquire) != g_vk.device) {
        // The function is stored before the device. A thread that sees the new device through the
        // acquire load therefore sees the entry point that belongs to it.
        fn.store((PFN_vkCmdPushDescriptorSetKHR)vk_device_proc("vkCmdPushDescriptorSetKHR"));
        dev.store(g_vk.device, std::memory_order_release);
    }
    rec_push(fn.load(), cb, bind, layout, set, n, writes);
}

void rec_vertex_input(PFN_vkCmdSetVertexInputEXT fn, VkCommandBuffer cb, uint32_t nb,
                      const VkVertexInputBindingDescription2EXT* b, uint32_t na,
                      const VkVertexInputAttributeDescription2EXT* a) {
    if (!live(cb)) return fn(cb, nb, b, na, a);
    Pack<A_VertexInput> pk(R_VertexInput, arr(b, nb) + arr(a, na));
    *pk.a = {fn, nb, na, pk.copy(b, nb), pk.copy(a, na)};
    publish();
}

// Fits any setter with this signature, so another on/off state needs only its entry point and no
// packet kind of its own.
void rec_bool(void (*fn)(VkCommandBuffer, VkBool32), VkCommandBuffer cb, VkBool32 v) {
    if (!live(cb)) return fn(cb, v);
    Pack<A_Bool> pk(R_Bool, 0);
    *pk.a = {fn, v};
    publish();
}

void rec_polygon_mode(PFN_vkCmdSetPolygonModeEXT fn, VkCommandBuffer cb, VkPolygonMode m) {
    if (!live(cb)) return fn(cb, m);
    Pack<A_PolygonMode> pk(R_PolygonMode, 0);
    *pk.a = {fn, m};
    publish();
}

namespace {
// T, fn and kind must belong together: the packet drops both types, and exec() restores them from
// the kind.
template <class T>
void targets_packet(uint32_t kind, void* fn, uint32_t first, uint32_t n, const T* v) {
    Pack<A_Targets> pk(kind, arr(v, n));
    *pk.a = {fn, first, n, pk.copy(v, n)};
    publish();
}
}  // namespace

void rec_blend_enable(PFN_vkCmdSetColorBlendEnableEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                      const VkBool32* v) {
    if (!live(cb)) return fn(cb, first, n, v);
    targets_packet(R_BlendEnable, (void*)fn, first, n, v);
}

void rec_blend_equation(PFN_vkCmdSetColorBlendEquationEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                        const VkColorBlendEquationEXT* v) {
    if (!live(cb)) return fn(cb, first, n, v);
    targets_packet(R_BlendEquation, (void*)fn, first, n, v);
}

void rec_write_mask(PFN_vkCmdSetColorWriteMaskEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                    const VkColorComponentFlags* v) {
    if (!live(cb)) return fn(cb, first, n, v);
    targets_packet(R_WriteMask, (void*)fn, first, n, v);
}

// Takes one buffer by value. For a direct call the addresses of the parameters serve as the arrays
// of one that the function expects.
void rec_xfb_bind(PFN_vkCmdBindTransformFeedbackBuffersEXT fn, VkCommandBuffer cb, VkBuffer b, VkDeviceSize offset,
                  VkDeviceSize size) {
    if (!live(cb)) return fn(cb, 0, 1, &b, &offset, &size);
    Pack<A_XfbBind> pk(R_XfbBind, 0);
    *pk.a = {fn, b, offset, size};
    publish();
}

// Calls fn without counter buffers, so no byte position is resumed or saved. Both the begin and
// the end entry point fit the type of fn.
void rec_xfb_mark(PFN_vkCmdBeginTransformFeedbackEXT fn, VkCommandBuffer cb) {
    if (!live(cb)) return fn(cb, 0, 0, nullptr, nullptr);
    Pack<A_XfbMark> pk(R_XfbMark, 0);
    pk.a->fn = fn;
    publish();
}

// ---------------------------------------------------------------------------------------------
// Barrier helpers

void rc_memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                       VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access) {
    VkMemoryBarrier2 mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    mb.srcStageMask = src;
    mb.srcAccessMask = src_access;
    mb.dstStageMask = dst;
    mb.dstAccessMask = dst_access;
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &mb;
    // mb and dep live on this function's stack. That is enough on both paths: the driver reads
    // them during a direct call, and the packet holds copies.
    rc_vkCmdPipelineBarrier2(cb, &dep);
}

void rc_image_barrier(VkCommandBuffer cb, VkImage image, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                      VkImageLayout from, VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access, VkImageLayout to) {
    VkImageMemoryBarrier2 b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = src;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    // Equal queue families mean that the barrier doesn't transfer ownership between queues.
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // Covers the colour aspect of mip level 0 and array layer 0 only; other levels and layers keep
    // their layout.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    rc_vkCmdPipelineBarrier2(cb, &dep);
}

// ---------------------------------------------------------------------------------------------
// Transfers on images in the GENERAL layout

namespace {

// The levels and layers of one image side that the regions' subresources touch, as one range.
struct XferSide {
    VkImage image;
    // Has all the aspects given in XferImage, not just those a region names, so a depth/stencil
    // image changes layout as a whole.
    VkImageSubresourceRange range;
    VkImageLayout layout;   // the transfer layout; GENERAL for an image on both sides
};

// Computes the smallest single range that holds all the regions' subresources. The member pointer
// picks the source or destination side, so one function serves copies, blits, resolves and buffer
// copies. Levels or layers lying between the regions are included, so they must be in the GENERAL
// layout as well.
template <class R>
XferSide xfer_side(XferImage im, const R* regions, uint32_t n, const VkImageSubresourceLayers R::*layers,
                   VkImageLayout layout) {
    // The bases start at the largest value and the ends at 0, so the first region sets both
    // through min and max.
    XferSide s = {im.image, {im.aspects, ~0u, 0, ~0u, 0}, layout};
    uint32_t level_end = 0, layer_end = 0;
    for (uint32_t i = 0; i < n; i++) {
        const VkImageSubresourceLayers& l = regions[i].*layers;
        s.range.baseMipLevel = std::min(s.range.baseMipLevel, l.mipLevel);
        level_end = std::max(level_end, l.mipLevel + 1);
        s.range.baseArrayLayer = std::min(s.range.baseArrayLayer, l.baseArrayLayer);
        // VK_REMAINING_ARRAY_LAYERS has no end that could be computed here, so ~0u marks an open
        // end. max() keeps the mark through later regions, and the range then gets
        // VK_REMAINING_ARRAY_LAYERS itself.
        layer_end = l.layerCount == VK_REMAINING_ARRAY_LAYERS ? ~0u : std::max(layer_end, l.baseArrayLayer + l.layerCount);
    }
    // Regions at levels 2 and 4 give base 2 and end 5, so 3 levels. Layers 1 to 2 and layer 5
    // likewise give base 1, end 6 and a count of 5.
    s.range.levelCount = level_end - s.range.baseMipLevel;
    s.range.layerCount = layer_end == ~0u ? VK_REMAINING_ARRAY_LAYERS : layer_end - s.range.baseArrayLayer;
    return s;
}

// Into the transfer layouts (back: out of them), one barrier for the sides that change layout.
void xfer_layouts(VkCommandBuffer cb, const XferSide* sides, int n, bool back) {
    // Room for a source and a destination, so n mustn't be above 2.
    VkImageMemoryBarrier2 b[2];
    uint32_t k = 0;
    for (int i = 0; i < n; i++) {
        // A side that stays in GENERAL needs no change of layout, and an empty range isn't allowed
        // in a barrier.
        if (sides[i].layout == VK_IMAGE_LAYOUT_GENERAL || !sides[i].range.levelCount || !sides[i].range.layerCount)
            continue;
        VkImageMemoryBarrier2& m = b[k++];
        m = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        if (!back) {
            // What was done to the image before isn't known here, so the barrier waits for all
            // earlier commands and makes all their writes available to the transfer.
            m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
            m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
            m.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
            m.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;
            // Naming the real old layout keeps the contents. VK_IMAGE_LAYOUT_UNDEFINED would let
            // the driver drop them, including parts of the range that the transfer doesn't write.
            m.oldLayout = VK_IMAGE_LAYOUT_GENERAL;
            m.newLayout = sides[i].layout;
        } else {
            // Only the transfer has used the image since the first barrier, so its writes are all
            // that must be waited for and made visible to whatever command comes next.
            m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
            m.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
            m.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
            m.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
            m.oldLayout = sides[i].layout;
            m.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        }
        m.srcQueueFamilyIndex = m.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        m.image = sides[i].image;
        m.subresourceRange = sides[i].range;
    }
    // When both sides are one image nothing is left to change, and no barrier is recorded at all.
    if (!k) return;
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = k;
    dep.pImageMemoryBarriers = b;
    rc_vkCmdPipelineBarrier2(cb, &dep);
}

// The two sides of an image-to-image transfer; an image on both stays in GENERAL.
template <class R>
void xfer_pair(XferSide out[2], XferImage src, XferImage dst, const R* regions, uint32_t n) {
    // Source and destination regions of one image may lie in the same level and layer, which can't
    // be in two layouts at once. GENERAL is valid for both roles.
    const bool same = src.image == dst.image;
    out[0] = xfer_side(src, regions, n, &R::srcSubresource,
                       same ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    out[1] = xfer_side(dst, regions, n, &R::dstSubresource,
                       same ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
}

}  // namespace

// The image transfers below share these steps: work out the ranges, move them from GENERAL to the
// transfer layouts, transfer, and move them back. The images must be in GENERAL on entry and are
// in GENERAL again afterwards. Each step goes through an rc_ wrapper, so it becomes a packet or a
// direct call like any other command.
void rc_copy_image_general(VkCommandBuffer cb, XferImage src, XferImage dst, uint32_t n, const VkImageCopy* regions) {
    XferSide s[2];
    xfer_pair(s, src, dst, regions, n);
    xfer_layouts(cb, s, 2, false);
    // The layouts are taken from the sides rather than written out, so they match the barrier also
    // when both images are the same and stay in GENERAL.
    rc_vkCmdCopyImage(cb, src.image, s[0].layout, dst.image, s[1].layout, n, regions);
    xfer_layouts(cb, s, 2, true);
}

void rc_blit_image_general(VkCommandBuffer cb, XferImage src, XferImage dst, uint32_t n, const VkImageBlit* regions,
                           VkFilter filter) {
    XferSide s[2];
    xfer_pair(s, src, dst, regions, n);
    xfer_layouts(cb, s, 2, false);
    // Regions and filter pass through unchanged; only the layouts are decided here.
    rc_vkCmdBlitImage(cb, src.image, s[0].layout, dst.image, s[1].layout, n, regions, filter);
    xfer_layouts(cb, s, 2, true);
}

void rc_resolve_image_general(VkCommandBuffer cb, XferImage src, XferImage dst, uint32_t n,
                              const VkImageResolve* regions) {
    XferSide s[2];
    xfer_pair(s, src, dst, regions, n);
    xfer_layouts(cb, s, 2, false);
    rc_vkCmdResolveImage(cb, src.image, s[0].layout, dst.image, s[1].layout, n, regions);
    xfer_layouts(cb, s, 2, true);
}

void rc_copy_buffer_to_image_general(VkCommandBuffer cb, VkBuffer src, XferImage dst, uint32_t n,
                                     const VkBufferImageCopy* regions) {
    // Only the image has a layout, so there is one side. The barriers don't cover the buffer:
    // making src ready for the read is up to the caller.
    const XferSide s = xfer_side(dst, regions, n, &VkBufferImageCopy::imageSubresource,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    xfer_layouts(cb, &s, 1, false);
    rc_vkCmdCopyBufferToImage(cb, src, dst.image, s.layout, n, regions);
    xfer_layouts(cb, &s, 1, true);
}

void rc_copy_image_to_buffer_general(VkCommandBuffer cb, XferImage src, VkBuffer dst, uint32_t n,
                                     const VkBufferImageCopy* regions) {
    const XferSide s = xfer_side(src, regions, n, &VkBufferImageCopy::imageSubresource,
                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    xfer_layouts(cb, &s, 1, false);
    rc_vkCmdCopyImageToBuffer(cb, src.image, s.layout, dst, n, regions);
    // Returns the image to GENERAL but makes no barrier for dst, so a later reader of the buffer
    // needs one of its own.
    xfer_layouts(cb, &s, 1, true);
}
