// The game's graphics bring-up on the null back end: the procedure table's filling, the graphics
// memory, the device record, the descriptor pools and default samplers, and the per-frame
// maintenance.
#include <set>

#include "game/app/app.h"
#include "game/foundation/vsync.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"
#include "runtime/nvn/gfx.h"
#include "tests/game/gfx/gfx_test_env.h"

// Brings the game's graphics device up on recording NVN wrappers and checks the state it leaves:
// procedure table, memory pools, device record, descriptors and per-frame maintenance. Most tests
// call brought_up, which runs the application's configuration once per process, and then read the
// gdev_ globals or the event log; tests that need another configuration, or that would disturb the
// device, go through in_child. Work that needs an engine thread is passed to on_guest. Because the
// device is shared, a test that changes a counter, list or table has to allow for what other tests
// read from it.
GFX_TEST_ENV();

using namespace gfx_test;

namespace {

// Keeps the order of the log, so an index into the result is the position among events of that
// kind. It works on the copy that events makes under the lock.
std::vector<Logged> of_kind(Ev k) {
    std::vector<Logged> out;
    for (const Logged& e : events())
        if (e.kind == k) out.push_back(e);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The procedure table

TEST(gdev_bringup_table, BootstrapFirstThenNullLookupsThenOneLookupPerSlot) {
    brought_up();
    const std::vector<Logged> log = events();
    // Guards the fixed indices below: entries 0 and 1 are the bootstrap calls, 2 to 4 the lookups
    // without a device, and the slots' lookups start at 5.
    ASSERT_GE(log.size(), 2u + 3u + kNvnSlotCount);
    // Two bootstrap calls before any NVN procedure ran: the device initialise, then the lookup.
    EXPECT_EQ(log[0].kind, Ev::Bootstrap);
    EXPECT_EQ(log[0].name, "nvnDeviceInitialize");
    EXPECT_EQ(log[1].kind, Ev::Bootstrap);
    EXPECT_EQ(log[1].name, "nvnDeviceGetProcAddress");
    // nvn_calls is counted when the event is logged, so zero in both entries means that no NVN
    // procedure had run by then, the device initialise included.
    EXPECT_EQ(log[0].nvn_calls, 0u);
    EXPECT_EQ(log[1].nvn_calls, 0u);
    const char* null_names[3] = {"nvnDeviceBuilderSetDefaults", "nvnDeviceBuilderSetFlags",
                                 "nvnDeviceInstallDebugCallback"};
    for (int i = 0; i < 3; i++) {
        const Logged& e = log[2 + i];
        EXPECT_EQ(e.kind, Ev::Lookup);
        EXPECT_EQ(e.object, 0u) << "lookup " << i << " has a device";
        EXPECT_EQ(e.name, null_names[i]);
        EXPECT_EQ(e.initialized, 0u);
    }
    // The table is filled in slot order, so slot s is log entry 5 + s - kNvnFirstSlot. The
    // initialise count has gone from 0 in the three lookups above to 1 here, which places the
    // device initialise between the two groups.
    for (int s = kNvnFirstSlot; s <= kNvnLastSlot; s++) {
        const Logged& e = log[5 + s - kNvnFirstSlot];
        ASSERT_EQ(e.kind, Ev::Lookup) << "slot " << s;
        EXPECT_EQ(e.object, A(gdev_nvn_device)) << "slot " << s;
        EXPECT_EQ(e.name, gdev_default_slot_names[s - kNvnFirstSlot]) << "slot " << s;
        EXPECT_EQ(e.initialized, 1u) << "slot " << s << " was looked up before the device initialise";
    }
    for (size_t i = 5 + kNvnSlotCount; i < log.size(); i++) EXPECT_NE(log[i].kind, Ev::Bootstrap);
    EXPECT_EQ(of_kind(Ev::Bootstrap).size(), 2u);
    // An exact count: a procedure looked up a second time, or later than the bring-up, would raise
    // it.
    EXPECT_EQ(of_kind(Ev::Lookup).size(), 3u + kNvnSlotCount);
}

TEST(gdev_bringup_table, EverySlotHoldsTheAddressOfItsName) {
    brought_up();
    for (int s = kNvnFirstSlot; s <= kNvnLastSlot; s++) {
        const char* name = gdev_nvn_slot_name(s);
        ASSERT_NE(name, nullptr);
        EXPECT_NE(gdev_nvn_slot(s), 0u) << s << " " << name;
        // expected_address answers with the recording wrapper for the wrapped procedures and with
        // the NVN layer's own address for the others, just as the lookup did during the bring-up.
        EXPECT_EQ(gdev_nvn_slot(s), expected_address(name)) << s << " " << name;
    }
}

TEST(gdev_bringup_table, SlotNamesAreTheLayersProceduresOnce) {
    // A set drops duplicates, so its size equals the slot count only if no name appears twice. The
    // names are read from the default table, which is why no bring-up is needed here.
    std::set<std::string> names;
    for (const char* n : gdev_default_slot_names) {
        EXPECT_NE(nvn_proc_address(n), 0u) << n;
        names.insert(n);
    }
    EXPECT_EQ(names.size(), (size_t)kNvnSlotCount);
    // The settled slots, as the game's code names them.
    const struct {
        int slot;
        const char* name;
    } settled[] = {
        {11, "nvnDeviceBuilderSetDefaults"},
        {14, "nvnDeviceInitialize"},
        {17, "nvnDeviceGetProcAddress"},
        {18, "nvnDeviceGetInteger"},
        {70, "nvnQueuePresentTexture"},
        {110, "nvnMemoryPoolInitialize"},
        {131, "nvnSamplerPoolRegisterSampler"},
        {169, "nvnTextureBuilderGetStorageSize"},
        {268, "nvnSamplerInitialize"},
        {379, "nvnCommandBufferEndRecording"},
        {470, "nvnCommandBufferReportCounter"},
        {487, "nvnCommandBufferSetShaderScratchMemory"},
        {512, "nvnSyncInitialize"},
        {517, "nvnQueueWaitSync"},
    };
    // The table starts at kNvnFirstSlot, so a slot number has to be shifted by it before indexing.
    for (const auto& c : settled) EXPECT_STREQ(gdev_default_slot_names[c.slot - kNvnFirstSlot], c.name) << c.slot;
}

// Every procedure the game's code calls has a body in the NVN layer, and none was reported missing.
TEST(gdev_bringup_table, CalledProceduresAreImplemented) {
    brought_up();
    const NvnProcRow* rows = nvn_proc_rows();
    int unimplemented = 0;
    for (int i = 0; i < kNvnCalledSlotCount; i++) {
        const int slot = (int)kNvnCalledSlots[i];
        const char* name = gdev_nvn_slot_name(slot);
        bool found = false;
        for (int r = 0; r < NVN_NPROCS; r++)
            if (strcmp(rows[r].name, name) == 0) {
                found = true;
                // A row whose function is still its stub has no implementation. The name is
                // searched in all rows, so a missing name and a missing body are reported
                // separately.
                if (rows[r].fn == rows[r].stub) {
                    unimplemented++;
                    ADD_FAILURE() << "slot " << slot << " " << name << " has no body";
                }
            }
        EXPECT_TRUE(found) << name;
    }
    EXPECT_EQ(unimplemented, 0);
    // This counter covers what actually ran, while the loop above looks at the table alone.
    EXPECT_EQ(gfx_stats().unimplemented, 0u);
}

TEST(gdev_bringup_table, AnEmptySlotStopsNamingIt) {
    // The slot is cleared after brought_up, since the bring-up fills the table and would overwrite
    // an earlier zero. The pattern wants both the slot's number and an NVN name in the message.
    EXPECT_FATAL(
        {
            brought_up();
            gdev_nvn_procs.procs[300 - kNvnFirstSlot] = 0;
            on_guest([] { gdev_nvn_call_raw(300, nullptr, 0, nullptr, 0); });
        },
        "NVN procedure slot 300 \\(nvn[A-Za-z]+\\) is empty");
}

// ---------------------------------------------------------------------------------------------
// Configuration and graphics memory

TEST(gdev_bringup_memory, DefaultsAreTheBuiltInValues) {
    GfxDeviceConfig c;
    // The fill makes an unwritten field visible: it would read 0xABABABAB, or 0xAB for a byte,
    // where zeroed memory could pass for a default of 0.
    memset(&c, 0xAB, sizeof c);
    gdev_config_defaults(&c);
    const uint32_t want[] = {1024, 512, 256, 64, 16, 1920, 1080, 16384};
    const uint32_t got[] = {c.command_memory_kib, c.pool_a_mib,   c.pool_b_mib,    c.gpu_scratch_mib,
                            c.cpu_scratch_mib,    c.output_width, c.output_height, c.texture_slots};
    for (int i = 0; i < 8; i++) EXPECT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_EQ(c.first_flag, 0);
    EXPECT_EQ(c.second_flag, 0);
    EXPECT_EQ(c.shader_pool_mib, 8u);
    EXPECT_EQ(c.sync_count, 32u);
}

TEST(gdev_bringup_memory, NullConfigurationBringsUpTheDefaults) {
    in_child([] {
        // A null configuration has to end in the same values that gdev_config_defaults writes. The
        // sizes checked further down show that they also reached the pools, the scratch ring and
        // the syncs, and not just the stored configuration.
        on_guest([] { gdev_device_init(nullptr); });
        const GfxDeviceConfig& c = *gdev_config;
        const uint32_t got[] = {c.command_memory_kib, c.pool_a_mib,   c.pool_b_mib,    c.gpu_scratch_mib,
                                c.cpu_scratch_mib,    c.output_width, c.output_height, c.texture_slots,
                                c.shader_pool_mib,    c.sync_count};
        const uint32_t want[] = {1024, 512, 256, 64, 16, 1920, 1080, 16384, 8, 32};
        for (int i = 0; i < 10; i++) EXPECT_EQ(got[i], want[i]) << i;
        EXPECT_EQ(c.first_flag + c.second_flag, 0);
        EXPECT_EQ(gdev_memory->size_a, 512 * MiB);
        EXPECT_EQ(gdev_memory->size_b, 256 * MiB);
        EXPECT_EQ(gdev_shader_memory->pool->size, 8 * MiB);
        EXPECT_EQ(gdev_scratch->gpu_size, 64 * MiB);
        EXPECT_EQ(gdev_scratch->cpu_size, 16 * MiB);
        EXPECT_EQ(gdev_device->sync_count, 32u);
    });
}

TEST(gdev_bringup_memory, PoolsOfTheApplicationsSizes) {
    brought_up();
    // The wrapper copies the builder before the NVN body runs and logs afterwards, so these are
    // the values the game passed, in order of creation: pool A, pool B, shader code.
    const std::vector<Logged> pools = of_kind(Ev::Pool);
    ASSERT_GE(pools.size(), 3u);
    // app_config leaves pool A at its default of 512 MiB and asks for 128 MiB for pool B and 32
    // MiB for shader code.
    const struct {
        const GfxPoolObject* object;
        uint64_t size;
        uint32_t flags;
    } want[3] = {{gdev_memory->pool_a, 512 * MiB, 0x22},
                 {gdev_memory->pool_b, 128 * MiB, 0x22},
                 {gdev_shader_memory->pool, 32 * MiB, 0x62}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pools[i].object, A(&want[i].object->pool));
        EXPECT_EQ(pools[i].pool.size, want[i].size);
        EXPECT_EQ(pools[i].pool.flags, want[i].flags);
        EXPECT_EQ(pools[i].pool.mem, want[i].object->storage);
        const pool_t* p = host<pool_t>(&want[i].object->pool);
        EXPECT_EQ(p->magic, MAGIC_POOL);
        EXPECT_EQ(p->size, want[i].size);
        EXPECT_TRUE(nvn_guest_range(want[i].object->storage, want[i].size));
    }
    const GfxMemoryManager* m = gdev_memory;
    EXPECT_EQ(m->cpu_a, m->pool_a->storage);
    EXPECT_EQ(m->storage_b, m->pool_b->storage);
    EXPECT_EQ(m->gpu_a, m->cpu_a);   // CPU-visible pools keep the game's storage as their GPU address
    // Each range allocator has to span its whole pool, from the first byte of the storage to the
    // end.
    EXPECT_EQ(gdev_range_span_begin(&m->range_a), m->cpu_a);
    EXPECT_EQ(gdev_range_span_end(&m->range_a), m->cpu_a + 512 * MiB);
    EXPECT_EQ(gdev_range_span_begin(&m->range_b), m->storage_b);
    EXPECT_EQ(gdev_range_span_end(&m->range_b), m->storage_b + 128 * MiB);
    EXPECT_STREQ(m->range_a.name, gfx_embedded_data.range_name_a);
    EXPECT_EQ(m->range_a.heap.head.tag, 0xeeu);
    EXPECT_EQ(gdev_range_span_end(&gdev_shader_memory->range) - gdev_range_span_begin(&gdev_shader_memory->range),
              32 * MiB);
}

TEST(gdev_bringup_memory, ScratchRingRegions) {
    brought_up();
    const FrameScratchRing* r = gdev_scratch;
    EXPECT_EQ(r->gpu_size, 16 * MiB);
    EXPECT_EQ(r->cpu_size, 32 * MiB);
    EXPECT_EQ(r->gpu[0] % MiB, 0u);
    EXPECT_EQ(r->cpu[0] % MiB, 0u);
    // The three GPU regions are one allocation of 3 * 16 = 48 MiB. The recorded size also takes in
    // the header word and any alignment slack, hence the margin of 64 bytes.
    EXPECT_GE(allocation_size(r->gpu[0]), 48 * MiB);
    EXPECT_LT(allocation_size(r->gpu[0]), 48 * MiB + 64);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(r->gpu[i], r->gpu[0] + i * 16 * MiB);
        EXPECT_EQ(r->cpu[i], r->cpu[0] + i * 32 * MiB);
        EXPECT_TRUE(in_pool(gdev_memory->pool_b, r->gpu[i], 16 * MiB)) << i;
        // The CPU regions come from the game heaps and not from a pool. Asking for the owner of a
        // region's last byte shows that its full 32 MiB lie there.
        EXPECT_NE(gmem_owner((void*)(r->cpu[i] + 32 * MiB - 1)), nullptr) << i;
    }
}

