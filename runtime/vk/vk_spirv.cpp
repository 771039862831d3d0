// Changes pipelines need in translated SPIR-V, made on a copy just before the shader module is
// created: vertex outputs a fragment shader reads but the vertex shader lacks, colour output 1 as
// the second source of output 0, descriptor sets and bindings moved, unused features the device
// may lack removed, and the subgroup size pinned where the code uses subgroups.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace vk_pipeline_impl {

namespace {

enum : uint32_t {
    OpExtension = 10,
    OpMemberName = 6,
    OpEntryPoint = 15,
    OpExecutionMode = 16,
    OpCapability = 17,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypeVector = 23,
    OpTypeArray = 28,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpConstant = 43,
    OpConstantComposite = 44,
    OpConstantNull = 46,
    OpFunction = 54,
    OpVariable = 59,
    OpAccessChain = 65,
    OpInBoundsAccessChain = 66,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpExecutionModeId = 331,
    OpBeginInvocationInterlockEXT = 5364,
    OpEndInvocationInterlockEXT = 5365,
};
enum : uint32_t { kOutput = 3, kBuiltIn = 11, kLocation = 30, kIndex = 32, kBinding = 33, kDescriptorSet = 34 };
// Upper limit on ids. spirv_fixup sizes several tables by the bound in the header, so a corrupt
// value must not lead to huge allocations.
constexpr uint32_t kMaxBound = 4194304;

// An instruction's first word holds its word count in the high half and its opcode in the low
// half: inst(4, OpDecorate) is 0x00040047.
uint32_t op_of(uint32_t w) { return w & 0xFFFF; }
uint32_t wc_of(uint32_t w) { return w >> 16; }
uint32_t inst(uint32_t wc, uint32_t op) { return wc << 16 | op; }

int is_annotation(uint32_t op) { return (op >= 71 && op <= 75) || op == 332 || op == 5632 || op == 5633; }

// Walks instructions from word 5: calls f(i, op, wc) for each; 0 when a word count is 0 or runs
// past the end, or f returns 0 (stop early, still 1).
template <class F>
int walk(const uint32_t* w, uint64_t n, F f) {
    // The first five words are the module header, of which word 3 is the id bound.
    for (uint64_t i = 5; i < n;) {
        const uint32_t wc = wc_of(w[i]);
        // Comparing with the words left, rather than adding wc to i, cannot overflow. A zero count
        // would loop forever.
        if (wc == 0 || wc > n - i) return 0;
        if (!f(i, op_of(w[i]), wc)) return 1;
        i += wc;
    }
    return 1;
}

// Allocates at least one word, so null means out of memory and not an empty module. The caller
// frees the result.
uint32_t* copy(const uint32_t* w, uint64_t n) {
    uint32_t* c = (uint32_t*)malloc((n ? n : 1) * 4);
    if (c && n) memcpy(c, w, n * 4);
    return c;
}

// A vector type: its id, its component type's id and its component count. Ids are module words, so
// types found and types added sit in one table.
struct Vec {
    uint32_t id, comp, count;
};
// A pointer type of the Output storage class and the type it points to; other storage classes are
// not collected.
struct Ptr {
    uint32_t id, type;
};

}  // namespace