TEST(gdev_bringup_memory, PoolSizesRoundToFourMiB) {
    in_child([] {
        GfxDeviceConfig c = app_config();
        // 130 is no multiple of 4 and is rounded up to 132, while the 512 of pool A already fits
        // and stays.
        c.pool_b_mib = 130;
        c.gpu_scratch_mib = 0;
        bring_up(c);
        EXPECT_EQ(gdev_memory->size_a, 512 * MiB);
        EXPECT_EQ(gdev_memory->size_b, 132 * MiB);
        EXPECT_EQ(host<pool_t>(&gdev_memory->pool_b->pool)->size, 132 * MiB);
        // No GPU scratch still reserves one MiB of pool B.
        const FrameScratchRing* r = gdev_scratch;
        // With a region size of 0 the second region starts where the first does, yet the
        // allocation behind them is still there.
        EXPECT_EQ(r->gpu[1], r->gpu[0]);
        EXPECT_GE(allocation_size(r->gpu[0]), MiB);
        EXPECT_LT(allocation_size(r->gpu[0]), MiB + 64);
    });
}

TEST(gdev_bringup_memory, GraphicsAllocatorIsTheGraphicsSpace) {
    brought_up();
    const OvNvState* nv = ov_nv_state();
    EXPECT_EQ(nv->graphics.user, A(gdev_graphics_mspace));
    EXPECT_EQ(nv->memory_size, 8 * MiB);
    EXPECT_EQ(nv->memory % (64 * 1024), 0u);
    EXPECT_TRUE(nv->initialized);
    // Calls the three callbacks as the NVN side would, with the user pointer last: size and
    // alignment to allocate, address and new size to reallocate, address to free.
    on_guest([&] {
        Cpu* c = kern_cpu();
        const uint64_t used = gdev_graphics_mspace->in_use;
        uint64_t p = rt_call(c, nv->graphics.alloc, 3, 1000ull, 256ull, nv->graphics.user);
        EXPECT_EQ(p % 256, 0u);
        EXPECT_GT(gdev_graphics_mspace->in_use, used);
        p = rt_call(c, nv->graphics.realloc, 3, p, 5000ull, nv->graphics.user);
        EXPECT_NE(p, 0u);
        rt_call(c, nv->graphics.free, 2, p, nv->graphics.user);
        // Back at the starting figure, so the reallocation left neither the old block nor a part
        // of it behind.
        EXPECT_EQ(gdev_graphics_mspace->in_use, used);
    });
}