// Bit l of missing asks for an output at location l, with type and component count from io[l].
// Returns a new module that the caller frees, or null with *out_n 0 when there is nothing to add
// or the module cannot be extended.
uint32_t* spirv_add_outputs(const uint32_t* w, uint64_t n, uint32_t missing, const GfxShaderIo* io, uint64_t* out_n) {
    *out_n = 0;
    if (n < 5 || !missing || w[3] > kMaxBound) return nullptr;
    uint64_t ep = 0, ann_end = 0, func = 0;
    uint32_t scalar[3] = {0, 0, 0};   // float, signed, unsigned
    Vec vecs[64];
    Ptr ptrs[64];
    int nv = 0, npt = 0;
    const int ok = walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        const uint32_t* r = w + i;
        if (op == OpEntryPoint && !ep) ep = i;
        // Ends up just past the last annotation, which is where the new decorations go.
        if (is_annotation(op)) ann_end = i + wc;
        // SPIR-V forbids declaring the same scalar or vector type twice, so existing ones are
        // remembered here and reused below.
        if (op == OpTypeFloat && wc >= 3 && r[2] == 32 && !scalar[0]) scalar[0] = r[1];
        if (op == OpTypeInt && wc >= 4 && r[2] == 32) {
            const int k = r[3] ? 1 : 2;
            if (!scalar[k]) scalar[k] = r[1];
        }
        if (op == OpTypeVector && wc >= 4 && nv < 64) vecs[nv++] = {r[1], r[2], r[3]};
        if (op == OpTypePointer && wc >= 4 && r[2] == kOutput && npt < 64) ptrs[npt++] = {r[1], r[3]};
        // Types, constants and global variables all come before the first function, so nothing
        // needed lies beyond it.
        if (op == OpFunction) {
            func = i;
            return false;
        }
        return true;
    });
    // The pieces are spliced in at these three positions, so they must all exist and come in this
    // order.
    if (!ok || !ep || !ann_end || !func || ep >= ann_end || ann_end > func) return nullptr;
    uint32_t bound = w[3];
    std::vector<uint32_t> decl, decor, vars;
    uint32_t zero[3] = {0, 0, 0}, one[3] = {0, 0, 0};
    for (int l = 0; l < 32; l++) {
        if (!(missing >> l & 1)) continue;
        const int kind = io[l].type == GFX_TYPE_SINT ? 1 : io[l].type == GFX_TYPE_UINT ? 2 : 0;
        // A component count of 0 is taken as 4.
        const uint32_t c = io[l].comps ? io[l].comps : 4;
        if (!scalar[kind]) {
            scalar[kind] = bound++;
            if (kind == 0) decl.insert(decl.end(), {inst(3, OpTypeFloat), scalar[0], 32});
            else decl.insert(decl.end(), {inst(4, OpTypeInt), scalar[kind], 32, kind == 1 ? 1u : 0u});
        }
        uint32_t type = scalar[kind];
        if (c > 1) {
            uint32_t found = 0;
            for (int i = 0; i < nv && !found; i++)
                if (vecs[i].comp == scalar[kind] && vecs[i].count == c) found = vecs[i].id;
            if (!found) {
                // A full table may have missed a type that the module declares, so give up rather
                // than risk a duplicate.
                if (nv == 64) return nullptr;
                found = bound++;
                vecs[nv++] = {found, scalar[kind], c};
                decl.insert(decl.end(), {inst(4, OpTypeVector), found, scalar[kind], c});
            }
            type = found;
        }
        uint32_t ptr = 0;
        for (int i = 0; i < npt && !ptr; i++)
            if (ptrs[i].type == type) ptr = ptrs[i].id;
        if (!ptr) {
            if (npt == 64) return nullptr;
            ptr = bound++;
            ptrs[npt++] = {ptr, type};
            decl.insert(decl.end(), {inst(4, OpTypePointer), ptr, kOutput, type});
        }
        // Reserves the ids of the initialiser and the variable. The constant is still emitted
        // first, because an id here must be declared before it is used.
        const uint32_t value = bound++, var = bound++;
        if (c == 4) {
            // The component constants are made once per scalar kind and shared by later locations.
            if (!zero[kind]) {
                zero[kind] = bound++;
                one[kind] = bound++;
                decl.insert(decl.end(), {inst(4, OpConstant), scalar[kind], zero[kind], 0u});
                decl.insert(decl.end(), {inst(4, OpConstant), scalar[kind], one[kind], 0x3F800000u});
            }
            decl.insert(decl.end(), {inst(7, OpConstantComposite), type, value, zero[kind], zero[kind], zero[kind], one[kind]});
        } else {
            // A null constant sets every component to zero, whatever the scalar type.
            decl.insert(decl.end(), {inst(3, OpConstantNull), type, value});
        }
        decl.insert(decl.end(), {inst(5, OpVariable), ptr, var, kOutput, value});
        decor.insert(decor.end(), {inst(4, OpDecorate), var, kLocation, (uint32_t)l});
        // Collected for the entry point, whose interface list must name every output variable it
        // uses.
        vars.push_back(var);
    }
    if (bound > kMaxBound) return nullptr;
    const uint32_t ep_wc = wc_of(w[ep]);
    // The word count has only 16 bits, so a longer entry point could not be encoded.
    if (ep_wc + vars.size() > 0xFFFF) return nullptr;
    // For one missing float vec4 where only the pointer type is new: 1 interface word, 4 of
    // decoration, and 4 + 4 + 4 + 7 + 5 of declarations, so n + 29. With a bound of 100 it takes
    // ids 100 to 104.
    const uint64_t total = n + vars.size() + decor.size() + decl.size();
    uint32_t* o = (uint32_t*)malloc(total * 4);
    if (!o) return nullptr;
    uint64_t at = 0;
    auto put = [&](const uint32_t* p, uint64_t count) {
        if (count) memcpy(o + at, p, count * 4);
        at += count;
    };
    put(w, ep);
    // The interface ids are the last operands, so the new ones can follow the old instruction once
    // its count has been raised.
    o[at++] = inst(ep_wc + (uint32_t)vars.size(), OpEntryPoint);
    put(w + ep + 1, ep_wc - 1);
    put(vars.data(), vars.size());
    put(w + ep + ep_wc, ann_end - (ep + ep_wc));
    put(decor.data(), decor.size());
    // The old declarations go first, because the new ones refer to their types.
    put(w + ann_end, func - ann_end);
    put(decl.data(), decl.size());
    put(w + func, n - func);
    // The copied header still has the old bound, which must exceed every id in use.
    o[3] = bound;
    *out_n = at;
    return o;
}