TEST(gdev_bringup_memory, WrittenRangesGrow) {
    brought_up();
    on_guest([] {
        GfxWrittenRanges& w = gdev_memory->written;
        // The list may already hold entries, so the test counts from here. w refers to the list
        // itself, which keeps w.begin right when an addition moves the storage.
        const size_t before = (size_t)(w.end - w.begin);
        for (uint64_t i = 0; i < 40; i++) gdev_written_range_add(gdev_memory->cpu_a + 64 * i, 64);
        ASSERT_EQ((size_t)(w.end - w.begin), before + 40);
        // The 40 ranges touch one another and are still kept as separate entries, in the order
        // they were added.
        for (uint64_t i = 0; i < 40; i++) {
            EXPECT_EQ(w.begin[before + i].address, gdev_memory->cpu_a + 64 * i);
            EXPECT_EQ(w.begin[before + i].size, 64u);
        }
        EXPECT_NE(gmem_owner(w.begin), nullptr);
        // Takes the test's entries off again, so that the shared list ends as it was found.
        w.end = w.begin + before;
    });
}

TEST(gdev_bringup_memory, GraphicsFreeFindsTheAllocator) {
    brought_up();
    on_guest([] {
        GfxRangeAllocator& a = gdev_memory->range_a;
        GfxRangeAllocator& b = gdev_memory->range_b;
        // The counts are read before the takes and must be the same after the frees. used is read
        // after gmem_alloc, so for the heap block it is a drop that shows the release.
        const uint32_t ca = a.heap.count, cb = b.heap.count;
        uint64_t x = gdev_range_take(&a, 4096, 64, "test"), y = gdev_range_take(&b, 4096, 64, "test");
        void* z = gmem_alloc(100);
        const uint64_t used = gmem_heaps.small->in_use;
        // The call gets nothing but an address, so it has to work out for itself whether the block
        // belongs to range A, range B or the game heaps.
        gdev_graphics_free((void*)x);
        gdev_graphics_free((void*)y);
        gdev_graphics_free(z);
        EXPECT_EQ(a.heap.count, ca);
        EXPECT_EQ(b.heap.count, cb);
        EXPECT_LT(gmem_heaps.small->in_use, used);
    });
}