// Turns the output at location 1 into location 0, index 1. Returns a copy four words longer for
// the caller to free, or null when no output is at location 1 or memory runs out.
uint32_t* spirv_dual_source(const uint32_t* w, uint64_t n, uint64_t* out_n) {
    *out_n = 0;
    if (n < 5) return nullptr;
    uint32_t outs[64];
    int no = 0;
    // Decorations come before the variables they name, so the outputs are gathered in a pass of
    // their own. Without that, an input at location 1 could be taken for the output.
    walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        if (op == OpVariable && wc >= 4 && w[i + 3] == kOutput && no < 64) outs[no++] = w[i + 2];
        return true;
    });
    uint64_t at = 0;
    walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        if (op == OpDecorate && wc == 4 && w[i + 2] == kLocation && w[i + 3] == 1)
            for (int k = 0; k < no && !at; k++)
                if (outs[k] == w[i + 1]) at = i;
        // Offset 0 can stand for not found, since instructions start at word 5.
        return at == 0;
    });
    if (!at) return nullptr;
    uint32_t* o = (uint32_t*)malloc((n + 4) * 4);
    if (!o) return nullptr;
    // Copies up to and including the Location decoration, sets its value to 0, adds an Index
    // decoration for the same variable and then copies the rest. No id is added, so the bound
    // stays.
    memcpy(o, w, (at + 4) * 4);
    o[at + 3] = 0;
    const uint32_t index[4] = {inst(4, OpDecorate), w[at + 1], kIndex, 1};
    memcpy(o + at + 4, index, 16);
    memcpy(o + at + 8, w + at + 4, (n - at - 4) * 4);
    *out_n = n + 4;
    return o;
}

// Puts every resource in the one given set. The copy has the same length and belongs to the
// caller; null means out of memory.
uint32_t* spirv_set(const uint32_t* w, uint64_t n, uint32_t set) {
    uint32_t* o = copy(w, n);
    if (o && n >= 5)
        walk(o, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
            if (op == OpDecorate && wc >= 4 && o[i + 2] == kDescriptorSet) o[i + 3] = set;
            return true;
        });
    return o;
}

// Adds off to every binding except 0, which stays: with off 16, bindings 0 and 3 become 0 and 19.
// The caller frees the copy.
uint32_t* spirv_rebind(const uint32_t* w, uint64_t n, uint32_t off) {
    uint32_t* o = copy(w, n);
    if (o && n >= 5)
        walk(o, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
            if (op == OpDecorate && wc >= 4 && o[i + 2] == kBinding && o[i + 3]) o[i + 3] += off;
            return true;
        });
    return o;
}

// Writes binding numbers in module order, repeats included, and returns how many were written. A
// result equal to max may mean the list was cut short.
int spirv_bindings(const uint32_t* w, uint64_t n, uint32_t* out, int max) {
    if (n < 5) return 0;
    int m = 0;
    walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        if (op == OpDecorate && wc >= 4 && w[i + 2] == kBinding && m < max) out[m++] = w[i + 3];
        return true;
    });
    return m;
}