// ---------------------------------------------------------------------------------------------
// The device record

TEST(gdev_bringup_device, CommandBuffersOfTheConfiguredSize) {
    brought_up();
    const GfxDevice* d = gdev_device;
    EXPECT_EQ(d->command_alignment, 4u);
    EXPECT_EQ(d->control_alignment, 8u);
    // 2048 KiB from the application's configuration is 2048 * 1024 = 2097152 bytes, for command
    // and control memory alike.
    EXPECT_EQ(d->command_size, 2097152);
    EXPECT_EQ(d->control_size, 2097152);
    // 21 command buffers: 20 wait in the pool, one records.
    EXPECT_EQ(d->free_list.size, 20u);
    EXPECT_EQ(d->recording_mode, kGfxRecordSingle);
    ASSERT_NE(d->current, nullptr);
    // The set starts with the recording buffer and adds the waiting ones. A size of 21 therefore
    // also proves that the current buffer is not in the free list and that no buffer is listed
    // twice.
    std::set<const GfxCommandBuffer*> all = {d->current};
    for (const GfxCommandLink* k = d->free_list.head.next; k != &d->free_list.head; k = k->next) all.insert(k->buffer);
    EXPECT_EQ(all.size(), 21u);
    for (const GfxCommandBuffer* b : all) {
        const cmd_t* c = host<cmd_t>(&b->cmd);
        EXPECT_EQ(c->magic, MAGIC_CMDB);
        EXPECT_EQ(c->game_size, 2097152u);
        EXPECT_EQ(c->ctl_size, 2097152u);
        EXPECT_EQ(b->pool, gdev_memory->pool_a);
        // Command memory lies in pool A and its offset is counted from the pool's start; control
        // memory comes from the game heaps.
        EXPECT_EQ(c->cmd_base, b->command_memory);
        EXPECT_EQ(b->command_offset, b->command_memory - gdev_memory->cpu_a);
        EXPECT_TRUE(in_pool(gdev_memory->pool_a, b->command_memory, 2097152));
        EXPECT_NE(gmem_owner(b->control_memory), nullptr);
    }
    EXPECT_EQ(host<cmd_t>(&d->current->cmd)->recording, 1u);
}

TEST(gdev_bringup_device, OutputTargetsAndWindow) {
    in_child([] {
        GfxDeviceConfig c = app_config();
        // An output size other than 1920x1080 is what tells the two groups of targets apart below:
        // the window textures keep 1920x1080, while the off-screen targets and the window's crop
        // follow the configuration.
        c.output_width = 1280;
        c.output_height = 720;
        bring_up(c);
        const GfxDevice* d = gdev_device;
        EXPECT_EQ(d->output_width, 1280u);
        EXPECT_EQ(d->output_height, 720u);
        const win_t* w = host<win_t>(&d->window);
        EXPECT_EQ(w->magic, MAGIC_WIND);
        EXPECT_EQ(w->ntex, 3);
        EXPECT_EQ(w->interval, 1);
        EXPECT_EQ(w->native, d->native_window);
        const std::vector<Logged> labels = of_kind(Ev::Label);
        // Guards the label indices used below and fixes the order of creation.
        ASSERT_EQ(labels.size(), 5u);   // the three window textures, then the off-screen targets
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            const RenderTarget* t = (const RenderTarget*)d->objects[kGfxWindowTarget0 + i];
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->kind, kTargetColor);
            EXPECT_EQ(t->width, 1920u);
            EXPECT_EQ(t->height, 1080u);
            EXPECT_EQ(t->flags, 9u);
            // The window has to present the very textures the render targets own, in the same
            // order.
            EXPECT_EQ(w->tex[i], A(&t->color->texture));
            const tex_t* tex = host<tex_t>(&t->color->texture);
            EXPECT_EQ(tex->d.width, 1920u);
            EXPECT_EQ(tex->d.height, 1080u);
            EXPECT_EQ(tex->d.format, 37);
            EXPECT_STREQ(t->name.text, gfx_embedded_data.target_names[i]);
            EXPECT_EQ(labels[i].object, A(&t->color->texture));
            EXPECT_EQ(labels[i].name, gfx_embedded_data.target_names[i]);
        }
        // The off-screen targets at the output size, bound in framebuffer 0.
        const RenderTarget* colour = (const RenderTarget*)d->objects[kGfxColorTarget];
        const RenderTarget* depth = (const RenderTarget*)d->objects[kGfxDepthTarget];
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(colour->kind, kTargetColor);
        EXPECT_EQ(depth->kind, kTargetDepth);
        for (const RenderTarget* t : {colour, depth}) {
            EXPECT_EQ(t->width, 1280u);
            EXPECT_EQ(t->height, 720u);
        }
        EXPECT_STREQ(colour->name.text, gfx_embedded_data.render_names[0]);
        EXPECT_STREQ(depth->name.text, gfx_embedded_data.render_names[1]);
        const RenderTargetSet* fb = (const RenderTargetSet*)d->objects[kGfxFramebuffer0];
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(fb->color[0], colour);
        EXPECT_EQ(fb->depth, depth);
        EXPECT_EQ(w->crop[2], 1280);
        EXPECT_EQ(w->crop[3], 720);
    });
}

TEST(gdev_bringup_device, DisplayEventsAndSyncs) {
    brought_up();
    const GfxDevice* d = gdev_device;
    EXPECT_NE(d->display, 0u);
    EXPECT_NE(d->layer, 0u);
    EXPECT_NE(d->native_window, 0u);
    EXPECT_NE(app_vsync.vsync_event.readable, 0u);
    // A wait that does not block: it succeeds only if the bring-up has already signalled the
    // event.
    EXPECT_TRUE(plt_event_try_wait(&app_vsync.device_ready));
    EXPECT_EQ(gdev_device_hook, rdr_device_hook);
    EXPECT_EQ(d->gpu_tick_frequency, 1000000000u);
    EXPECT_EQ(d->frame_rate, 60u);
    EXPECT_EQ(host<sync_t>(&d->acquire_sync)->magic, MAGIC_SYNC);
    // The magic number is written by the NVN layer, so finding it shows that the sync went through
    // the layer's own initialisation.
    for (const NvnSync& s : d->frame_syncs) EXPECT_EQ(host<sync_t>(&s)->magic, MAGIC_SYNC);
    EXPECT_EQ(d->sync_index, 0u);
    // app_config does not change sync_count, so each set has the default 32 syncs.
    for (NvnSync* set : d->sync_sets)
        for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(host<sync_t>(&set[i])->magic, MAGIC_SYNC) << i;
    EXPECT_EQ(host<queue_t>(&d->queue)->magic, MAGIC_QUEUE);
    EXPECT_EQ(host<dev_t_>(gdev_nvn_device)->depth_mode, 1u);
    EXPECT_EQ(host<dev_t_>(gdev_nvn_device)->origin, 1u);
}

// The counter reports lie in pool B; the first submission's report lands in report 0.
TEST(gdev_bringup_device, FirstReportLandsInTheCounterBuffer) {
    // Ending the current buffer's recording here would upset the shared device for other tests, so
    // this one has a child of its own.
    in_child([] {
        brought_up();
        GfxDevice* d = gdev_device;
        // Six reports of 16 bytes follow one another, so report 5 starts 80 bytes after report 0,
        // in the CPU and the GPU view alike.
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(d->report_cpu[i], d->report_cpu[0] + 16 * i);
            EXPECT_EQ(d->report_gpu[i], d->report_gpu[0] + 16 * i);
            EXPECT_TRUE(in_pool(gdev_memory->pool_b, d->report_cpu[i], 16));
        }
        EXPECT_EQ(d->report_gpu[0], gdev_gpu_address(d->report_cpu[0]));
        EXPECT_EQ(d->counter_pool, gdev_memory->pool_b);
        EXPECT_NE(d->report_ticks[0], 0u);
        // Clears the report first, so that a timestamp found afterwards can only come from the
        // submission below.
        memset((void*)d->report_cpu[0], 0, 16);
        on_guest([&] {
            // Ending the recording returns the handle that the queue takes; the 1 is the number of
            // handles passed.
            uint64_t handle = nvn(nvnp_nvnCommandBufferEndRecording, {A(&d->current->cmd)});
            nvn(nvnp_nvnQueueSubmitCommands, {A(&d->queue), 1, A(&handle)});
        });
        const NVNcounterData* r = (const NVNcounterData*)d->report_cpu[0];
        EXPECT_NE(r->timestamp, 0u);
    });
}

TEST(gdev_bringup_device, SequentialIndexBuffer) {
    brought_up();
    const SequentialIndexBuffer* b = gdev_index_buffer;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->refs, 2u);   // the global and the full-screen mesh
    // The values run from 0 to 65534. At two bytes each that is 131070 bytes, just within the 128
    // KiB allocation.
    EXPECT_EQ(b->count, 65535u);
    EXPECT_TRUE(in_pool(gdev_memory->pool_a, b->address, 128 * 1024));
    EXPECT_GE(allocation_size(b->address), 128u * 1024);
    const uint16_t* idx = (const uint16_t*)b->address;
    for (uint32_t i = 0; i < 65535; i++) ASSERT_EQ(idx[i], i);
}

TEST(gdev_bringup_device, FullScreenTriangle) {
    brought_up();
    const Material* m = gdev_device->material;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->program, nullptr);
    ASSERT_NE(m->mesh, nullptr);
    ASSERT_NE(m->params, nullptr);
    EXPECT_EQ(m->params->program, m->program);
    EXPECT_EQ(memcmp(m->state, gfx_embedded_data.material_state, sizeof m->state), 0);
    const ShaderProgram* p = m->program;
    // The mask has its two lowest bits set, yet the stages sit in entries 0 and 2 of the program's
    // array and entry 1 stays empty. The NVN program packs them together, so its stage 1 is the
    // game's entry 2.
    EXPECT_EQ(p->stage_mask, 3u);
    EXPECT_EQ(p->base.kind, 1u);
    EXPECT_NE(p->stages[0].buffer, nullptr);
    EXPECT_EQ(p->stages[1].buffer, nullptr);
    EXPECT_NE(p->stages[2].buffer, nullptr);
    const prog_t* np = host<prog_t>(&p->program);
    EXPECT_EQ(np->nstage, 2u);
    EXPECT_EQ(np->sd[0].data, p->stages[0].gpu);
    EXPECT_EQ(np->sd[1].data, p->stages[2].gpu);
    // The code went into the shader-code pool at 4 KiB boundaries.
    for (int s : {0, 2}) {
        EXPECT_EQ(p->stages[s].code % 4096, 0u);
        EXPECT_TRUE(in_pool(gdev_shader_memory->pool, p->stages[s].code, p->stages[s].header.code_size));
        // The embedded data has the two stages side by side, so s / 2 turns entries 0 and 2 into 0
        // and 1.
        const GfxStageBlob& blob = gfx_embedded_data.program_stages[s / 2];
        EXPECT_EQ(memcmp((const void*)p->stages[s].code, blob.data + p->stages[s].header.code_offset,
                         p->stages[s].header.code_size),
                  0);
    }
    const Mesh* mesh = m->mesh;
    EXPECT_EQ(mesh->vertex_count[0], 3u);
    EXPECT_EQ(mesh->topology, 2);
    EXPECT_EQ(mesh->index, gdev_index_buffer);
    const VertexLayout* l = mesh->data->layout;
    EXPECT_STREQ(l->name, gfx_embedded_data.layout_name);
    EXPECT_EQ(l->stride, 8u);
    const float* v = (const float*)gdev_mesh_vertices(mesh);
    // The corners are (-1,-1), (-1,3) and (3,-1). The long edge runs along x + y = 2 and so passes
    // through (1,1), which lets one triangle cover the whole square from -1 to 1.
    const float want[6] = {-1, -1, -1, 3, 3, -1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(v[i], want[i]) << i;
    EXPECT_TRUE(in_pool(gdev_memory->pool_a, (uint64_t)v, sizeof want));
    const GpuRangeAddress* b = mesh->data->bindings[0];
    ASSERT_EQ(gdev_stream_bindings_count(b), 1u);
    EXPECT_EQ(b[0].cpu, (uint64_t)v);
    EXPECT_EQ(b[0].gpu, gdev_gpu_address((uint64_t)v));
    // Three vertices with a stride of 8 bytes.
    EXPECT_EQ(b[0].size, 24u);
    EXPECT_EQ(b[0].pool, gdev_memory->pool_a);
}