// Returns a trimmed copy for the caller to free, or null when the original should be used as it
// is, which also covers malformed modules and failed allocation.
uint32_t* spirv_fixup(const uint32_t* w, uint64_t n, uint32_t max_clip_cull, uint64_t* out_n) {
    *out_n = 0;
    if (n < 5 || w[3] > kMaxBound) return nullptr;
    const uint32_t bound = w[3];
    // Most modules have neither an interlock capability nor a cull-distance member.
    int candidate = 0;
    walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        const uint32_t* r = w + i;
        if (op == OpCapability && wc >= 2 && (r[1] == 5363 || r[1] == 5372 || r[1] == 5378)) candidate = 1;
        if (op == OpMemberDecorate && wc >= 5 && r[3] == kBuiltIn && r[4] == 4) candidate = 1;
        return !candidate;
    });
    if (!candidate) return nullptr;
    // Interlock: declared but never used.
    int interlock_cap = 0, interlock_used = 0;
    // Cull distance: the struct members, the types of ids, constant values.
    uint32_t cull_struct = 0, cull_member = 0, clip_struct = 0, clip_member = 0;
    // Tables indexed by id. Zero marks an absent entry, as 0 is not a valid id. Constants can be
    // zero themselves, so is_const records which are known.
    std::vector<uint32_t> type_of_var(bound, 0), pointee(bound, 0), array_elem(bound, 0), array_len(bound, 0),
        constant(bound, 0xFFFFFFFFu), members(bound, 0), member_type_at(bound, 0);
    std::vector<uint8_t> is_const(bound, 0);
    int ok = walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        const uint32_t* r = w + i;
        auto in = [bound](uint32_t id) { return id < bound; };
        switch (op) {
        case OpCapability:
            if (wc >= 2 && (r[1] == 5363 || r[1] == 5372 || r[1] == 5378)) interlock_cap = 1;
            break;
        case OpExecutionMode:
        case OpExecutionModeId:
            // Declaring one of these execution modes counts as use, even without a begin or end
            // instruction.
            if (wc >= 3 && r[2] >= 5366 && r[2] <= 5371) interlock_used = 1;
            break;
        case OpBeginInvocationInterlockEXT:
        case OpEndInvocationInterlockEXT: interlock_used = 1; break;
        case OpMemberDecorate:
            if (wc >= 5 && r[3] == kBuiltIn && r[4] == 4) cull_struct = r[1], cull_member = r[2];
            if (wc >= 5 && r[3] == kBuiltIn && r[4] == 3) clip_struct = r[1], clip_member = r[2];
            break;
        case OpTypeStruct:
            if (wc >= 2 && in(r[1])) {
                members[r[1]] = wc - 2;
                if (wc >= 3) member_type_at[r[1]] = (uint32_t)(i + 2);   // word index of the member types
            }
            break;
        case OpTypeArray:
            if (wc >= 4 && in(r[1])) array_elem[r[1]] = r[2], array_len[r[1]] = r[3];
            break;
        case OpTypePointer:
            if (wc >= 4 && in(r[1])) pointee[r[1]] = r[3];
            break;
        case OpConstant:
            if (wc >= 4 && in(r[2])) constant[r[2]] = r[3], is_const[r[2]] = 1;
            break;
        case OpVariable:
            // One pass is enough, because a pointer type is declared before any variable that uses
            // it.
            if (wc >= 4 && in(r[2]) && in(r[1])) type_of_var[r[2]] = pointee[r[1]];
            break;
        default: break;
        }
        return true;
    });
    if (!ok) return nullptr;
    const int drop_interlock = interlock_cap && !interlock_used;

    int drop_cull = 0;
    // Only a block that holds both clip and cull distances is considered.
    if (cull_struct && cull_struct == clip_struct && cull_struct < bound) {
        const uint32_t nm = members[cull_struct];
        int used = 0;
        walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
            if ((op != OpAccessChain && op != OpInBoundsAccessChain) || wc < 5) return true;
            const uint32_t base = w[i + 3];
            if (base >= bound) return true;
            uint32_t t = type_of_var[base];
            uint64_t idx = i + 4;
            // In an array of blocks the first index picks the element, so the member index is one
            // word later: at i + 5 instead of i + 4.
            if (t < bound && array_elem[t] && t != cull_struct) t = array_elem[t], idx++;
            if (t != cull_struct || idx >= i + wc) return true;
            const uint32_t c = w[idx];
            if (c < bound && is_const[c] && constant[c] == cull_member) used = 1;
            return !used;
        });
        // Gives 0 when the member is not an array or its length is not a plain constant; an
        // unknown length then keeps the cull distances.
        auto length = [&](uint32_t member) -> uint32_t {
            const uint32_t at = member_type_at[cull_struct];
            if (!at || member >= nm) return 0;
            const uint32_t t = w[at + member];
            if (t >= bound || !array_elem[t]) return 0;
            const uint32_t l = array_len[t];
            return l < bound && is_const[l] ? constant[l] : 0;
        };
        const uint32_t clip = length(clip_member), cull = length(cull_member);
        // Dropped only when clip distances fit the limit alone but not with cull distances: with a
        // limit of 8, 6 + 4 is dropped and 4 + 4 stays. It must be the last member, so that the
        // indices of the others do not shift.
        drop_cull = !used && nm >= 1 && nm <= 8 && cull_member == nm - 1 && clip && cull &&
                    max_clip_cull >= clip && max_clip_cull < clip + cull;
    }
    if (!drop_interlock && !drop_cull) return nullptr;

    // Instructions are only removed or shortened, so the input's size is enough.
    uint32_t* o = (uint32_t*)malloc(n * 4);
    if (!o) return nullptr;
    // Copies the five header words. The bound may stay, since no new ids are made.
    memcpy(o, w, 20);
    uint64_t at = 5;
    walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        const uint32_t* r = w + i;
        if (drop_interlock) {
            // The capability and the extension that provides it go together, as a device without
            // the feature must not be given either.
            if (op == OpCapability && wc >= 2 && (r[1] == 5363 || r[1] == 5372 || r[1] == 5378)) return true;
            if (op == OpExtension && wc >= 2 &&
                strncmp((const char*)(r + 1), "SPV_EXT_fragment_shader_interlock", (wc - 1) * 4) == 0)
                return true;
        }
        if (drop_cull) {
            // Names and decorations of the removed member would refer to an index the struct no
            // longer has.
            if ((op == OpMemberName || op == OpMemberDecorate) && wc >= 3 && r[1] == cull_struct &&
                r[2] == cull_member)
                return true;
            if (op == OpTypeStruct && wc >= 2 && r[1] == cull_struct) {
                // Drops the last member's type word. With four members the count goes from 6 to 5,
                // and the copy takes the result id and three types.
                o[at++] = inst(wc - 1, OpTypeStruct);
                memcpy(o + at, r + 1, (wc - 2) * 4);
                at += wc - 2;
                return true;
            }
        }
        memcpy(o + at, r, wc * 4);
        at += wc;
        return true;
    });
    *out_n = at;
    return o;
}