// Everything the bring-up put in graphics memory lies in one of the NVN layer's pools.
TEST(gdev_bringup_device, NoAddressOutsideAPool) {
    brought_up();
    const GfxDevice* d = gdev_device;
    // The sizes follow from the tests above: 6 reports of 16 bytes are 96, 65535 indices of 2
    // bytes are 131070, and the scratch ring has three regions.
    std::vector<std::pair<uint64_t, uint64_t>> ranges = {
        {d->report_gpu[0], 96},
        {gdev_index_buffer->address, 131070},
        {gdev_scratch->gpu[0], 3 * gdev_scratch->gpu_size},
        {gdev_mesh_vertices(d->material->mesh), 24},
    };
    for (const ShaderStage& s : d->material->program->stages)
        if (s.buffer) ranges.push_back({s.gpu, s.header.code_size});
    // Walks the waiting buffers until the list comes back to its head; the recording buffer is not
    // among them.
    for (const GfxCommandLink* k = d->free_list.head.next; k != &d->free_list.head; k = k->next)
        ranges.push_back({k->buffer->command_memory, (uint64_t)d->command_size});
    for (auto [a, n] : ranges) EXPECT_NE(nvn_pool_find(a, n), nullptr) << std::hex << a << "+" << n;
}

TEST(gdev_bringup_device, FrameRateAndPresentInterval) {
    // A positive word is the rate itself, -1 means 60, and 0 passes the choice to the global,
    // which is read by the same rule except that its own 0 stays 0. The interval is 60 divided by
    // the rate, so 20 gives 3 and 15 gives 4; it is 0 without vsync or with a rate of 0.
    const struct {
        int32_t word, global;
        uint32_t rate;
        uint8_t vsync;
        uint32_t interval;
    } cases[] = {
        {-1, 30, 60, 1, 1}, {30, -1, 30, 1, 2}, {20, -1, 20, 1, 3}, {0, -1, 60, 1, 1},
        {0, 30, 30, 1, 2},  {0, 0, 0, 1, 0},    {60, -1, 60, 0, 0}, {15, -1, 15, 1, 4},
    };
    const int32_t saved = gdev_frame_rate;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.word << " " << c.global);
        gdev_frame_rate = c.global;
        EXPECT_EQ(gdev_frame_rate_of(c.word), c.rate);
        EXPECT_EQ(gdev_present_interval(c.vsync, c.rate), c.interval);
    }
    // The rate is a global that other code reads, so the value from before the test goes back.
    gdev_frame_rate = saved;
}

// ---------------------------------------------------------------------------------------------
// Descriptor pools and default samplers

TEST(gdev_bringup_descriptors, TextureObjectsAndDescriptorIds) {
    brought_up();
    const TextureSystem* t = gdev_textures;
    ASSERT_EQ(t->texture_count, 16384u);
    // The list is circular and its head stands in for a texture object, which is why object 0 has
    // the head as its predecessor and the walk ends there. The test needs the order the bring-up
    // left; RetainedObjectsCountDown takes object 100 out of this list.
    const EngineTexture* head = (const EngineTexture*)&t->free_head;
    const EngineTexture* e = t->free_head.next;
    // Runs one past the slot count, because the array has an extra object at the end. Each of the
    // others has a pair of ids: object 0 has 256 and 257, object 16383 has 33022 and 33023.
    for (uint32_t i = 0; i <= 16384; i++, e = e->next) {
        ASSERT_EQ(e, &t->textures[i]) << i;
        ASSERT_EQ(e->index, i);
        ASSERT_EQ(e->prev, i ? &t->textures[i - 1] : head);
        if (i < 16384) {
            ASSERT_EQ(e->texture_id, 256 + 2 * i);
            ASSERT_EQ(e->image_id, 257 + 2 * i);
        } else {
            EXPECT_EQ(e->texture_id, 0u);   // the last object gets no descriptors
        }
    }
    EXPECT_EQ(e, head);
    EXPECT_EQ(t->in_use_head.next, (const EngineTexture*)&t->in_use_head);
}

TEST(gdev_bringup_descriptors, PoolRangesInPoolA) {
    brought_up();
    const TextureSystem* t = gdev_textures;
    const dpool_t* sp = host<dpool_t>(&t->sampler_pool);
    const dpool_t* tp = host<dpool_t>(&t->texture_pool);
    EXPECT_EQ((const void*)sp->pool, (const void*)&gdev_memory->pool_a->pool);
    EXPECT_EQ((const void*)tp->pool, (const void*)&gdev_memory->pool_a->pool);
    EXPECT_EQ(sp->n, 4096);
    // 256 ids ahead of the first texture plus two for each of 16384 slots make 33024.
    EXPECT_EQ(tp->n, 33024);
    // A descriptor takes 32 bytes, so 4096 samplers fill 131072 bytes and the textures start right
    // after them. 33024 texture descriptors add 1056768, which gives the 1187840 bytes of the
    // single allocation checked below.
    EXPECT_EQ(tp->off, sp->off + 131072);
    EXPECT_EQ(sp->off % 32, 0);
    const uint64_t base = gdev_memory->cpu_a + (uint64_t)sp->off;
    EXPECT_GE(allocation_size(base), 1187840u);
    EXPECT_LT(allocation_size(base), 1187840u + 64);
    EXPECT_EQ(t->pool, gdev_memory->pool_a);
}

TEST(gdev_bringup_descriptors, SixteenDefaultSamplers) {
    brought_up();
    // Rows: nearest, linear, nearest with linear mips, linear with linear mips; columns: clamp to
    // edge, repeat, clamp to border, mirror clamp. Made nearest first, two per column.
    const uint32_t want_ids[16] = {256, 258, 260, 262, 264, 266, 268, 270, 257, 259, 261, 263, 265, 267, 269, 271};
    const uint8_t minf[4] = {0, 1, 4, 5}, magf[4] = {0, 1, 0, 1}, wrap[4] = {7, 1, 5, 2};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(gdev_sampler_ids[i], want_ids[i]) << i;
        EXPECT_EQ(gdev_default_sampler(i), want_ids[i]);
    }
    const std::vector<Logged> reg = of_kind(Ev::Sampler);
    ASSERT_EQ(reg.size(), 16u);
    for (int k = 0; k < 16; k++) {
        const Logged& e = reg[k];
        EXPECT_EQ(e.sampler_id, 256u + k);
        EXPECT_EQ(e.object, A(&gdev_textures->sampler_pool));
        // Turns the registration order back into a table index. The second registration has id
        // 257, found at index 8, so row 2 and column 0 are expected.
        int i = 0;
        while (want_ids[i] != e.sampler_id) i++;
        const int row = i / 4, col = i % 4;
        EXPECT_EQ(e.sampler.minf, minf[row]) << k;
        EXPECT_EQ(e.sampler.magf, magf[row]) << k;
        EXPECT_EQ(e.sampler.ws, wrap[col]) << k;
        EXPECT_EQ(e.sampler.wt, wrap[col]) << k;
        EXPECT_EQ(e.sampler.wr, wrap[col]) << k;
        for (float b : e.sampler.border) EXPECT_EQ(b, 0.0f);
    }
    // Ids below 256 are not handed out and 256 to 271 belong to the defaults, which leaves 3824.
    // The figure holds while no test has kept an id; SamplerIdsComeOutInOrder keeps one.
    EXPECT_EQ(gdev_textures->sampler_ids.size, 4096u - 272u);
}

TEST(gdev_bringup_descriptors, SamplerOfATextureSlot) {
    brought_up();
    ResourceSetStage* st = (ResourceSetStage*)gmem_alloc(sizeof(ResourceSetStage));
    memset(st, 0, sizeof *st);
    st->sampler_count = 16;
    // A setting is a group, which picks nearest or linear, and a variant, which picks the column.
    // The filter passed in the call decides about mips: 1 stays in rows 0 and 1, while 2 and 5
    // lead to rows 2 and 3. So {1, 2} with filter 5 is row 3, column 2, index 14, id 269.
    st->samplers[3] = {1, 2};                       // linear, clamp to border
    st->samplers[15] = {0, 3};                      // nearest, mirror clamp
    EXPECT_EQ(gdev_sampler_for(st, 3, 1), 268u);    // row 1 (linear), column 2
    EXPECT_EQ(gdev_sampler_for(st, 3, 5), 269u);    // row 3 (linear with linear mips)
    EXPECT_EQ(gdev_sampler_for(st, 15, 2), 263u);   // row 2 (nearest with linear mips), column 3
    // The zeroed setting is group 0, variant 0. The answer stays in the nearest row although the
    // filter is 1, because the group decides that.
    EXPECT_EQ(gdev_sampler_for(st, 0, 1), 256u);
    EXPECT_FATAL(gdev_sampler_for(st, 16, 1), "texture slot 16 has no sampler setting \\(the stage has 16 of 16\\)");
    // The limit is the stage's own count and not just the 16 entries of the array: slot 4 was
    // accepted under a count of 16 and is now one too far.
    st->sampler_count = 4;
    EXPECT_FATAL(gdev_sampler_for(st, 4, 1), "texture slot 4 has no sampler setting");
    // Slot 1 is within the count of 4, so what stops the call is the group, which may be 0 or 1.
    st->samplers[1] = {2, 0};
    EXPECT_FATAL(gdev_sampler_for(st, 1, 1), "texture slot 1 has sampler group 2 and variant 0");
    gmem_free(st);
}

TEST(gdev_bringup_descriptors, SamplerIdsComeOutInOrder) {
    brought_up();
    on_guest([] {
        const uint32_t a = gdev_sampler_id_take(), b = gdev_sampler_id_take();
        EXPECT_EQ(b, a + 1);
        // Returned ids queue up behind the unused ones. If a is 272 and b is 273, the next take
        // gives 274 although both are available again.
        gdev_sampler_id_give(b);
        gdev_sampler_id_give(a);
        // Given back at the front: the rest come first.
        EXPECT_EQ(gdev_sampler_id_take(), b + 1);
    });
}

TEST(gdev_bringup_descriptors, BadSlotCountAndIndexStop) {
    // The texture array has one object more than there are slots and its index equals the slot
    // count, so 65536 slots would need an index that 16 bits cannot hold.
    EXPECT_FATAL(
        {
            GfxDeviceConfig c = app_config();
            c.texture_slots = 65536;
            bring_up(c);
        },
        "65536 texture slots: a slot's index has 16 bits");
    EXPECT_FATAL(gdev_default_sampler(16), "default sampler 16 asked for; the device has 16");
}

// ---------------------------------------------------------------------------------------------
// Per-frame maintenance