// Judges by declared capabilities, not by the instructions themselves. Capabilities open the
// module, so the walk ends at the first other instruction.
int uses_subgroup_ops(const uint32_t* w, uint64_t n) {
    int uses = 0;
    if (n < 5) return 0;
    walk(w, n, [&](uint64_t i, uint32_t op, uint32_t wc) {
        if (op != OpCapability) return false;
        const uint32_t c = wc >= 2 ? w[i + 1] : 0;
        if ((c >= 61 && c <= 68) || c == 4423 || c == 4431) uses = 1;
        return !uses;
    });
    return uses;
}

// Returns a null handle when there is no context, the module is shorter than its header or
// creation fails.
VkShaderModule make_module(const uint32_t* w, uint64_t n) {
    VkCtx* c = vk_ctx();
    if (!c || !w || n < 5) return VK_NULL_HANDLE;
    uint64_t fn = 0;
    uint32_t* fixed = spirv_fixup(w, n, c->props.limits.maxCombinedClipAndCullDistances, &fn);
    VkShaderModuleCreateInfo ci = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // codeSize is in bytes, while the lengths here count 32-bit words.
    ci.codeSize = (fixed ? fn : n) * 4;
    ci.pCode = fixed ? fixed : w;
    VkShaderModule m = VK_NULL_HANDLE;
    if (vkCreateShaderModule(c->device, &ci, nullptr, &m) != VK_SUCCESS) m = VK_NULL_HANDLE;
    // Vulkan does not keep the code after creation, so the copy can go at once, and freeing null
    // does nothing. The caller's words are left alone.
    free(fixed);
    return m;
}

}  // namespace vk_pipeline_impl