TEST(gdev_bringup_maintenance, DeferredFreesRunThreeFramesLater) {
    brought_up();
    on_guest([] {
        GfxRangeAllocator& a = gdev_memory->range_a;
        GfxRangeAllocator& b = gdev_memory->range_b;
        const uint32_t ca = a.heap.count, cb = b.heap.count;
        // Read before gmem_alloc below, so the heap has to return to exactly this figure once the
        // deferred release has run.
        const uint64_t used = gmem_heaps.small->in_use;
        // The kind given with an address decides where it is released: range A, range B or the
        // game heaps. An address of 0 is accepted as well.
        gdev_deferred_free(gdev_range_take(&a, 256, 32, "test"), kGfxFreeRangeA);
        gdev_deferred_free(gdev_range_take(&b, 256, 32, "test"), kGfxFreeRangeB);
        gdev_deferred_free((uint64_t)gmem_alloc(64), kGfxFreeHeap);
        gdev_deferred_free(0, kGfxFreeHeap);
        gdev_deferred_free(0x1234, 7);   // an unknown kind is skipped
        // Two maintenance passes must leave the blocks allocated; the third one, after the loop,
        // releases them.
        for (int frame = 1; frame <= 2; frame++) {
            gdev_frame_maintenance();
            EXPECT_EQ(a.heap.count, ca + 1) << frame;
            EXPECT_EQ(b.heap.count, cb + 1) << frame;
        }
        gdev_frame_maintenance();
        EXPECT_EQ(a.heap.count, ca);
        EXPECT_EQ(b.heap.count, cb);
        EXPECT_EQ(gmem_heaps.small->in_use, used);
        EXPECT_EQ(gdev_free_queue->counts[0] + gdev_free_queue->counts[1] + gdev_free_queue->counts[2], 0u);
    });
}

TEST(gdev_bringup_maintenance, ScratchRingTurns) {
    brought_up();
    on_guest([] {
        FrameScratchRing* r = gdev_scratch;
        // The test relies on both fills being zero at this point, since the first requests are
        // expected at the very start of the current regions.
        const uint32_t f = r->frame;
        const uint64_t a = gdev_scratch_cpu(100, 16), g = gdev_scratch_gpu(100, 32);
        EXPECT_EQ(a, r->cpu[f]);
        EXPECT_EQ(g, r->gpu[f]);
        EXPECT_EQ(gdev_scratch_cpu(10, 16), r->cpu[f] + 128);   // 100 + 16 bytes taken, rounded to 16
        // A request that does not fit gives 0 and does not stop the program. Here the whole region
        // is asked for after part of it has been taken.
        EXPECT_EQ(gdev_scratch_cpu(r->cpu_size, 16), 0u);       // no room left
        gdev_frame_maintenance();
        // A turn moves on to the next of three regions and empties its fills, so a region is
        // written again on the third turn after its use.
        EXPECT_EQ(r->frame, (f + 1) % 3);
        EXPECT_EQ(r->cpu_fill, 0u);
        EXPECT_EQ(r->gpu_fill, 0u);
        EXPECT_EQ(gdev_scratch_cpu(8, 16), r->cpu[(f + 1) % 3]);
        // The frame step's maintenance turns it on.
        app_default_ops()->deferred_release_step();
        EXPECT_EQ(r->frame, (f + 2) % 3);
        EXPECT_EQ(r->cpu_fill, 0u);
    });
}

namespace {

// An engine resource that counts its destruction (destroyed at once at its last release).
int g_resource_destroyed;
void resource_destroy(void*) { g_resource_destroyed++; }
// Only entry 6 is filled in. It is the one a final release has to call, and the count shows that
// it was reached.
const void* const kResourceOps[8] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, (const void*)resource_destroy, nullptr};

EngineTexture* fake_resource() {
    EngineTexture* r = (EngineTexture*)gmem_alloc(sizeof(EngineTexture));
    memset(r, 0, sizeof *r);
    // The single reference stands for the one held by the retained entry, and destroy_now makes
    // its release destroy the object at once, where the test can count it.
    r->ops = kResourceOps;
    r->refs = 1;
    r->destroy_now = 1;
    return r;
}

// The casts hold only while node is the first member of RetainedEntry, so that both have the same
// address.
bool by_key(const RbNode* a, const RbNode* b) {
    return ((const RetainedEntry*)a)->key < ((const RetainedEntry*)b)->key;
}

}  // namespace

TEST(gdev_bringup_maintenance, RetainedObjectsCountDown) {
    brought_up();
    on_guest([] {
        TextureSystem* t = gdev_textures;
        EngineTexture* slot = &t->textures[100];
        // Move the slot to the second list and give it entries with countdowns 0, 2, 0 and 1.
        plt_mutex_lock(&t->lock);
        // The neighbours are joined before the slot's own links are overwritten, because those
        // links are the only way to reach them. The in-use list then becomes a circle of the head
        // and this slot, which presumes that it was empty. The lock is held until the slot and its
        // tree are complete.
        slot->prev->next = slot->next;
        slot->next->prev = slot->prev;
        EngineTexture* head = (EngineTexture*)&t->in_use_head;
        slot->next = head;
        slot->prev = head;
        t->in_use_head.next = t->in_use_head.prev = slot;
        const int32_t counts[4] = {0, 2, 0, 1};
        for (int i = 0; i < 4; i++) {
            RetainedEntry* e = (RetainedEntry*)gmem_alloc(sizeof(RetainedEntry));
            memset(e, 0, sizeof *e);
            e->key = i;
            e->countdown = counts[i];
            e->resource = (EngineResource*)fake_resource();
            rb_insert(&slot->retained, &e->node, by_key);
        }
        plt_mutex_unlock(&t->lock);
        g_resource_destroyed = 0;
        // An entry whose countdown is 0 goes at the next maintenance and the others drop by one.
        // So the two zeros go first, then the entry that began at 1, then the one that began at 2.
        const uint64_t want[3] = {2, 1, 0};   // entries left after each maintenance
        const int destroyed[3] = {2, 3, 4};
        for (int f = 0; f < 3; f++) {
            gdev_frame_maintenance();
            EXPECT_EQ(slot->retained.size, want[f]) << f;
            EXPECT_EQ(g_resource_destroyed, destroyed[f]) << f;
            // Entries are taken out of the tree while others remain, so its structure is checked
            // after each pass.
            EXPECT_TRUE(rb_valid(&slot->retained)) << f;
        }
        EXPECT_EQ(slot->retained.root, nullptr);
    });
}

TEST(gdev_bringup_maintenance, AFullBankStops) {
    EXPECT_FATAL(
        {
            brought_up();
            on_guest([] {
                // No maintenance runs in between, so the entries all land in one bank, and an
                // address of 0 takes up a place too. The loop makes one call more than a bank
                // holds, and that last call stops the program.
                for (uint32_t i = 0; i <= kGfxFreeBank; i++) gdev_deferred_free(0, kGfxFreeHeap);
            });
        },
        "bank [0-2] of the deferred-free queue is full \\(4096 entries\\)");
}
